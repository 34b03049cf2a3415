// A forwarding rule's destination and its resolution state.
#include "daemon/forward_target.h"

namespace hv {

// Decides when the target's host needs a new look-up and queues datagrams while no address is
// known. Each ResolutionStarted must be followed by Resolved, even after a failed look-up, since
// ResolutionDue stays false in between.
bool ForwardTarget::ResolutionDue(Clock::time_point now) const {
  if (resolving_) return false;
  return !resolved_once_ || send_failed_ || now - resolved_at_ >= kRefresh;
}

void ForwardTarget::Resolved(const std::string& address, Clock::time_point now) {
  resolving_ = false;
  resolved_once_ = true;
  send_failed_ = false;
  resolved_at_ = now;
  if (!address.empty()) address_ = address;
}

void ForwardTarget::Hold(std::string datagram) {
  if (held_.size() >= kMaxHeld) {
    held_.pop_front();
    ++dropped_;
  }
  held_.push_back(std::move(datagram));
}

std::deque<std::string> ForwardTarget::TakeHeld() {
  std::deque<std::string> held = std::move(held_);
  // A moved-from deque has unspecified contents; clearing it makes the queue surely empty.
  held_.clear();
  return held;
}

std::uint64_t ForwardTarget::TakeDropped() {
  std::uint64_t dropped = dropped_;
  dropped_ = 0;
  return dropped;
}

}  // namespace hv
