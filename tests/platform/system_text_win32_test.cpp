// Texts that Windows gives the programs reach them as UTF-8, also where the
// ANSI code page could not hold them: system error texts and the pid file's
// name.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/pid_file.h"
#include "platform/system_error.h"
#include "platform/system_message_win32.h"
#include "support/temp_dir.h"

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

// --pidfile "é.pid" makes the file the system shows as é.pid.
TEST(WindowsTexts, a_pid_file_with_a_non_ascii_name_gets_that_name) {
  test::TempDir dir;
  const std::string path = reinterpret_cast<const char*>(dir.Path().u8string().c_str()) + std::string("\\\xC3\xA9.pid");
  auto pid_file = PidFile::Create(path, 4242);
  const std::filesystem::path wide = dir.Path() / L"\u00E9.pid";
  EXPECT_TRUE(std::filesystem::exists(wide));
  std::ifstream in(wide, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "4242\n");
  in.close();
  pid_file->Remove();
  EXPECT_FALSE(std::filesystem::exists(wide));
}

}  // namespace
}  // namespace hv
