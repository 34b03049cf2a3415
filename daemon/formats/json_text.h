// JSON texts made from whatever bytes a sender sent: always valid UTF-8
// JSON, appended in place without a copy.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// The text as a JSON string with its quotes (RFC 8259 7). Valid UTF-8 is
// kept; each byte of an invalid sequence becomes \ufffd; '"' and '\' are
// escaped; control bytes and DEL are written \u00XX.
void AppendJsonString(std::string& out, std::string_view text);

// Well-formed RFC 5424 STRUCTURED-DATA (6.3) as a JSON object of objects:
// [id@1 a="x\"y"][b] gives {"id@1":{"a":"x\"y"},"b":{}}, each value with
// its escapes (\" \\ \]) undone. Empty data gives {}.
void AppendStructuredDataObject(std::string& out, std::string_view data);

}  // namespace hv
