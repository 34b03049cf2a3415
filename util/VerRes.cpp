// Product name and version from a program file's version block.
#include "util/VerRes.h"

#include <cstdio>
#include <cstring>

#include "platform/version_block.h"

namespace hv {
namespace {

// The longest value name that fits the query path of 256 characters.
constexpr std::size_t kMaxNameLength = 230;

}  // namespace

TVerRes::TVerRes(const std::string& file_name) {
  const std::uint32_t reported = GetFileVersionInfoSize(file_name);
  // A block too large for the 16-bit size would be read cut short: take none.
  if (reported == 0 || reported > 0xFFFF) return;
  size_ = static_cast<std::uint16_t>(reported);
  handle_ = true;
  buffer_.assign(size_, 0);
  if (!GetFileVersionInfo(file_name, size_, buffer_.data())) {
    handle_ = false;
    return;
  }
  ReadTranslation();
}

void TVerRes::ReadTranslation() {
  if (!handle_) return;
  const void* value = nullptr;
  std::uint32_t length = 0;
  std::uint32_t entry = 0;
  // Without a complete translation entry the language stays 0 and no string
  // can be found under it.
  if (VerQueryValue(buffer_.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
    std::memcpy(&entry, value, sizeof entry);
  }
  language_ = static_cast<std::uint16_t>(entry & 0xFFFF);
  code_page_ = static_cast<std::uint16_t>(entry >> 16);
  char text[9];
  std::snprintf(text, sizeof text, "%04X%04X", static_cast<unsigned>(language_), static_cast<unsigned>(code_page_));
  translation_ = text;
}

std::string TVerRes::QueryValue(const std::string& name) const {
  if (!handle_ || name.size() > kMaxNameLength) return {};
  const std::string path = "\\StringFileInfo\\" + translation_ + "\\" + name;
  const void* value = nullptr;
  std::uint32_t length = 0;
  if (!VerQueryValue(buffer_.data(), path, &value, &length) || length == 0) return {};
  const char* text = static_cast<const char*>(value);
  return std::string(text, ::strnlen(text, length));
}

std::string TVerRes::GetProductVersion() const { return QueryValue("ProductVersion"); }

std::string TVerRes::GetProductName() const { return QueryValue("ProductName"); }

}  // namespace hv
