// Log files on Windows beyond MAX_PATH (260 characters): the folders are
// made, the file is written, rotated and reopened like any other.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "daemon/hvsyslog_rules.h"
#include "daemon_fixture.h"

namespace hv::test {
namespace {

// The whole file, read through the extended-length form (the plain calls
// of the test's own library refuse a path this long).
std::string ReadLong(const std::string& path) {
  const std::wstring wide = L"\\\\?\\" + std::wstring(path.begin(), path.end());
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(cannot open: " + std::to_string(GetLastError()) + ")";
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(file);
  return out;
}

TEST(WindowsFileActions, drive_and_share_paths_are_files_and_the_rest_user_names) {
  const struct {
    const char* action;
    bool file;
  } cases[] = {
      {"C:\\logs\\x.log", true},
      {"\\\\server\\share\\x.log", true},
      {"\\\\server\\share\\logs\\%HOSTNAME%.log", true},
      {"\\\\server\\share", false},       // no file name
      {"\\\\server\\share\\", false},
      {"\\\\server\\\\x.log", false},   // no share
      {"\\\\\\share\\x.log", false},    // no server
      {"\\\\.\\COM1\\x", false},         // devices and raw paths
      {"\\\\?\\C:\\x.log", false},
      {"CORP\\operator", false},
      {"\\logs\\x.log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFilePath(c.action), c.file) << c.action;
}

class LongPaths : public DaemonTest {};

TEST_F(LongPaths, a_log_file_deeper_than_max_path_is_made_and_written) {
  // Five folders of 60 characters: some 330 characters in all.
  std::string path = dir.Path().string();
  for (char c : {'a', 'b', 'c', 'd', 'e'}) path += "\\" + std::string(60, c);
  const std::string fixed = path + "\\fixed.log";
  const std::string per_host = path + "\\%HOSTNAME%.log";
  ASSERT_GT(fixed.size(), 300u);
  Load("*.* " + fixed + "\n*.* " + per_host + "\n");
  ASSERT_TRUE(daemon->ConfigFindings.empty()) << testing::PrintToString(daemon->ConfigFindings);
  Deliver("<13>Jan  1 09:05:03 h app: deep");
  Settle();
  daemon->FlushOutputs();
  EXPECT_NE(ReadLong(fixed).find("app: deep\r\n"), std::string::npos) << ReadLong(fixed);
  EXPECT_NE(ReadLong(path + "\\localhost.log").find("app: deep\r\n"), std::string::npos)
      << ReadLong(path + "\\localhost.log");
}

}  // namespace
}  // namespace hv::test
