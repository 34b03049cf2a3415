// Reading back one line of the json format (json_format.h): the counterpart
// of JsonFormat for messages that come back in that form, such as the
// bodies of a JetStream stream. Bounded and strict: the body of a hostile
// sender gives an error text, never a crash or an unbounded allocation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hv {

// The fields of one json line that routing needs. Texts are UTF-8 as the
// JSON strings held them (escapes undone).
struct JsonLineFields {
  std::string time;  // the "time" text (RFC 3339); empty when absent or null
  std::string host;
  std::string from;
  int facility_code = 0;
  int severity_code = 0;
  std::string app;
  std::optional<long long> pid;
  std::string msgid;
  // STRUCTURED-DATA rebuilt from the "sd" object (RFC 5424 6.3); empty for {}.
  std::string structured_data;
  std::string msg;
};

// The longest body read; a longer one is refused unread.
inline constexpr std::size_t kMaxJsonLineBytes = 1 << 20;

// Reads one json line (a trailing line end is allowed). Keys may come in
// any order; unknown keys with a string, number, true, false or null value
// are skipped. "host", "facility_code", "severity_code" and "msg" are
// required. Gives nothing and sets `error` when the body is not such a line.
std::optional<JsonLineFields> ReadJsonLine(std::string_view body, std::string& error);

// The fields as one RFC 5424 message (6: "<PRI>1 TIMESTAMP HOSTNAME APP-NAME
// PROCID MSGID SD MSG"), which the daemon's reader takes as if received.
// Bytes that RFC 5424 does not allow in the header words become '_' and
// over-long words are cut, so that an odd tag never loses its message.
std::string Rfc5424LineOf(const JsonLineFields& fields);

}  // namespace hv
