// Texts that Windows gives the programs reach them as UTF-8, also where the
// ANSI code page could not hold them.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/system_error.h"
#include "platform/system_message_win32.h"

namespace hv {
namespace {

// "File not found" in Japanese: no ANSI code page but Japan's holds it, so
// the ANSI call would give "?" for every letter (or Shift-JIS bytes).
TEST(WindowsTexts, system_error_texts_are_utf8_in_any_language) {
  const std::string japanese = SystemMessageIn(ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
  if (japanese == "unknown error") GTEST_SKIP() << "no Japanese texts on this system";
  EXPECT_EQ(japanese.find('?'), std::string::npos) << japanese;
  EXPECT_NE(japanese.find("\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"), std::string::npos)  // ファイル
      << japanese;
  EXPECT_EQ(SystemMessage(ERROR_FILE_NOT_FOUND), SystemMessageIn(ERROR_FILE_NOT_FOUND, 0));
}

}  // namespace
}  // namespace hv
