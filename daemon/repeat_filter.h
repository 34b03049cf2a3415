// The duplicate test's memory beside the previous message (which the daemon
// keeps as PrevSysLogMessage): who sent it, whether it was routed, under
// which host name, whether it still waits for its sender's name, and how
// many repeats of it were dropped since; and the line that counts them.
#pragma once

#include <string>
#include <string_view>

namespace hv {

class RepeatFilter {
 public:
  // A different message from `peer` is now the previous one: not routed
  // (yet), nothing waiting, no repeat counted.
  void Start(const std::string& peer) {
    peer_ = peer;
    routed_ = false;
    waiting_ = false;
  }
  const std::string& Peer() const { return peer_; }

  // The message passed the filters and goes to the rules. Repeats of a
  // message that was not routed are not counted, as it was not logged.
  void SetRouted() { routed_ = true; }
  // The host name the message was (or, while it waits, will be) logged under.
  void SetLoggedHost(const std::string& host) { logged_host_ = host; }
  const std::string& LoggedHost() const { return logged_host_; }
  // The message waits for its sender's name: its count must wait behind it.
  void SetWaiting(bool waiting) { waiting_ = waiting; }
  bool Waiting() const { return waiting_; }

  // Counts a dropped repeat; true for the first of a run (the daemon then
  // starts the timer that routes the count).
  bool Count() { return routed_ && ++count_ == 1; }
  // The repeats counted so far; the count starts anew.
  int TakeCount() {
    const int count = count_;
    count_ = 0;
    return count;
  }

  // "last message repeated N times", after the tag of the repeated message's
  // MSG text when it has one ("sshd[7]: last message repeated N times").
  // Valid until the next call.
  const std::string& RepeatLine(std::string_view repeated_text, int count);

 private:
  std::string peer_;
  bool routed_ = false;
  bool waiting_ = false;
  std::string logged_host_;
  int count_ = 0;
  std::string line_;
};

}  // namespace hv
