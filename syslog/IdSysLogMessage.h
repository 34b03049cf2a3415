// One syslog message in memory, and the only reader and writer of its wire
// text. It writes the BSD form (RFC 3164): "<PRI>Mmm dd hh:mm:ss HOSTNAME MSG",
// and reads that form, the same without HOSTNAME, and RFC 5424.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/datetime.h"
#include "platform/errors.h"
#include "util/Text.h"

namespace hv {

// Ordinal order; it differs from the numeric code at ordinals 8 and 9.
enum TIdSyslogFacility : std::uint8_t {
  sfKernel,          // 0
  sfUserLevel,       // 1
  sfMailSystem,      // 2
  sfSystemDaemon,    // 3
  sfSecurityOne,     // 4
  sfSysLogInternal,  // 5
  sfLPR,             // 6
  sfNNTP,            // 7
  sfClockDaemonOne,  // code 9
  sfUUCP,            // code 8
  sfSecurityTwo,     // 10
  sfFTPDaemon,       // 11
  sfNTP,             // 12
  sfLogAudit,        // 13
  sfLogAlert,        // 14
  sfClockDaemonTwo,  // 15
  sfLocalUseZero,    // 16
  sfLocalUseOne,
  sfLocalUseTwo,
  sfLocalUseThree,
  sfLocalUseFour,
  sfLocalUseFive,
  sfLocalUseSix,
  sfLocalUseSeven,  // 23
};

enum TIdSyslogSeverity : std::uint8_t {
  slEmergency,
  slAlert,
  slCritical,
  slError,
  slWarning,
  slNotice,
  slInformational,
  slDebug,
};

// facility code * 8 + severity code, 0..191.
using TIdSyslogPRI = std::uint8_t;

int FacilityCode(TIdSyslogFacility facility);
// 8 gives sfUUCP, 9 gives sfClockDaemonOne, anything above 23 sfLocalUseSeven.
TIdSyslogFacility FacilityOfCode(int code);
int SeverityCode(TIdSyslogSeverity severity);
// Anything above 7 gives slDebug.
TIdSyslogSeverity SeverityOfCode(int code);

// A bad PRI, time stamp or host name.
class EInvalidSyslogMessage : public EIdException {
  using EIdException::EIdException;
};

// The MSG part: "process[pid]:content". The tag ends at the first ':' of the
// text when that colon stands at position 2 or later (1-based).
class TIdSysLogMsgPart {
 public:
  bool PIDAvailable() const { return pid_available_; }
  void SetPIDAvailable(bool value);

  const std::string& Text() const { return text_; }
  // Assigns into the text's own storage, so a reused part needs no new heap block.
  void SetText(std::string_view value) { AssignText(text_, value); }
  void AppendText(std::string_view value) { text_.append(value); }
  // The state of a new part: no text, PIDAvailable false.
  void Clear() {
    pid_available_ = false;
    text_.clear();
  }

  // Computed from Text; writing rebuilds Text. Reading PID of a text whose
  // bracketed part is not an integer raises EConvertError.
  std::string Process() const;
  void SetProcess(std::string_view value);
  std::int32_t PID() const;
  void SetPID(std::int32_t value);
  std::string Content() const;
  void SetContent(std::string_view value);

  // "[pid]:" when PIDAvailable, else ":".
  std::string PIDSection(std::int32_t pid) const;
  int MaxProcessLength() const;

  // Copies Text only, never PIDAvailable.
  void Assign(const TIdSysLogMsgPart& source) { text_ = source.text_; }
  // Assign that takes the source's text, leaving the source unspecified.
  void TakeText(TIdSysLogMsgPart& source) noexcept { text_ = std::move(source.text_); }

 private:
  bool pid_available_ = false;
  std::string text_;
};

class TIdSysLogMessage {
 public:
  // Hostname starts as the local host's first IPv4 address (platform resolver).
  TIdSysLogMessage();
  // Starts with the given Hostname instead; for callers that already know it.
  explicit TIdSysLogMessage(std::string initial_hostname);
  TIdSysLogMessage(const TIdSysLogMessage&) = delete;
  // Puts the message back into the state of a new one starting with the
  // given Hostname, keeping the storage of its texts for the next use.
  void Reset(std::string_view initial_hostname);
  TIdSysLogMessage& operator=(const TIdSysLogMessage&) = delete;

  // Copies Pri, Hostname (through its setter), the Msg Text and TimeStamp, in
  // that order. Can fail after Pri was copied when the host name has a blank.
  void Assign(const TIdSysLogMessage& source);
  // Assign, then SetHostname(hostname), with the same effects and errors,
  // but the host name is copied once.
  void AssignWithHostname(const TIdSysLogMessage& source, std::string_view hostname);
  // What Assign copies, with the texts taken instead of copied: the source
  // must be Reset or read anew before it is used again.
  void TakeFrom(TIdSysLogMessage& source) noexcept;

  TIdSysLogMsgPart& Msg() { return msg_; }
  const TIdSysLogMsgPart& Msg() const { return msg_; }
  void SetMsg(const TIdSysLogMsgPart& part) { msg_.Assign(part); }

  TIdSyslogFacility Facility() const { return facility_; }
  void SetFacility(TIdSyslogFacility value);
  TIdSyslogSeverity Severity() const { return severity_; }
  void SetSeverity(TIdSyslogSeverity value);

  const std::string& Hostname() const { return hostname_; }
  // Refuses a name with a blank (EInvalidSyslogMessage).
  void SetHostname(std::string_view value);

  // The MSG part as received: the end of RawMessage.
  std::string_view RawMsg() const { return std::string_view(raw_message_).substr(raw_msg_at_); }
  const DateTime& TimeStamp() const { return time_stamp_; }
  void SetTimeStamp(const DateTime& value) { time_stamp_ = value; }
  const std::string& RawMessage() const { return raw_message_; }
  void SetRawMessage(std::string_view text);
  const std::string& Peer() const { return peer_; }
  // Whether the last parse took Hostname from the text itself (an RFC 3164
  // host name, or an RFC 5424 HOSTNAME other than "-") rather than from Peer.
  bool HostnameInMessage() const { return hostname_in_message_; }
  // The RFC 5424 MSGID and STRUCTURED-DATA of the last parse, as received
  // (views into RawMessage); empty for "-" and for any other form of text.
  std::string_view MsgId() const { return RawPart(msg_id_); }
  std::string_view StructuredData() const { return RawPart(structured_data_); }
  // Whether the last parse read the text as RFC 5424, and its TIMESTAMP,
  // APP-NAME and PROCID as received (empty for "-"). The line formats that
  // keep the message's own fields read them.
  bool IsRfc5424() const { return rfc5424_; }
  std::string_view StampText() const { return RawPart(stamp_); }
  std::string_view AppName() const { return RawPart(app_name_); }
  std::string_view ProcId() const { return RawPart(proc_id_); }

  TIdSyslogPRI Pri() const { return pri_; }
  // Refuses 192 and above (EInvalidSyslogMessage).
  void SetPri(int value);

  // Reads one received datagram: at most its first MaxLength bytes. Sets
  // every field, the host name too (the header's, or else the peer's address).
  void ReadFromStream(std::string_view data, std::size_t count, std::string_view peer);
  // Whether the last ReadFromStream had more than MaxLength bytes and cut them.
  bool ReadCut() const { return read_cut_; }
  // Whether the last reading found a valid PRI ("<0>" to "<191>") at the
  // start; a message without one is counted as malformed.
  bool PriRead() const { return pri_read_; }
  void Parse();
  std::string EncodeHeader();
  // The complete wire text, cut to MaxLength bytes.
  std::string EncodeMessage();
  static constexpr std::size_t kMaxWireLength = 1024;
  // The largest text read or written whole (kMaxWireLength unless set); a
  // longer one is cut on a UTF-8 character boundary. Kept by Reset.
  std::size_t MaxLength() const { return max_length_; }
  void SetMaxLength(std::size_t value) { max_length_ = value; }

  static void ReplaceNonASCII(std::string& text);
  void ReadPRI(std::size_t& p);
  void ReadHeader(std::size_t& p);
  void ReadMSG(std::size_t& p);
  // RFC 5424 (section 6) from p, which follows the PRI: true when the rest of
  // the text is a well-formed RFC 5424 message, which then fills the message.
  // False leaves the message and p as they were.
  bool ReadRfc5424(std::size_t& p);
  DateTime DecodeTimestamp(std::string text);
  void UpdatePRI();

 private:
  // A part of raw_message_ by position, so that it survives the text's moves.
  struct RawSpan {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  std::string_view RawPart(RawSpan span) const { return std::string_view(raw_message_).substr(span.at, span.size); }

  TIdSysLogMsgPart msg_;
  TIdSyslogFacility facility_ = sfUserLevel;
  TIdSyslogSeverity severity_ = slNotice;
  std::string hostname_;
  std::size_t raw_msg_at_ = 0;  // where RawMsg starts in raw_message_
  DateTime time_stamp_;
  std::string raw_message_;
  std::size_t max_length_ = kMaxWireLength;
  bool read_cut_ = false;
  bool pri_read_ = false;
  std::string peer_;
  TIdSyslogPRI pri_ = 13;
  bool hostname_in_message_ = false;
  RawSpan msg_id_;
  RawSpan structured_data_;
  RawSpan stamp_;
  RawSpan app_name_;
  RawSpan proc_id_;
  bool rfc5424_ = false;
  // Forgets the RFC 5424 fields of an earlier parse.
  void ClearRfc5424Fields() {
    msg_id_ = structured_data_ = stamp_ = app_name_ = proc_id_ = {};
    rfc5424_ = false;
  }
};

}  // namespace hv
