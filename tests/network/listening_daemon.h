// The real hvsyslogd for the network tests: one UDP, TCP and local-socket
// listener on free ports, logging every message to all.log in a private
// folder, and a wait for what the log holds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace hv::test {

class ListeningDaemon : public ::testing::Test {
 protected:
  // Starts the daemon with one listener of each kind and learns their ports.
  void Start(std::vector<std::string> extra = {}) {
    WriteFile(dir / "syslog.conf", "*.*\t" + (dir / "all.log") + "\n");
    std::vector<std::string> args = {"--udp", ":0", "--tcp", ":0", "--unix", socket_path};
    args.insert(args.end(), extra.begin(), extra.end());
    daemon = std::make_unique<Child>(HV_SYSLOGD_PATH, args, dir.Path().string());
    ASSERT_TRUE(daemon->WaitForOutput(" Listening socket " + socket_path)) << daemon->Out() << daemon->Err();
    std::smatch m;
    const std::string out = daemon->Out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(" Listening port ([0-9]+)\r?\n"))) << out;
    udp_port = m[1];
    ASSERT_TRUE(std::regex_search(out, m, std::regex(" Listening TCP port ([0-9]+)\r?\n"))) << out;
    tcp_port = m[1];
  }

  // Waits until the log holds every text; the log's content.
  std::string WaitLog(const std::vector<std::string>& texts) {
    std::string log;
    WaitUntil(
        [&] {
          log = ReadFile(dir / "all.log");
          for (const auto& t : texts)
            if (log.find(t) == std::string::npos) return false;
          return true;
        },
        std::chrono::seconds(20));
    return log;
  }

  TempDir dir;
  std::string socket_path = dir / "log.sock";
  std::unique_ptr<Child> daemon;
  std::string udp_port, tcp_port;
};

}  // namespace hv::test
