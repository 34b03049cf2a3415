// JSON texts made from whatever bytes a sender sent: always valid UTF-8
// JSON, appended in place without a copy.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hv {

// The text as a JSON string with its quotes (RFC 8259 7). Valid UTF-8 is
// kept; each byte of an invalid sequence becomes \ufffd; '"' and '\' are
// escaped; control bytes and DEL are written \u00XX.
void AppendJsonString(std::string& out, std::string_view text);

// The same written at `out`, which has room for JsonStringBound(text.size())
// bytes; gives the end of what was written. For a JSON text built in one
// buffer, sized once for all of its strings.
constexpr std::size_t kJsonBytesPerByte = 6;  // \u00XX or \ufffd for one byte at most
constexpr std::size_t JsonStringBound(std::size_t bytes) { return kJsonBytesPerByte * bytes + 2; }
char* WriteJsonString(char* out, std::string_view text);
// The content alone (no quotes), from byte `from` of the text on (the bytes
// before it are taken to need nothing); room for kJsonBytesPerByte bytes
// per byte written.
char* WriteJsonChars(char* out, std::string_view text, std::size_t from);

// Well-formed RFC 5424 STRUCTURED-DATA (6.3) as a JSON object of objects:
// [id@1 a="x\"y"][b] gives {"id@1":{"a":"x\"y"},"b":{}}, each value with
// its escapes (\" \\ \]) undone. Empty data gives {}.
void AppendStructuredDataObject(std::string& out, std::string_view data);

}  // namespace hv
