// The real Windows event log: the version check, the event source's key and
// its message file, and one entry written through register / report / deregister. Wine answers every
// call but keeps no entry, so there the entry is not read back.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "platform/eventlog.h"
#include "platform/process.h"
#include "support/system.h"

namespace hv {
namespace {

constexpr char kKeyPath[] = "\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\hvsyslog-test";

TEST(WindowsEventLog, the_system_is_of_the_nt_family) {
  std::uint32_t platform_id = 0;
  EXPECT_TRUE(DefaultEventLogService().GetVersion(platform_id));
  EXPECT_EQ(platform_id, kPlatformWin32NT);
}

TEST(WindowsEventLog, creates_the_source_key_below_the_local_machine_root) {
  if (!DefaultEventLogService().CreateLocalMachineKey(kKeyPath))
    GTEST_SKIP() << "no right to create keys below HKEY_LOCAL_MACHINE here";
  HKEY key = nullptr;
  // The path counts from the root key: without its leading backslash.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath + 1, 0, KEY_READ, &key), ERROR_SUCCESS);
  // The key names the program file as the file of the source's messages.
  wchar_t file[1024] = {};
  DWORD size = sizeof file;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(file), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  wchar_t own[1024] = {};
  GetModuleFileNameW(nullptr, own, 1024);
  EXPECT_TRUE(std::wstring(file) == own);
  DWORD types = 0;
  size = sizeof types;
  EXPECT_EQ(RegQueryValueExW(key, L"TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(types, 31u);
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyPath + 1);
}

TEST(WindowsEventLog, user_name_that_does_not_fit_reports_the_size_it_needs) {
  EventLogService& service = DefaultEventLogService();
  char name[256] = {};
  std::uint32_t size = sizeof name;
  ASSERT_TRUE(service.ReadUserName(name, &size));
  EXPECT_EQ(size, std::string(name).size() + 1);
  char small[1] = {};
  std::uint32_t small_size = sizeof small;
  EXPECT_FALSE(service.ReadUserName(small, &small_size));
  EXPECT_EQ(small_size, size);
}

// The newest entries of the Application log, newest first.
std::vector<std::string> NewestEntryTexts(const std::string& source, std::uint32_t event_id) {
  std::vector<std::string> texts;
  HANDLE log = OpenEventLogA(nullptr, source.c_str());
  if (log == nullptr) return texts;
  std::vector<char> buffer(1 << 16);
  DWORD read = 0;
  DWORD needed = 0;
  while (ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &read, &needed) &&
         texts.size() < 50) {
    for (DWORD offset = 0; offset < read;) {
      const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer.data() + offset);
      const char* record_source = reinterpret_cast<const char*>(record + 1);
      if (record_source == source && record->EventID == event_id && record->NumStrings == 1)
        texts.emplace_back(reinterpret_cast<const char*>(record) + record->StringOffset);
      offset += record->Length;
    }
  }
  CloseEventLog(log);
  return texts;
}

TEST(WindowsEventLog, writes_one_entry_through_open_report_and_close) {
  EventLogService& service = DefaultEventLogService();
  const std::uint32_t event_id = static_cast<std::uint32_t>(CurrentProcessId());
  const std::string text = "\r\nUser: tester\r\nentry of test " + std::to_string(GetTickCount64());
  EventLogHandle log = service.OpenLog("", "hvsyslog-test");
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(service.ReportLogEvent(log, kEventLogInformation, 13, event_id, text));
  EXPECT_TRUE(service.CloseLog(log));

  if (const std::string wine = test::WineVersion(); !wine.empty())
    GTEST_SKIP() << "Wine (" << wine
                 << ") answers RegisterEventSourceW and ReportEventW with success but keeps "
                    "no entry: ReadEventLogA answers ERROR_HANDLE_EOF";
  // Entries carry the id of the program's one message, whatever id was asked for.
  const std::vector<std::string> texts = NewestEntryTexts("hvsyslog-test", 1);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], text);
}

}  // namespace
}  // namespace hv
