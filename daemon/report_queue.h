// Reports of failed (and recovered) actions and of debug.log, queued while
// a message is routed and sent afterwards as the daemon's own messages, so
// that a report never interrupts a walk over the rules.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace hv {

class TSyslogConf;

class ReportQueue {
 public:
  // `rule`: the rule the report is about (it does not get the report), or
  // null for a report every rule may take.
  void Queue(TSyslogConf* rule, std::string text) { pending_.push_back(Report{rule, std::move(text)}); }

  // Reports wait and none is going out. Asked twice for every message: the
  // usual case, nothing queued, is decided here without a call.
  bool Due() const { return !sending_ && !pending_.empty(); }

  // The rule whose report goes out now: it must not take its own report,
  // which would fail the same way and count as one more lost message.
  const TSyslogConf* Reported() const { return reported_rule_; }

  // An action failed. Failures met while a report goes out are only
  // counted by the rules' health (at most one report per rule and minute,
  // so sending ends); the report itself then also goes to standard output.
  void NoteFailure() {
    if (sending_) failed_while_reporting_ = true;
  }

  // Sends every queued report through `log`, oldest first, including those
  // queued meanwhile. A report whose output failed is written to standard
  // output as well, the last place where it can still be seen.
  void SendAll(const std::function<void(std::string_view)>& log);

 private:
  struct Report {
    TSyslogConf* rule;
    std::string text;
  };
  std::deque<Report> pending_;
  bool sending_ = false;
  const TSyslogConf* reported_rule_ = nullptr;
  bool failed_while_reporting_ = false;
};

}  // namespace hv
