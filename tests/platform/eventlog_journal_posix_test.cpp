// The Linux event log for real: entries written through the program's event
// log reach the systemd journal and are read back with journalctl. Where no
// journald runs, the test starts one of its own and stops it afterwards.
#if !defined(_WIN32)

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/eventlog.h"
#include "support/process.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char kJournalDir[] = "/run/systemd/journal";
const char kJournalSocket[] = "/run/systemd/journal/socket";
const char kJournald[] = "/lib/systemd/systemd-journald";

// A journald answers on its socket; a socket file left by one that ended does not.
bool JournaldListens() {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kJournalSocket, sizeof address.sun_path - 1);
  bool listens = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return listens;
}

std::string FindJournalctl() {
  for (const char* path : {"/usr/bin/journalctl", "/bin/journalctl"})
    if (access(path, X_OK) == 0) return path;
  return {};
}

using Entry = std::map<std::string, std::string>;

// Entries in journalctl's export format: "NAME=value" lines, or for a value
// that is not plain text the name, a 64-bit little-endian length and the
// bytes; a blank line ends an entry.
std::vector<Entry> ParseExport(const std::string& data) {
  std::vector<Entry> entries;
  Entry entry;
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t end = data.find('\n', i);
    if (end == std::string::npos) break;
    std::string line = data.substr(i, end - i);
    i = end + 1;
    if (line.empty()) {
      if (!entry.empty()) entries.push_back(std::move(entry));
      entry.clear();
      continue;
    }
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      entry[line.substr(0, equals)] = line.substr(equals + 1);
      continue;
    }
    if (i + 8 > data.size()) break;
    std::uint64_t length = 0;
    for (int b = 7; b >= 0; --b) length = (length << 8) | static_cast<unsigned char>(data[i + b]);
    i += 8;
    if (i + length + 1 > data.size()) break;
    entry[line] = data.substr(i, length);
    i += length + 1;
  }
  if (!entry.empty()) entries.push_back(std::move(entry));
  return entries;
}

class JournalEventLog : public ::testing::Test {
 protected:
  void SetUp() override {
    journalctl_ = FindJournalctl();
    if (journalctl_.empty()) GTEST_SKIP() << "journalctl is not installed";
    // Test processes run side by side: one that started journald must not
    // have it stopped under it by another.
    lock_ = open("/tmp/hv-journal-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ < 0 || !test::WaitUntil([&] { return flock(lock_, LOCK_EX | LOCK_NB) == 0; }, 60s))
      GTEST_SKIP() << "another test kept the journal lock for a minute";
    if (JournaldListens()) return;
    if (geteuid() != 0) GTEST_SKIP() << "no journald runs and only root can start one";
    if (access(kJournald, X_OK) != 0) GTEST_SKIP() << "no journald runs and " << kJournald << " is missing";
    std::error_code error;
    made_dir_ = fs::create_directories(kJournalDir, error);
    journald_ = std::make_unique<test::Child>(kJournald, std::vector<std::string>{});
    if (!test::WaitUntil([] { return JournaldListens(); }, 10s))
      GTEST_SKIP() << "journald started by the test did not answer: " << journald_->Err();
  }

  void TearDown() override {
    if (journald_) journald_->Stop();
    journald_.reset();
    std::error_code error;
    if (made_dir_) fs::remove_all(kJournalDir, error);
    if (lock_ >= 0) close(lock_);  // also releases the lock
  }

  // The entries of a source, once as many as expected have arrived.
  std::vector<Entry> ReadEntries(const std::string& source, std::size_t expected) {
    std::vector<Entry> entries;
    test::WaitUntil(
        [&] {
          test::RunOptions options;
          options.timeout = 10s;
          auto result = test::Run(journalctl_, {"--no-pager", "-o", "export", "-t", source}, options);
          entries = ParseExport(result.out);
          return entries.size() >= expected;
        },
        15s);
    return entries;
  }

  const std::string& JournalctlPath() const { return journalctl_; }

  static std::string Source(const std::string& what) {
    return "hvsyslog-test-" + std::to_string(getpid()) + "-" + what;
  }

 private:
  std::string journalctl_;
  int lock_ = -1;
  bool made_dir_ = false;
  std::unique_ptr<test::Child> journald_;
};

// Writes one entry the way the event-log writer does: open, report, close.
void Report(const std::string& source, std::uint16_t type, std::uint16_t category, std::uint32_t id,
            const std::string& text) {
  EventLogService& log = DefaultEventLogService();
  EventLogHandle handle = log.OpenLog("", source);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(log.ReportLogEvent(handle, type, category, id, text));
  EXPECT_TRUE(log.CloseLog(handle));
}

TEST_F(JournalEventLog, keeps_the_entry_text_source_id_and_category_and_writes_information_as_priority_6) {
  const std::string source = Source("fields");
  Report(source, kEventLogInformation, 13, 4242, "\r\nUser: root\r\nhello journal");

  std::vector<Entry> entries = ReadEntries(source, 1);
  ASSERT_EQ(entries.size(), 1u);
  Entry& entry = entries[0];
  EXPECT_EQ(entry["MESSAGE"], "\r\nUser: root\r\nhello journal");
  EXPECT_EQ(entry["SYSLOG_IDENTIFIER"], source);
  EXPECT_EQ(entry["PRIORITY"], "6");
  EXPECT_EQ(entry["HV_EVENT_ID"], "4242");
  EXPECT_EQ(entry["HV_EVENT_CATEGORY"], "13");
  EXPECT_EQ(entry["HV_EVENT_TYPE"], "4");
}

TEST_F(JournalEventLog, writes_each_event_type_with_its_journal_priority) {
  const std::string source = Source("types");
  const struct {
    std::uint16_t type;
    const char* priority;
  } cases[] = {
      {kEventLogError, "3"},        {kEventLogWarning, "4"},      {kEventLogInformation, "6"},
      {kEventLogAuditSuccess, "5"}, {kEventLogAuditFailure, "4"}, {kEventLogSuccess, "6"},
  };
  for (const auto& c : cases) Report(source, c.type, 0, 0, "type " + std::to_string(c.type));

  std::map<std::string, std::string> priority_of_text;
  for (Entry& entry : ReadEntries(source, std::size(cases))) priority_of_text[entry["MESSAGE"]] = entry["PRIORITY"];
  for (const auto& c : cases) EXPECT_EQ(priority_of_text["type " + std::to_string(c.type)], c.priority) << c.type;
}

// An entry for a syslog message is filed under its severity, whatever its
// type, so journalctl -p finds the errors.
TEST_F(JournalEventLog, files_a_syslog_entry_under_its_severity_for_journalctl_p) {
  const std::string source = Source("severity");
  EventLogService& log = DefaultEventLogService();
  EventLogHandle handle = log.OpenLog("", source);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(log.ReportSyslogEvent(handle, kEventLogInformation, 35, 1, 3, "auth.err entry"));
  EXPECT_TRUE(log.ReportSyslogEvent(handle, kEventLogInformation, 38, 1, 6, "auth.info entry"));
  EXPECT_FALSE(log.ReportSyslogEvent(handle, kEventLogInformation, 38, 1, 8, "no such severity"));
  EXPECT_TRUE(log.CloseLog(handle));
  ASSERT_EQ(ReadEntries(source, 2).size(), 2u);

  test::RunOptions options;
  options.timeout = 10s;
  auto errors = test::Run(JournalctlPath(), {"--no-pager", "-o", "export", "-p", "err", "-t", source}, options);
  std::vector<Entry> entries = ParseExport(errors.out);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["MESSAGE"], "auth.err entry");
  EXPECT_EQ(entries[0]["PRIORITY"], "3");
  EXPECT_EQ(entries[0]["HV_EVENT_CATEGORY"], "35");
}

// Needs no journal, but belongs to the same service.
TEST(EventLogUserName, gives_the_effective_users_name_and_fails_when_it_and_its_nul_do_not_fit) {
  const passwd* user = getpwuid(geteuid());
  if (user == nullptr) GTEST_SKIP() << "the effective user has no name here";
  const std::string name = user->pw_name;
  EventLogService& log = DefaultEventLogService();

  char buffer[256] = {};
  std::uint32_t size = sizeof buffer;
  ASSERT_TRUE(log.ReadUserName(buffer, &size));
  EXPECT_EQ(std::string(buffer), name);
  EXPECT_EQ(size, name.size() + 1);

  size = static_cast<std::uint32_t>(name.size());  // no room for the NUL
  EXPECT_FALSE(log.ReadUserName(buffer, &size));
  EXPECT_EQ(size, name.size() + 1);
}

}  // namespace
}  // namespace hv

#endif
