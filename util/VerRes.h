// Reads the product name and product version out of a program file's version
// information, in the language of its first translation entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv {

class TVerRes {
 public:
  // Reads the file's version block; a missing file or one without a block
  // leaves the object empty, and every value then reads as the empty text.
  explicit TVerRes(const std::string& file_name);
  TVerRes(const TVerRes&) = delete;
  TVerRes& operator=(const TVerRes&) = delete;

  // Takes language and code page from the first translation entry.
  void ReadTranslation();
  // The named string of the block's translation; empty when there is none.
  std::string QueryValue(const std::string& name) const;
  std::string GetProductVersion() const;
  std::string GetProductName() const;

  bool HasBlock() const { return handle_; }
  std::uint16_t Size() const { return size_; }
  std::uint16_t Language() const { return language_; }
  std::uint16_t CodePage() const { return code_page_; }
  // Language and code page as eight upper-case hexadecimal digits.
  const std::string& Translation() const { return translation_; }

 private:
  bool handle_ = false;
  std::vector<unsigned char> buffer_;
  std::uint16_t size_ = 0;
  std::uint16_t language_ = 0;
  std::uint16_t code_page_ = 0;
  std::string translation_;
};

}  // namespace hv
