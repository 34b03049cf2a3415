// Any datagram through the message reader (RFC 3164 with and without host
// name, RFC 5424, no header): nothing may crash, leak or overflow, and what
// every message promises holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "syslog/IdSysLogMessage.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static hv::TIdSysLogMessage message("192.0.2.1");
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  message.Reset("192.0.2.1");
  message.ReadFromStream(datagram, datagram.size(), "10.0.0.1");

  Check(message.Pri() == hv::FacilityCode(message.Facility()) * 8 + hv::SeverityCode(message.Severity()));
  Check(message.RawMessage().size() <= 1024);
  Check(datagram.substr(0, message.RawMessage().size()) == message.RawMessage());
  Check(message.Hostname().find(' ') == std::string::npos);
  // A header whose host name is empty (two blanks) keeps it empty, as ever.
  Check(message.HostnameInMessage() || message.Hostname() == "10.0.0.1" || message.Hostname().empty());
  Check(!message.HostnameInMessage() || !message.Hostname().empty());
  Check(!message.TimeStamp().IsZero());
  (void)message.Msg().Process();
  (void)message.Msg().Content();
  try {
    (void)message.Msg().PID();
  } catch (const hv::EConvertError&) {
    // A bracket text that is no number: the one error a reader of the tag meets.
  }
  Check(message.EncodeMessage().size() <= 1024);
  return 0;
}
