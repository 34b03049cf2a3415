// JSON text of the HTTP view's replies (RFC 8259).
#pragma once

#include <string>
#include <string_view>

namespace hv {

// Appends `text` as one JSON string: quotes, backslashes and every byte
// below 32 escaped, so that no line break of a message reaches the output
// (a Server-Sent Events frame cannot be forged from a message's text).
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace hv
