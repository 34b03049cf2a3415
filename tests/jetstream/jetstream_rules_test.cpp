// nats:// rules as the daemon loads them: refused, naming FILE:LINE, by a
// build without a NATS client (Windows); otherwise attached to one
// connection per list of servers, and the publisher id kept across runs.
#include <gtest/gtest.h>

#include "daemon/daemon_fixture.h"
#include "daemon/jetstream/publisher_id.h"
#include "platform/nats_client.h"

namespace hv::test {
namespace {

class JetStreamRules : public DaemonTest {
 protected:
  std::string LoadError(const std::string& text) {
    try {
      Load(text);
    } catch (const Exception& e) {
      return e.what();
    }
    return {};
  }
};

TEST_F(JetStreamRules, a_build_without_the_client_refuses_them_at_start_and_in_check) {
  if (NatsClientAvailable()) GTEST_SKIP() << "this build has the NATS client";
  for (bool check : {false, true}) {
    daemon = std::make_unique<THVSyslogDaemon>(loop, names.Services());
    daemon->Settings.check_only = check;
    const std::string error = LoadError("*.* " + Path("all.log") + "\nuser.* nats://n1:4222/logs\n");
    EXPECT_NE(error.find("syslog.conf:2:"), std::string::npos) << error;
    EXPECT_NE(error.find("NATS client"), std::string::npos) << error;
  }
}

TEST_F(JetStreamRules, rules_with_the_same_servers_share_one_connection) {
  if (!NatsClientAvailable()) GTEST_SKIP() << "no NATS client in this build";
  daemon->Settings.state_dir = dir.Path().string();
  Load("user.* nats://127.0.0.1:1/a.%HOSTNAME%\nmail.* nats://127.0.0.1:1/b\nkern.* nats://127.0.0.1:2/c\n");
  std::set<const void*> connections;
  for (const auto& rule : daemon->Rules) {
    ASSERT_NE(rule->Output, nullptr) << rule->Line;
    connections.insert(rule->JetStreamTarget);
  }
  EXPECT_EQ(connections.size(), 2u);
}

TEST(PublisherId, keeps_the_id_and_counts_the_runs) {
  TempDir dir;
  const std::string first = LoadPublisherId(dir.Path().string());
  const std::string second = LoadPublisherId(dir.Path().string());
  ASSERT_EQ(first.size(), 16u + 3u);  // "ID-1-"
  EXPECT_EQ(first.substr(0, 17), second.substr(0, 17));
  EXPECT_EQ(first.substr(16), "-1-");
  EXPECT_EQ(second.substr(16), "-2-");
  EXPECT_EQ(MessageId(second, 42), second + "42");
  // A file that is not ours starts a new id rather than reuse a broken one.
  WriteFile(dir / "nats-publisher.id", "garbage\n");
  const std::string fresh = LoadPublisherId(dir.Path().string());
  EXPECT_EQ(fresh.substr(16), "-1-");
  // Without a folder every run is a new publisher.
  EXPECT_NE(LoadPublisherId(""), LoadPublisherId(""));
}

TEST(PublisherId, lives_in_the_state_dir_else_beside_the_pid_file) {
  EXPECT_EQ(NatsStateFolder("/var/lib/hv", "/run/hv.pid"), "/var/lib/hv");
  EXPECT_EQ(NatsStateFolder("", "/run/hv/hv.pid"), "/run/hv");
  EXPECT_EQ(NatsStateFolder("", "hv.pid"), ".");
  EXPECT_EQ(NatsStateFolder("", ""), "");
}

}  // namespace
}  // namespace hv::test
