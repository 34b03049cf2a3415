// The routed message as the outputs see it: one read-only view that every
// action and line format reads, whatever the message came from. It is made
// once per routed message and lives only while the rules act on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "syslog/IdSysLogMessage.h"
#include "syslog/tag.h"

namespace hv {

class MessageRecord {
 public:
  // `message`: the working message, as the rules see it (its host name is
  // the logged one). `source`: the received message it was made from, null
  // for the daemon's own messages. `received`: the bytes as they came, null
  // for the daemon's own messages. `received_ms`: Unix milliseconds of the
  // clock when the message was routed (one reading per receive batch).
  MessageRecord(const TIdSysLogMessage& message, const TIdSysLogMessage* source, const std::string* received,
                std::int64_t received_ms)
      : message_(message), source_(source), received_(received), received_ms_(received_ms) {}

  // When the daemon took the message in: the clock when it was routed, in
  // Unix seconds and milliseconds. A message that waited for its sender's
  // name shows the time it was routed.
  std::int64_t ReceivedTime() const { return received_ms_ >= 0 ? received_ms_ / 1000 : (received_ms_ - 999) / 1000; }
  std::int64_t ReceivedMilliseconds() const { return received_ms_; }
  // The host name the message is logged under.
  const std::string& Hostname() const { return message_.Hostname(); }
  // The sender's address text (dotted IPv4, IPv6 text or the local socket's
  // mark); empty for the daemon's own messages.
  std::string_view SenderAddress() const { return source_ != nullptr ? std::string_view(source_->Peer()) : ""; }
  std::uint8_t Pri() const { return message_.Pri(); }
  int FacilityCode() const { return message_.Pri() / 8; }
  int SeverityCode() const { return message_.Pri() % 8; }
  // The time stamp the message carries (its header's, or the time it was
  // read when it carries none). A forwarding rule sets it to the time it sends.
  const DateTime& TimeStamp() const { return message_.TimeStamp(); }
  // The time stamp the message came with, whatever a forwarding rule did to
  // TimeStamp: the line formats that show the message's own time read it.
  const DateTime& SentTimeStamp() const { return source_ != nullptr ? source_->TimeStamp() : message_.TimeStamp(); }
  // The MSG text: "tag[pid]: content" as logged.
  const std::string& Text() const { return message_.Msg().Text(); }
  // The length of Text()'s tag with its colon (blanks allowed in it), 0
  // when it has none. Found once per record: each filter rule and line
  // format that splits the text asks, and a search per rule was a large
  // part of a message's cost with many filter rules.
  std::size_t TagLength() const {
    if (tag_length_ == kNotFound) tag_length_ = hv::TagLength(Text(), TagBlanks::kAllowed);
    return tag_length_;
  }
  // A value the rules derive from the message (a filter's property), by
  // slot (below kDerivedSlots): found by find() at the first ask, then kept
  // for the record's life, so that twenty rules on one property find it once.
  static constexpr unsigned kDerivedSlots = 8;
  template <class Find>
  std::string_view Derived(unsigned slot, Find&& find) const {
    const auto bit = static_cast<std::uint8_t>(1U << slot);
    if ((derived_known_ & bit) == 0) {
      derived_[slot] = find();
      derived_known_ |= bit;
    }
    return derived_[slot];
  }
  // Which values of a group of "contains" filters the message holds, by
  // group slot (below kGroupSlots): found by find() at the first ask, then
  // kept for the record's life.
  static constexpr unsigned kGroupSlots = 16;
  template <class Find>
  std::uint64_t GroupFound(unsigned slot, Find&& find) const {
    const auto bit = static_cast<std::uint16_t>(1U << slot);
    if ((groups_known_ & bit) == 0) {
      groups_found_[slot] = find();
      groups_known_ |= bit;
    }
    return groups_found_[slot];
  }
  // The tag's program name ("sshd" of "sshd[77]: ..."); empty when the text has no tag.
  std::string Tag() const { return message_.Msg().Process(); }
  // The PID of the tag; -1 when it has none or it is not a number.
  std::int32_t Pid() const;
  // RFC 5424 MSGID and STRUCTURED-DATA as received; empty when there are none.
  std::string_view MsgId() const { return source_ != nullptr ? source_->MsgId() : std::string_view(); }
  std::string_view StructuredData() const {
    return source_ != nullptr ? source_->StructuredData() : std::string_view();
  }
  // Whether the message came as RFC 5424; its TIMESTAMP (RFC 3339 text),
  // APP-NAME and PROCID as received, empty for "-" and for any other form.
  bool IsRfc5424() const { return source_ != nullptr && source_->IsRfc5424(); }
  std::string_view StampText() const { return source_ != nullptr ? source_->StampText() : std::string_view(); }
  std::string_view AppName() const { return source_ != nullptr ? source_->AppName() : std::string_view(); }
  std::string_view ProcId() const { return source_ != nullptr ? source_->ProcId() : std::string_view(); }
  // The MSG of an RFC 5424 message as received (without its byte order mark).
  std::string_view Rfc5424Msg() const { return source_ != nullptr ? source_->RawMsg() : std::string_view(); }
  // The bytes of the message as they came; null for the daemon's own messages.
  const std::string* Received() const { return received_; }

 private:
  const TIdSysLogMessage& message_;
  const TIdSysLogMessage* source_;
  const std::string* received_;
  std::int64_t received_ms_;
  // The message does not change while its record lives (the rules only
  // read it), so what is found in its text holds for the record's life.
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  mutable std::size_t tag_length_ = kNotFound;
  mutable std::uint8_t derived_known_ = 0;
  mutable std::string_view derived_[kDerivedSlots];
  mutable std::uint16_t groups_known_ = 0;
  mutable std::uint64_t groups_found_[kGroupSlots] = {};
};

}  // namespace hv
