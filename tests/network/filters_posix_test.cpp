// The real hvsyslogd with a syslog.conf that mixes selector rules, property
// filters and stop rules, as a central server drops noise before its
// catch-alls; and --check naming the filter lines it cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

TEST(FiltersE2E, filters_and_stop_route_a_mixed_configuration) {
  TempDir dir;
  // Rules act from top to bottom and a stop ends the path of that message, so all.log has to stand
  // first to see everything. The files below the stops get only what no stop took; "~" is expected
  // to act just as "stop" does.
  WriteFile(dir / "syslog.conf",
            "*.*                                  " + (dir / "all.log") + "\n" +
                ":msg, contains, \"heartbeat\"          stop\n"
                ":programname, isequal_i, \"chatty\"    ~\n"
                ":hostname, startswith, \"lab-\"        " +
                (dir / "lab.log") + "\n" +
                ":hostname, startswith, \"lab-\"        stop\n"
                ":fromhost-ip, !isequal, \"127.0.0.1\"  " +
                (dir / "strangers.log") + ";json\n" +
                "mail.*                               " + (dir / "mail.log") + "\n" +
                "*.*                                  " + (dir / "remote") + "/%HOSTNAME%.log\n");
  Child daemon(HV_SYSLOGD_PATH, {"--udp", "127.0.0.1:0", "-r", "--message-host", "-f", dir / "syslog.conf"},
               dir.Path().string());
  ASSERT_TRUE(daemon.WaitForOutput(" Listening port ")) << daemon.Out() << daemon.Err();
  std::smatch m;
  // The match keeps iterators into this string, so it must be a named copy that outlives m.
  const std::string out = daemon.Out();
  ASSERT_TRUE(std::regex_search(out, m, std::regex(" Listening port ([0-9]+)\r?\n"))) << out;
  const auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
  EXPECT_EQ(daemon.Err(), "") << "the configuration has no finding";

  // Each datagram gets a socket bound to `from`, since the source address is what the fromhost-ip
  // filter tests.
  const auto send = [&](const std::string& datagram, const std::string& from) {
    UdpPeer sender(0, from);
    sender.SendTo(datagram, port);
  };
  send("<13>Jan  1 09:05:03 lab-1 app: lab line", "127.0.0.1");
  send("<13>Jan  1 09:05:03 web1 app: heartbeat ok", "127.0.0.2");
  send("<13>Jan  1 09:05:03 web1 CHATTY[3]: chatter", "127.0.0.2");
  // Priority 21 is 2 * 8 + 5, facility mail, while 13 is 1 * 8 + 5, facility user. So this line
  // alone meets mail.*, and it passes every stop: it belongs in all.log, strangers.log, mail.log
  // and remote/web1.log.
  send("<21>Jan  1 09:05:03 web1 postfix[9]: mail sent", "127.0.0.2");
  send("<13>Jan  1 09:05:03 web1 app: last line", "127.0.0.1");
  // The last datagram in the file of the last rule marks the end of the run; the checks below read
  // each file once, without a wait.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir / "remote/web1.log").find("last line") != std::string::npos; },
                        10s))
      << daemon.Err();

  const std::string all = ReadFile(dir / "all.log");
  for (const char* text : {"lab line", "heartbeat ok", "chatter", "mail sent", "last line"})
    EXPECT_NE(all.find(text), std::string::npos) << "the rule above every stop sees " << text;
  EXPECT_NE(ReadFile(dir / "lab.log").find("lab-1 app: lab line"), std::string::npos);

  const std::string strangers = ReadFile(dir / "strangers.log");
  // The quotes around the text come from the ;json format: a plain line would have "postfix[9]: "
  // right before it.
  EXPECT_NE(strangers.find("\"mail sent\""), std::string::npos) << strangers;
  for (const char* text : {"lab line", "heartbeat", "chatter", "last line"})
    EXPECT_EQ(strangers.find(text), std::string::npos) << text;
  const std::string mail = ReadFile(dir / "mail.log");
  EXPECT_NE(mail.find("web1 postfix[9]: mail sent"), std::string::npos) << mail;

  const std::string web1 = ReadFile(dir / "remote/web1.log");
  EXPECT_NE(web1.find("mail sent"), std::string::npos) << web1;
  for (const char* text : {"heartbeat", "chatter"}) EXPECT_EQ(web1.find(text), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(dir / "remote/lab-1.log")) << "lab hosts stop before the catch-all";
}

TEST(FiltersE2E, check_names_every_filter_line_it_cannot_read) {
  TempDir dir;
  WriteFile(dir / "bad.conf",
            "*.*   " + (dir / "all.log") + "\n" +
                ":msg, regex, \"^x\"   " + (dir / "x.log") + "\n" +
                ":severity, isequal, \"err\" stop\n"
                ":msg, startswith, nope ~\n"
                ":msg, contains, \"ok\" stop\n");
  RunOptions in_dir;
  in_dir.cwd = dir.Path().string();
  const RunResult check = hv::test::Run(HV_SYSLOGD_PATH, {"--check", "-f", "bad.conf"}, in_dir);
  EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
  EXPECT_EQ(check.out,
            "bad.conf:2: regular expressions are not supported (\"regex\"); the rule never acts\n"
            "bad.conf:3: unknown property \"severity\" (known: msg, hostname, fromhost-ip, programname, "
            "syslogtag); the rule never acts\n"
            "bad.conf:4: the filter's value must be in double quotes; the rule never acts\n");
}

}  // namespace
}  // namespace hv::test
