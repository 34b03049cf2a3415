// The real hvsyslogd with the senders users run: util-linux logger in both
// formats, rsyslog forwarding into it with both of its forwarding templates,
// rsyslog reading what it forwards, and the count of dropped repeats.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "daemon/settings.h"
#include "platform/resolver.h"
#include "support/process.h"
#include "support/rsyslog_peer.h"
#include "support/temp_dir.h"
#include "support/udp_peer.h"

namespace hv::test {
namespace {

using namespace std::chrono_literals;

// Checks the daemon against programs that run beside it: messages go in from util-linux logger,
// rsyslogd or a plain UDP socket, and the text in the daemon's log or in rsyslog's output file is
// compared. SendersE2E keeps the folder and both child processes. Where rsyslog receives from the
// daemon it starts first, because its port goes into the daemon's configuration; where it forwards
// to port 514 the daemon starts first. Tests that need rsyslog are skipped when it is not
// installed.
const char* const kDaemon = HV_SYSLOGD_PATH;
const char* const kLogger = "/usr/bin/logger";

std::string LoopbackName() {
  std::string name = ReverseLookup("127.0.0.1");
  return name.substr(0, name.find('.'));
}

class SendersE2E : public ::testing::Test {
 protected:
  void StartDaemon(const std::string& config, const std::vector<std::string>& args = {}) {
    WriteFile(dir / "syslog.conf", config);
    daemon = std::make_unique<Child>(kDaemon, args, dir.Path().string());
    // ASSERT needs a function returning void and leaves only this helper, so the test itself goes
    // on after a failure.
    ASSERT_TRUE(daemon->WaitForOutput(" Listening port 514\r\n")) << daemon->Out() << daemon->Err();
  }

  // rsyslogd in the foreground on a free UDP port with the given rules; 0
  // when it is not installed.
  std::uint16_t StartRsyslog(const std::string& rules) {
    RsyslogPeer peer = hv::test::StartRsyslog(dir, rules);
    // The process moves into the fixture so that it outlives the local peer and runs until the
    // test ends.
    rsyslog = std::move(peer.process);
    return peer.udp_port;
  }

  // The lines of a file once it holds `count` of them.
  std::vector<std::string> WaitLines(const std::string& name, std::size_t count, const std::string& end = "\n") {
    std::vector<std::string> lines;
    WaitUntil(
        [&] {
          // Each poll reads the file from its start, so the lines of the last one have to go.
          lines.clear();
          const std::string content = ReadFile(dir / name);
          std::size_t start = 0, stop;
          // Text after the last line end is ignored, as the writer may still be at it: "a\nb"
          // gives only "a".
          while ((stop = content.find(end, start)) != std::string::npos) {
            lines.push_back(content.substr(start, stop - start));
            start = stop + end.size();
          }
          return lines.size() >= count;
        },
        15s);
    return lines;
  }

  // The daemon's lines without their time text.
  std::vector<std::string> Logged(const std::string& name, std::size_t count) {
    std::vector<std::string> lines = WaitLines(name, count, kSystemLineEnd);
    // Drops 15 characters of time and one blank, as in "Jan  1 09:05:03 ". A shorter line stays
    // whole, since substr() would throw past its end.
    for (std::string& line : lines) line = line.size() >= 16 ? line.substr(16) : line;
    return lines;
  }

  void Logger(const std::vector<std::string>& args) {
    RunResult r = hv::test::Run(kLogger, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  TempDir dir;
  std::unique_ptr<Child> daemon;
  std::unique_ptr<Child> rsyslog;
};

TEST_F(SendersE2E, logger_in_both_formats_is_logged_with_its_tag) {
  StartDaemon("*.*\t" + (dir / "all.log") + "\n");
  Logger({"-n", "127.0.0.1", "-P", "514", "-d", "-t", "myapp", "--id=4242", "-p", "auth.err", "rfc 5424"});
  Logger({"-n", "127.0.0.1", "-P", "514", "-d", "-t", "myapp", "--id=4243", "--rfc3164", "rfc 3164"});
  Logger({"-n", "127.0.0.1", "-P", "514", "-d", "-t", "myapp", "--msgid", "ID47", "--rfc5424=notq", "with msgid"});
  const std::string host = LoopbackName();
  std::vector<std::string> lines = Logged("all.log", 3);
  ASSERT_EQ(lines.size(), 3u);
  // The traditional line leaves an RFC 5424 message's MSGID and structured
  // data (logger's timeQuality) out, as rsyslog's does.
  EXPECT_EQ(lines[0], host + " myapp[4242]: rfc 5424");
  EXPECT_EQ(lines[1], host + " myapp[4243]: rfc 3164");
  EXPECT_EQ(lines[2], host + " myapp: with msgid");
}

TEST_F(SendersE2E, rsyslog_forwarding_templates_reach_the_log_with_tag_and_text) {
  StartDaemon("*.*\t" + (dir / "all.log") + "\n", {"--message-host"});
  // The facility picks the template: local1 goes out in the traditional format and local2 in the
  // protocol 23 one.
  const std::uint16_t port = StartRsyslog(
      "if $syslogfacility-text == 'local1' then action(type=\"omfwd\" target=\"127.0.0.1\" port=\"514\" "
      "protocol=\"udp\" template=\"RSYSLOG_TraditionalForwardFormat\")\n"
      "if $syslogfacility-text == 'local2' then action(type=\"omfwd\" target=\"127.0.0.1\" port=\"514\" "
      "protocol=\"udp\" template=\"RSYSLOG_SyslogProtocol23Format\")\n");
  if (port == 0) GTEST_SKIP() << "rsyslogd is not installed";
  const std::string at = std::to_string(port);
  Logger({"-n", "127.0.0.1", "-P", at, "-d", "--rfc3164", "-t", "sshd", "--id=77", "-p", "local1.err", "traditional"});
  // Waits for the first line so that the second cannot overtake it.
  ASSERT_EQ(Logged("all.log", 1).size(), 1u);
  Logger({"-n", "127.0.0.1", "-P", at, "-d", "--rfc5424=notq", "-t", "sshd", "--id=78", "-p", "local2.err",
          "protocol 23"});
  // rsyslog keeps the host name it was sent, which --message-host logs.
  char own[256] = {};
  // The zeroed array and the size less one keep the text terminated even if a long name is cut.
  gethostname(own, sizeof own - 1);
  const std::string host = std::string(own).substr(0, std::string(own).find('.'));
  std::vector<std::string> lines = Logged("all.log", 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], host + " sshd[77]: traditional");
  EXPECT_EQ(lines[1], host + " sshd[78]: protocol 23");
}

TEST_F(SendersE2E, rsyslog_reads_the_fields_of_what_the_daemon_forwards) {
  const std::uint16_t port = StartRsyslog(
      "template(name=\"fields\" type=\"string\" "
      "string=\"%pri%|%hostname%|%programname%|%procid%|%msg%\\n\")\n"
      "action(type=\"omfile\" file=\"" +
      (dir / "fields.log") + "\" template=\"fields\")\n");
  if (port == 0) GTEST_SKIP() << "rsyslogd is not installed";
  // Without -h the daemon would not forward to another host.
  StartDaemon("*.*\t@127.0.0.1:" + std::to_string(port) + "\n", {"-h"});
  UdpPeer sender;
  sender.SendTo("<165>1 2003-08-24T05:14:15.000003-07:00 192.0.2.1 myproc 8710 - [a@1 b=\"c\"] from 5424", 514);
  sender.SendTo("<78>Dec 17 04:47:17 cron[13294]: no host name", 514);
  std::vector<std::string> lines = WaitLines("fields.log", 2);
  const std::string host = LoopbackName();
  EXPECT_EQ(lines, (std::vector<std::string>{"165|" + host + "|myproc|8710| [a@1 b=\"c\"] from 5424",
                                             "78|" + host + "|cron|13294| no host name"}));
}

TEST_F(SendersE2E, dropped_repeats_are_counted_before_the_next_message) {
  StartDaemon("auth.*\t" + (dir / "auth.log") + "\n");
  UdpPeer sender;
  // The first of the three is logged and the other two only counted; the different text that
  // follows brings out "repeated 2 times".
  for (int i = 0; i < 3; ++i) sender.SendTo("<34>Dec 17 04:47:17 h sshd[77]: Failed password for root", 514);
  sender.SendTo("<34>Dec 17 04:47:17 h sshd[77]: Accepted password for root", 514);
  const std::string host = LoopbackName();
  EXPECT_EQ(Logged("auth.log", 3), (std::vector<std::string>{host + " sshd[77]: Failed password for root",
                                                             host + " sshd[77]: last message repeated 2 times",
                                                             host + " sshd[77]: Accepted password for root"}));
}

}  // namespace
}  // namespace hv::test
