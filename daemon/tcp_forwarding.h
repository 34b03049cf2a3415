// Forwarding over TCP ("@@host:port" rules) and inside TLS ("@@tls://host:port",
// RFC 5425): one connection per target, messages framed by octet counting
// (RFC 6587 3.4.1), held in a bounded queue while the target is down and
// sent in order when it is back.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "daemon/tcp_forward_reports.h"
#include "platform/event_loop.h"
#include "platform/tcp_sender.h"

namespace hv {

class THVSyslogDaemon;

// True for the action of a TCP forwarding rule ("@@...", TLS ones too).
bool IsTcpForwardAction(std::string_view action);
// True for a TLS forwarding rule ("@@tls://...").
bool IsTlsForwardAction(std::string_view action);
// Host and port of "@@host:port", "@@[ADDR]:port" or "@@host" (port 514; a
// port text that is not a number gives 514 too), and of the same after
// "@@tls://" (port 6514). False when no host is named.
bool ParseTcpForwardTarget(std::string_view action, std::string& host, int& port);

class TcpForwarding {
 public:
  TcpForwarding(THVSyslogDaemon& daemon, EventLoop& loop);
  ~TcpForwarding();

  // Queues one message (its wire text) for the rule's target; the first
  // message for a target opens its connection.
  void Forward(std::string_view action, std::string_view wire);

  // Gives the queued messages up to `limit` to reach their targets, running
  // the loop meanwhile; the number still unsent (each target's count is
  // reported as an internal message).
  std::uint64_t Flush(std::chrono::milliseconds limit);

  TcpSender* SenderFor(std::string_view action);
  // Calls visit(target "HOST:PORT" text, messages queued, messages dropped) for
  // every target, for the counters.
  template <class Visit>
  void ForEachTarget(Visit&& visit) const {
    for (const auto& [action, target] : targets_)
      visit(target.sender->Target(), target.sender->Queued(), target.sender->Dropped());
  }

  // The context of the TLS targets' sessions, made when the first TLS rule
  // is read; without it a TLS target gets no sender.
  void UseTls(std::shared_ptr<TlsClientContext> context) { tls_ = std::move(context); }
  bool HasTls() const { return tls_ != nullptr; }

  static constexpr std::size_t kDefaultMaxQueueBytes = 32 << 20;
  // Messages held per target while it is down (for tests; default 100 000),
  // and their bytes (--forward-queue-size): the first bound reached holds.
  std::size_t max_queue = 100000;
  std::size_t max_queue_bytes = kDefaultMaxQueueBytes;
  std::chrono::milliseconds first_retry{500};
  std::chrono::milliseconds longest_retry{30000};
  // How often counts held back by the once-a-minute limit are looked at.
  std::chrono::milliseconds report_check{1000};

 private:
  struct Target {
    std::unique_ptr<TcpSender> sender;
    std::unique_ptr<TcpForwardReports> reports;
  };
  // Logs a report if there is one, and keeps the check timer running while
  // any count waits.
  void Report(const std::optional<std::string>& report);
  void CheckHeldBack();

  THVSyslogDaemon& daemon_;
  EventLoop& loop_;
  TTimer report_timer_;
  std::map<std::string, Target, std::less<>> targets_;  // by action text
  std::string frame_;
  std::shared_ptr<TlsClientContext> tls_;
};

}  // namespace hv
