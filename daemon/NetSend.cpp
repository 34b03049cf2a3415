// The messenger component: converts the text and the names to UTF-16 and
// hands them to the system's messenger.
#include "daemon/NetSend.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace hv {
namespace {

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// UTF-8 to UTF-16. A text is bytes as received, so it need not be valid UTF-8:
// each maximal ill-formed part (Unicode 3.9, U+FFFD substitution) becomes one
// U+FFFD instead of failing the whole send.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    int follow;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < follow; ++k, ++j, low = 0x80, high = 0xBF) {
      const auto c = j < text.size() ? static_cast<unsigned char>(text[j]) : 0;
      if (j >= text.size() || c < low || c > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // An incomplete sequence is replaced up to, not including, the byte that broke it.
    AppendUtf16(out, complete ? cp : U'\uFFFD');
    i = j;
  }
  return out;
}

// Copies a name into a 256-unit buffer with its NUL. A longer name is cut to
// 255 units, and a surrogate pair that would be split is left out whole.
void CopyName(const std::u16string& name, char16_t (&buffer)[256]) {
  std::size_t length = std::min<std::size_t>(name.size(), 255);
  if (length < name.size() && length > 0 && name[length - 1] >= 0xD800 && name[length - 1] <= 0xDBFF) --length;
  std::copy_n(name.begin(), length, buffer);
  buffer[length] = u'\0';
}

}  // namespace

TNetSend::TNetSend() : TNetSend(DefaultMessengerService()) {}

TNetSend::TNetSend(MessengerService& service)
    : service_(service), computer_name_(service.ComputerName()), target_name_(computer_name_) {}

void TNetSend::SetTarget(std::string name) { target_name_ = std::move(name); }

int TNetSend::Send(const std::string& text) {
  message_ = Utf8ToUtf16(text);
  CopyName(Utf8ToUtf16(computer_name_), sender_);
  CopyName(Utf8ToUtf16(target_name_), target_);
  // An empty text goes as no buffer at all.
  const char16_t* buffer = message_.empty() ? nullptr : message_.c_str();
  const auto byte_length = static_cast<std::uint32_t>(message_.size() * sizeof(char16_t));
  return service_.MessageBufferSend(target_, sender_, buffer, byte_length);
}

}  // namespace hv
