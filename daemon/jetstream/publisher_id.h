// The id that makes every JetStream message of this daemon unique, for the
// stream's duplicate window: "DAEMONID-RUN-SEQ" in the Nats-Msg-Id header.
// DAEMONID is made at random once and kept, with a count of the daemon's
// runs, in the state file "nats-publisher.id"; RUN grows by one at every
// start, so that the sequence, which starts at 1 in every run, never names
// a message of an earlier run. A message sent again keeps its id, so the
// stream stores it once.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

// The folder of the state file: --state-dir when given, else the folder of
// the --pidfile, else none (a new DAEMONID for every run, kept nowhere).
std::string NatsStateFolder(const std::string& state_dir, const std::string& pid_file);

// Reads the state file in `folder`, counts this run in it and gives
// "DAEMONID-RUN-"; with no folder, a fresh id and run 1. Raises Exception
// naming the file when it cannot be written.
std::string LoadPublisherId(const std::string& folder);

// "PREFIX" followed by the sequence number.
std::string MessageId(const std::string& prefix, std::uint64_t sequence);

}  // namespace hv
