// JSON strings for the HTTP view.
#include "daemon/http/json_text.h"

#include <cstdio>

namespace hv {

// Copies the text byte by byte between two quotes, escaping as it goes; bytes from 0x80 up pass
// unchanged, so UTF-8 text stays whole.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace hv
