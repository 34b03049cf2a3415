/*
 * Writes a configuration from the caller's rules, starts rsyslogd on it and returns once its UDP
 * port shows in the kernel's socket table. The port is picked before the start and written into
 * the configuration. Without an executable rsyslogd the result has no process and port 0, which
 * callers must test for.
 */
#include "support/rsyslog_peer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "support/udp_peer.h"

namespace hv::test {
namespace {

const char* const kRsyslogd = "/usr/sbin/rsyslogd";

// Whether a UDP socket is bound to the port on this system (/proc/net/udp).
bool UdpPortBound(std::uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  char hex[8];
  // The table shows ports as four upper-case hex digits: 514 is looked up as ":0202 ", six
  // characters and a terminator.
  std::snprintf(hex, sizeof hex, ":%04X ", port);
  while (std::getline(table, line)) {
    if (line.find(hex) != std::string::npos && line.find(hex) < 30) return true;
  }
  return false;
}

}  // namespace

RsyslogPeer StartRsyslog(const TempDir& dir, const std::string& rules) {
  RsyslogPeer peer;
  if (::access(kRsyslogd, X_OK) != 0) return peer;
  peer.udp_port = FreeUdpPort();
  WriteFile(dir / "rsyslog.conf", "global(workDirectory=\"" + dir.Path().string() +
                                      "\")\nmodule(load=\"imudp\")\ninput(type=\"imudp\" address=\"127.0.0.1\" "
                                      "port=\"" +
                                      std::to_string(peer.udp_port) + "\")\n" + rules);
  peer.process = std::make_unique<Child>(
      kRsyslogd, std::vector<std::string>{"-n", "-f", dir / "rsyslog.conf", "-i", dir / "rsyslog.pid"},
      dir.Path().string());
  // A wait that runs out fails the test but does not stop it: the peer is still returned.
  EXPECT_TRUE(WaitUntil([&] { return UdpPortBound(peer.udp_port); }, std::chrono::seconds(20))) << peer.process->Err();
  return peer;
}

}  // namespace hv::test
