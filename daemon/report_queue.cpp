// Sending the queued reports of failed actions.
#include "daemon/report_queue.h"

#include <exception>

#include "platform/console.h"

namespace hv {

void ReportQueue::SendAll(const std::function<void(std::string_view)>& log) {
  // While sending_ is true Due() is false, so messages routed by log do not make the queue look
  // due again.
  sending_ = true;
  while (!pending_.empty()) {
    // Taken off the queue before log runs, as log may queue more.
    Report report = std::move(pending_.front());
    pending_.pop_front();
    reported_rule_ = report.rule;
    failed_while_reporting_ = false;
    log(report.text);
    reported_rule_ = nullptr;
    if (failed_while_reporting_) {
      try {
        ConsoleWriteStdOut(report.text + "\r\n");
      } catch (const std::exception&) {
      }
    }
  }
  sending_ = false;
}

}  // namespace hv
