// The destination of a forwarding rule: host and port, with the address the
// host last resolved to. Names are resolved off the event loop (when the
// rules are loaded, every minute, and after a failed send); sends use the
// last good address. While no address is known yet, the datagrams wait here
// in a bounded queue whose oldest entry leaves first, counted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace hv {

// A forward whose target has no address: the message waits (nothing lost
// yet), and the rule counts as failing until the name resolves.
class ETargetUnresolved : public Exception {
  using Exception::Exception;
};

class ForwardTarget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kRefresh{60};
  static constexpr std::size_t kMaxHeld = 10000;

  ForwardTarget(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

  const std::string& Host() const { return host_; }
  std::uint16_t Port() const { return port_; }
  // The address the host last resolved to; empty while none is known.
  const std::string& Address() const { return address_; }

  // True when a resolution is due: none is running, and none ever finished,
  // or the last is kRefresh old, or a send failed since.
  bool ResolutionDue(Clock::time_point now) const;
  void ResolutionStarted() { resolving_ = true; }
  // The answer: the address, or empty when the name did not resolve (the
  // last good address stays in use).
  void Resolved(const std::string& address, Clock::time_point now);
  // The next send attempt asks the name again first.
  void SendFailed() { send_failed_ = true; }

  // Keeps a datagram until an address is known; the oldest leaves when full.
  void Hold(std::string datagram);
  std::deque<std::string> TakeHeld();
  std::size_t HeldCount() const { return held_.size(); }
  // True once a resolution finished without ever giving an address.
  bool Unresolvable() const { return resolved_once_ && address_.empty(); }
  // Datagrams dropped from the full queue since the last call.
  std::uint64_t TakeDropped();

  // Whether sends stop because the address and port are the daemon's own
  // (set by the daemon after every resolution).
  bool PointsAtSelf() const { return points_at_self_; }
  void SetPointsAtSelf(bool value) { points_at_self_ = value; }

  // The rules that send here, as written, for warnings that name them.
  std::vector<std::string> RuleTexts;

 private:
  std::string host_;
  std::uint16_t port_;
  std::string address_;
  bool resolving_ = false;
  bool resolved_once_ = false;
  bool send_failed_ = false;
  bool points_at_self_ = false;
  Clock::time_point resolved_at_{};
  std::deque<std::string> held_;
  std::uint64_t dropped_ = 0;
};

}  // namespace hv
