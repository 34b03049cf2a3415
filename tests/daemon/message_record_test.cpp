// What an action sees of a routed message: the record's fields for a
// received message of each form and for one of the daemon's own messages,
// and the end of every output batch reaching each action.
#include <gtest/gtest.h>

#include <optional>

#include "daemon_fixture.h"
#include "support/fixed_clock.h"

namespace hv::test {
namespace {

// The record's fields as one action saw them.
struct Seen {
  // Owned copies throughout, since Write gets the record by reference and the tests read the
  // fields after that call has returned.
  std::int64_t received_time;
  std::string hostname;
  std::string sender;
  int facility;
  int severity;
  std::string tag;
  // -1 when the message gives no usable pid: both a header without one and "su[x]" end up here as
  // -1.
  std::int32_t pid;
  std::string msg_id;
  std::string structured_data;
  std::string text;
  // Empty optional when the record's Received() is null, which keeps "no received bytes" apart
  // from a datagram of zero length.
  std::optional<std::string> received;
};

// Takes the place of a rule's real output. The rule owns the action, so the results go through
// references into the fixture, where a test can read them without reaching into the rule.
class RecordingAction final : public Action {
 public:
  explicit RecordingAction(std::vector<Seen>& seen, int& flushes) : seen_(seen), flushes_(flushes) {}
  void Write(const MessageRecord& r) override {
    // Filled by position, so the order here must follow the fields of Seen; two swapped strings
    // would still compile.
    seen_.push_back(Seen{r.ReceivedTime(), r.Hostname(), std::string(r.SenderAddress()), r.FacilityCode(),
                         r.SeverityCode(), r.Tag(), r.Pid(), std::string(r.MsgId()),
                         std::string(r.StructuredData()), r.Text(),
                         r.Received() ? std::optional<std::string>(*r.Received()) : std::nullopt});
  }
  void Flush() override { ++flushes_; }

 private:
  std::vector<Seen>& seen_;
  int& flushes_;
};

class MessageRecordTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    Load("*.* " + Path("all.log") + "\n");
    // Load has made one rule from the one line, so index 0 exists. Swapping only its Output leaves
    // selection and routing as they are for a real log file.
    daemon->Rules[0]->Output = std::make_unique<RecordingAction>(seen, flushes);
  }
  std::vector<Seen> seen;
  int flushes = 0;
};

// The number in angle brackets is facility * 8 + severity: 165 = 20 * 8 + 5 gives 20 and 5, and 13
// gives 1 and 5. The first case also shows that time and host come from the receiving side: the
// record has the clock's time and "localhost", not 2003 and "host1".
TEST_F(MessageRecordTest, shows_each_field_of_a_received_message_whatever_its_form) {
  FixedClock clock(DateTime{2026, 12, 17, 9, 5, 3, 0});
  // Converted from the same local time the clock is set to, so the expected value holds in
  // whatever time zone the test runs.
  const std::int64_t now = LocalToUnixSeconds(DateTime{2026, 12, 17, 9, 5, 3, 0});
  const struct {
    const char* datagram;
    Seen want;
  } cases[] = {
      {"<165>1 2003-08-24T05:14:15Z host1 myproc 8710 ID47 [a@1 b=\"c\"] hello",
       {now, "localhost", "127.0.0.1", 20, 5, "myproc", 8710, "ID47", "[a@1 b=\"c\"]",
        "myproc[8710]: ID47 [a@1 b=\"c\"] hello", std::nullopt}},
      {"<165>1 - - - - - - just text",
       {now, "localhost", "127.0.0.1", 20, 5, "", -1, "", "", "just text", std::nullopt}},
      {"<13>Jan  1 09:05:03 h su[x]: odd pid",
       {now, "localhost", "127.0.0.1", 1, 5, "su", -1, "", "", "su[x]: odd pid", std::nullopt}},
      {"<0>no header", {now, "localhost", "127.0.0.1", 0, 0, "", -1, "", "", "no header", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datagram);
    seen.clear();
    Deliver(c.datagram);
    Settle();
    ASSERT_EQ(seen.size(), 1u);
    const Seen& got = seen[0];
    EXPECT_EQ(got.received_time, c.want.received_time);
    EXPECT_EQ(got.hostname, c.want.hostname);
    EXPECT_EQ(got.sender, c.want.sender);
    EXPECT_EQ(got.facility, c.want.facility);
    EXPECT_EQ(got.severity, c.want.severity);
    EXPECT_EQ(got.tag, c.want.tag);
    EXPECT_EQ(got.pid, c.want.pid);
    EXPECT_EQ(got.msg_id, c.want.msg_id);
    EXPECT_EQ(got.structured_data, c.want.structured_data);
    EXPECT_EQ(got.text, c.want.text);
    // The whole datagram, with the priority and header that Text() leaves out.
    EXPECT_EQ(got.received, std::optional<std::string>(c.datagram));
  }
}

// The daemon's own message reaches the action within LogInternal, so nothing has to settle first.
// Sender is an empty string while received is no value at all.
TEST_F(MessageRecordTest, an_own_message_has_no_sender_and_no_received_bytes) {
  daemon->LogInternal("-- MARK --");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sender, "");
  EXPECT_EQ(seen[0].received, std::nullopt);
  EXPECT_EQ(seen[0].facility, 5);
  EXPECT_EQ(seen[0].severity, 6);
  EXPECT_EQ(seen[0].tag, "hvsyslogd");
  EXPECT_EQ(seen[0].msg_id, "");
}

// Flush marks the end of a batch and not of a message: two deliveries give one call, and a
// FlushOutputs without a BeginOutputBatch before it gives none.
TEST_F(MessageRecordTest, every_action_hears_the_end_of_each_output_batch) {
  daemon->BeginOutputBatch();
  Deliver("<13>Jan  1 09:05:03 h app: one");
  Deliver("<13>Jan  1 09:05:03 h app: two");
  EXPECT_EQ(flushes, 0);
  daemon->FlushOutputs();
  EXPECT_EQ(flushes, 1);
  daemon->FlushOutputs();  // no batch open: nothing to end
  EXPECT_EQ(flushes, 1);
}

}  // namespace
}  // namespace hv::test
