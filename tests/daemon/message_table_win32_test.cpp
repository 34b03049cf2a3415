// hvsyslogd.exe carries the message table that the event viewer reads an
// entry's text from: message 1 is the entry's text as it stands.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace hv {
namespace {

TEST(MessageTable, message_1_of_hvsyslogd_shows_the_entry_text) {
  const std::wstring program = std::filesystem::absolute(HV_SYSLOGD_PATH).wstring();
  const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(11)), nullptr);  // RT_MESSAGETABLE
  const std::wstring entry = L"\r\nUser: alice\r\nhello caf\u00E9";
  DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(entry.c_str())};
  wchar_t text[256] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, 1, 0, text,
                                      256, reinterpret_cast<va_list*>(inserts));
  FreeLibrary(module);
  ASSERT_NE(length, 0u) << GetLastError();
  std::wstring shown(text, length);
  while (!shown.empty() && (shown.back() == L'\n' || shown.back() == L'\r')) shown.pop_back();
  EXPECT_TRUE(shown == entry);
}

}  // namespace
}  // namespace hv
