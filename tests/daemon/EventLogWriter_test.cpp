// The event-log writer against a mocked event log: which calls it makes, in
// which order, and the entry text and type it reports.
#include "daemon/EventLogWriter.h"
#include "daemon/startup_error_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace hv {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;
using ::testing::StrictMock;

// Most tests wrap this in NiceMock, which lets calls without an expectation pass, or in
// StrictMock, which fails the test on them. A call with neither an action nor an ON_CALL default
// returns false or a null handle, which the writer takes for a failure.
class MockEventLog : public EventLogService {
 public:
  // The platform id comes back through the reference and success through the result, so a test can
  // pair a usable id with a failed call.
  MOCK_METHOD(bool, GetVersion, (std::uint32_t & platform_id), (override));
  MOCK_METHOD(bool, CreateLocalMachineKey, (const std::string& key_path), (override));
  MOCK_METHOD(EventLogHandle, OpenLog, (const std::string& server, const std::string& source), (override));
  MOCK_METHOD(bool, ReportLogEvent,
              (EventLogHandle log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
               const std::string& text),
              (override));
  MOCK_METHOD(bool, ReportSyslogEvent,
              (EventLogHandle log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id, int severity,
               const std::string& text),
              (override));
  MOCK_METHOD(bool, CloseLog, (EventLogHandle log), (override));
  // size goes both ways: the buffer's capacity on entry, the bytes needed or written on return.
  MOCK_METHOD(bool, ReadUserName, (char* buffer, std::uint32_t* size), (override));
};

// Nothing reads this object. Its address only gives a handle that is not null and that
// expectations can match, while nullptr means the log did not open.
int g_log_object;
EventLogHandle const kLog = &g_log_object;

// ReadUserName with the system's rule: the name and its NUL must fit in *size.
auto UserNameIs(const std::string& name) {
  // The name is captured by value because the mock keeps this action long after the argument,
  // often a temporary, is gone.
  return [name](char* buffer, std::uint32_t* size) {
    // With *size 20, a name of 19 characters needs 20 bytes and fits. One of 20 needs 21, so *size
    // becomes 21, the buffer stays untouched and the call fails.
    if (name.size() + 1 > *size) {
      *size = static_cast<std::uint32_t>(name.size() + 1);
      return false;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<std::uint32_t>(name.size() + 1);
    return true;
  };
}

// A mock on an NT-family system whose log opens and whose user is "alice".
void AllowWorkingLog(NiceMock<MockEventLog>& log) {
  // ON_CALL only sets what a call returns and does not require one. A later EXPECT_CALL without
  // its own action falls back to these defaults. Return stands last in DoAll because the last
  // action supplies the result.
  ON_CALL(log, GetVersion(_)).WillByDefault(DoAll(SetArgReferee<0>(kPlatformWin32NT), Return(true)));
  ON_CALL(log, CreateLocalMachineKey(_)).WillByDefault(Return(true));
  ON_CALL(log, OpenLog(_, _)).WillByDefault(Return(kLog));
  // ReportSyslogEvent gets no default here, so a test that sets a severity must give that call its
  // own result.
  ON_CALL(log, ReportLogEvent(_, _, _, _, _)).WillByDefault(Return(true));
  ON_CALL(log, CloseLog(_)).WillByDefault(Return(true));
  ON_CALL(log, ReadUserName(_, _)).WillByDefault(Invoke(UserNameIs("alice")));
}

TEST(EventLogWriter, writes_an_entry_with_registry_open_user_report_and_close_in_that_order) {
  StrictMock<MockEventLog> log;
  {
    // The expectations made in this block must be met in the order written, and they stay tied
    // together after the block ends. The strict mock also rejects any additional call, such as a
    // second report.
    InSequence order;
    EXPECT_CALL(log, GetVersion(_)).WillOnce(DoAll(SetArgReferee<0>(kPlatformWin32NT), Return(true)));
    EXPECT_CALL(log, CreateLocalMachineKey("\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\hvsyslog"))
        .WillOnce(Return(true));
    EXPECT_CALL(log, OpenLog("", "hvsyslog")).WillOnce(Return(kLog));
    EXPECT_CALL(log, ReadUserName(_, _)).WillOnce(Invoke(UserNameIs("alice")));
    // The entry text is CR LF, the user line, CR LF and then the caller's text. No event type was
    // set, so the information type is the writer's default, while 13 and 4242 arrive as set below.
    EXPECT_CALL(log, ReportLogEvent(kLog, kEventLogInformation, 13, 4242, "\r\nUser: alice\r\nhello world"))
        .WillOnce(Return(true));
    EXPECT_CALL(log, CloseLog(kLog)).WillOnce(Return(true));
  }
  TEventLogWriter writer(log);
  writer.SetApplicationName("hvsyslog");
  writer.SetEventID(4242);
  writer.SetEventCategory(13);
  EXPECT_TRUE(writer.WriteEntry("hello world"));
}

// A service's start-up error reaches the event log whole, as an error of
// the daemon's own source (registered when the service was installed).
TEST(EventLogWriter, a_service_start_up_error_is_an_error_entry_of_the_daemons_source) {
  StrictMock<MockEventLog> log;
  const std::string text = " - Configuration file not found.\r\nhvsyslogd: syslog.conf: No such file or directory";
  {
    InSequence order;
    EXPECT_CALL(log, GetVersion(_)).WillOnce(DoAll(SetArgReferee<0>(kPlatformWin32NT), Return(true)));
    EXPECT_CALL(log, CreateLocalMachineKey("\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\hvsyslog"))
        .WillOnce(Return(false));  // the service's account may not write the key: the entry goes anyway
    EXPECT_CALL(log, OpenLog("", "hvsyslog")).WillOnce(Return(kLog));
    // ReadUserName is not expected, and the strict mock would fail on it, so this path has to
    // leave out the user line. The event id is left open.
    EXPECT_CALL(log, ReportLogEvent(kLog, kEventLogError, 0, _, "\r\n" + text)).WillOnce(Return(true));
    EXPECT_CALL(log, CloseLog(kLog)).WillOnce(Return(true));
  }
  EXPECT_TRUE(ReportStartupErrorToEventLog(text, log));

  // Registering may only create the key: asking for the version or opening the log would fail on
  // this second strict mock. The key is the one that writing an entry uses, so both name the same
  // source.
  StrictMock<MockEventLog> install;
  EXPECT_CALL(install, CreateLocalMachineKey("\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\hvsyslog"))
      .WillOnce(Return(true));
  EXPECT_TRUE(RegisterDaemonEventSource(install));
}

// The daemon sets the message's severity; the log files the entry under it.
TEST(EventLogWriter, passes_a_syslog_severity_with_the_entry_once_one_is_set) {
  NiceMock<MockEventLog> log;
  AllowWorkingLog(log);
  // 34 is 4 * 8 + 2, so the severity passed is 34 % 8 = 2 while the category keeps the whole 34.
  // The event type stays at information, as setting a severity does not change it.
  EXPECT_CALL(log, ReportSyslogEvent(kLog, kEventLogInformation, 34, _, 2, "\r\nUser: alice\r\nauth crit"))
      .WillOnce(Return(true));
  // The nice mock would let a plain report pass unnoticed, so this line is what proves that the
  // severity call replaces it and does not come on top of it.
  EXPECT_CALL(log, ReportLogEvent(_, _, _, _, _)).Times(0);
  TEventLogWriter writer(log);
  // The unset state has to lie outside 0 to 7, because 0 is itself a severity (slEmergency).
  EXPECT_EQ(writer.SyslogSeverity(), -1);
  writer.SetEventCategory(34);
  writer.SetSyslogSeverity(34 % 8);
  writer.WriteEntry("auth crit");
}

TEST(EventLogWriter, maps_each_event_type_to_the_event_log_type_and_anything_else_to_success) {
  const struct {
    int type;
    std::uint16_t expected;
  } cases[] = {
      {etError, 1}, {etWarning, 2}, {etInformation, 4}, {etAuditSuccess, 8}, {etAuditFailure, 16}, {5, 0}, {255, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Each case has its own mock, whose destructor checks the expectations at the end of the turn,
    // while the trace still names the case.
    NiceMock<MockEventLog> log;
    AllowWorkingLog(log);
    EXPECT_CALL(log, ReportLogEvent(kLog, c.expected, _, _, _));
    TEventLogWriter writer(log);
    // The cast brings the table's plain numbers into the setter, so 5 and 255 reach the mapping's
    // fallback to 0.
    writer.SetEventType(static_cast<TEventType>(c.type));
    writer.WriteEntry("x");
  }
}

TEST(EventLogWriter, asks_for_the_user_name_with_room_for_20_bytes_so_19_characters_fit_and_20_do_not) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"u", "u"},
      {std::string(19, 'n'), std::string(19, 'n')},
      {std::string(20, 'n'), "N/A"},
      {std::string(40, 'n'), "N/A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    NiceMock<MockEventLog> log;
    AllowWorkingLog(log);
    EXPECT_CALL(log, ReadUserName(_, _)).WillOnce(Invoke([&](char* buffer, std::uint32_t* size) {
      // Checked before the helper runs, since the helper overwrites *size with the length it
      // needs.
      EXPECT_EQ(*size, 20u);
      return UserNameIs(c.name)(buffer, size);
    }));
    EXPECT_CALL(log, ReportLogEvent(_, _, _, _, "\r\nUser: " + c.shown + "\r\ntext"));
    TEventLogWriter writer(log);
    writer.WriteEntry("text");
  }
}

TEST(EventLogWriter, writes_na_when_the_user_name_cannot_be_read) {
  NiceMock<MockEventLog> log;
  AllowWorkingLog(log);
  // Here neither the buffer nor the size is touched, so "N/A" has to follow from the false result
  // alone.
  EXPECT_CALL(log, ReadUserName(_, _)).WillOnce(Return(false));
  EXPECT_CALL(log, ReportLogEvent(_, _, _, _, "\r\nUser: N/A\r\ntext"));
  TEventLogWriter writer(log);
  writer.WriteEntry("text");
}

TEST(EventLogWriter, without_the_user_name_writes_crlf_and_the_text_only) {
  NiceMock<MockEventLog> log;
  AllowWorkingLog(log);
  EXPECT_CALL(log, ReadUserName(_, _)).Times(0);
  // The leading CR LF belongs to every entry, not to the user line, so it remains when the name is
  // left out.
  EXPECT_CALL(log, ReportLogEvent(_, _, _, _, "\r\ntext"));
  TEventLogWriter writer(log);
  writer.SetIncludeUserName(false);
  writer.WriteEntry("text");
}

TEST(EventLogWriter, without_registering_touches_no_registry_key_and_still_writes_under_the_source_name) {
  NiceMock<MockEventLog> log;
  AllowWorkingLog(log);
  EXPECT_CALL(log, CreateLocalMachineKey(_)).Times(0);
  // Turning registration off affects only the key; the application name is still the source the
  // log is opened with.
  EXPECT_CALL(log, OpenLog("", "src")).WillOnce(Return(kLog));
  EXPECT_CALL(log, ReportLogEvent(kLog, _, _, _, _));
  TEventLogWriter writer(log);
  writer.SetApplicationName("src");
  writer.SetRegisterApplication(false);
  writer.WriteEntry("text");
}

TEST(EventLogWriter, ignores_a_registry_failure_and_still_writes_the_entry) {
  NiceMock<MockEventLog> log;
  AllowWorkingLog(log);
  EXPECT_CALL(log, CreateLocalMachineKey(_)).WillOnce(Return(false));
  EXPECT_CALL(log, ReportLogEvent(kLog, _, _, _, _));
  EXPECT_CALL(log, CloseLog(kLog));
  TEventLogWriter writer(log);
  writer.WriteEntry("text");
}

TEST(EventLogWriter, drops_the_entry_silently_when_the_log_cannot_be_opened) {
  NiceMock<MockEventLog> log;
  AllowWorkingLog(log);
  EXPECT_CALL(log, OpenLog(_, _)).WillOnce(Return(nullptr));
  // The user name is asked for only once the log is open, so a failed open ends the write before
  // that. With no handle there is nothing to report to or to close.
  EXPECT_CALL(log, ReadUserName(_, _)).Times(0);
  EXPECT_CALL(log, ReportLogEvent(_, _, _, _, _)).Times(0);
  EXPECT_CALL(log, CloseLog(_)).Times(0);
  TEventLogWriter writer(log);
  EXPECT_FALSE(writer.WriteEntry("text"));
}

TEST(EventLogWriter, closes_the_log_even_when_the_report_fails_and_says_it_failed) {
  NiceMock<MockEventLog> log;
  AllowWorkingLog(log);
  EXPECT_CALL(log, ReportLogEvent(_, _, _, _, _)).WillOnce(Return(false));
  EXPECT_CALL(log, CloseLog(kLog));
  TEventLogWriter writer(log);
  // CloseLog succeeds by default here, so the false must come from the report and must not be
  // overwritten by the later close.
  EXPECT_FALSE(writer.WriteEntry("text"));
}

// WriteEntry needs platform id 2 or more and a version call that worked;
// IsWindowsNT wants exactly 2 and does not look at the call's result.
TEST(EventLogWriter, writes_from_platform_id_2_up_while_IsWindowsNT_wants_exactly_2) {
  const struct {
    bool call_works;
    std::uint32_t platform_id;
    bool writes;
    bool is_nt;
  } cases[] = {
      {true, 0, false, false}, {true, 1, false, false}, {true, 2, true, true},
      {true, 3, true, false},  {false, 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.call_works << " " << c.platform_id);
    StrictMock<MockEventLog> log;
    // Both WriteEntry and IsWindowsNT ask for the version, so the number of calls is left open.
    EXPECT_CALL(log, GetVersion(_)).WillRepeatedly(DoAll(SetArgReferee<0>(c.platform_id), Return(c.call_works)));
    if (c.writes) {
      // Reaching OpenLog is enough to show that the version check passed. The null handle stops
      // the write there, so the strict mock needs no further expectations and WriteEntry returns
      // false.
      EXPECT_CALL(log, OpenLog(_, _)).WillOnce(Return(nullptr));
    }
    TEventLogWriter writer(log);
    // Otherwise the cases that write would first create the key, which the strict mock does not
    // expect.
    writer.SetRegisterApplication(false);
    // Below platform id 2 there is no event log: nothing written, no failure.
    EXPECT_EQ(writer.WriteEntry("text"), !c.writes);
    EXPECT_EQ(IsWindowsNT(log), c.is_nt);
  }
}

TEST(EventLogWriter, stores_the_event_id_as_the_absolute_value_of_a_signed_32_bit_number) {
  // The low 32 bits are read as signed: 4294967295 is -1 and gives 1, and 4294967303 loses its
  // upper part and gives 7. 2147483648 reads as the lowest signed value, whose magnitude fits only
  // the unsigned result.
  const struct {
    std::int64_t given;
    std::uint32_t stored;
  } cases[] = {
      {0, 0},  {4242, 4242},        {2147483647, 2147483647}, {4294967295, 1}, {2147483648, 2147483648u},
      {-5, 5}, {4294967296 + 7, 7},
  };
  StrictMock<MockEventLog> log;
  TEventLogWriter writer(log);
  for (const auto& c : cases) {
    writer.SetEventID(c.given);
    EXPECT_EQ(writer.EventID(), c.stored) << c.given;
  }
}

TEST(EventLogWriter, starts_with_the_documented_values_and_its_setters_only_store_a_value) {
  StrictMock<MockEventLog> log;  // any call would fail the test
  TEventLogWriter writer(log);
  // Setting a property to its current value changes nothing.
  writer.SetApplicationName(writer.ApplicationName());
  // These calls come before the checks of the starting values, so the checks also show that
  // writing a value back leaves it unchanged.
  writer.SetRegisterApplication(writer.RegisterApplication());
  writer.SetIncludeUserName(writer.IncludeUserName());
  writer.SetEventType(writer.EventType());
  writer.SetEventID(writer.EventID());
  writer.SetEventCategory(writer.EventCategory());
  EXPECT_EQ(writer.ApplicationName(), "!MyApp");
  EXPECT_TRUE(writer.RegisterApplication());
  EXPECT_TRUE(writer.IncludeUserName());
  EXPECT_EQ(writer.EventType(), etInformation);
  EXPECT_EQ(writer.EventID(), 0u);
  EXPECT_EQ(writer.EventCategory(), 0u);

  // Each value set from here on differs from its starting value, so a setter that stored nothing
  // would be noticed. The event id has its own test above.
  writer.SetApplicationName("hvsyslog");
  writer.SetRegisterApplication(false);
  writer.SetIncludeUserName(false);
  writer.SetEventType(etError);
  // 191 is 23 * 8 + 7, the highest PRI a message can have, so the category must hold at least that
  // much.
  writer.SetEventCategory(191);
  EXPECT_EQ(writer.ApplicationName(), "hvsyslog");
  EXPECT_FALSE(writer.RegisterApplication());
  EXPECT_FALSE(writer.IncludeUserName());
  EXPECT_EQ(writer.EventType(), etError);
  EXPECT_EQ(writer.EventCategory(), 191u);
}

}  // namespace
}  // namespace hv
