// rsyslogd as a peer of the tests: started in the foreground in a test's
// folder, taking UDP on a free port of 127.0.0.1 and acting on given rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace hv::test {

struct RsyslogPeer {
  std::unique_ptr<Child> process;
  std::uint16_t udp_port = 0;  // 0 when rsyslogd is not installed
};

// Starts rsyslogd with the rules after its UDP input; waits until it listens.
RsyslogPeer StartRsyslog(const TempDir& dir, const std::string& rules);

}  // namespace hv::test
