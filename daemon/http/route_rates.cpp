// /api/rates: messages per minute of the busiest hosts over the last hour.
#include "daemon/http/http_reply.h"
#include "daemon/http/http_routes.h"
#include "daemon/formats/json_text.h"
#include "daemon/hvsyslog.h"
#include "platform/datetime.h"

namespace hv {

namespace {

// Asks the view's rates for the busiest hosts as of the current minute and writes each with its
// row of counts as JSON. The minute goes out beside them, so that a reader can place the counts in
// time.
constexpr std::size_t kChartHosts = 10;

}  // namespace

std::string RatesRoute(THVSyslogDaemon& daemon, const HttpRequest&) {
  // The unit HttpView::Take counts in, received_ms / 60000: 125000 ms falls in minute 2.
  const std::int64_t minute = NowUnixMilliseconds() / 60000;
  std::string body = "{\"minute\":" + std::to_string(minute) + ",\"hosts\":[";
  bool first = true;
  for (const HostRates::Row& row : daemon.View()->Rates().Busiest(minute, kChartHosts)) {
    if (!first) body += ',';
    first = false;
    body += "{\"host\":";
    // Host names come from messages, so they are escaped.
    AppendJsonString(body, row.host);
    body += ",\"counts\":[";
    for (std::size_t i = 0; i < row.counts.size(); ++i) {
      if (i != 0) body += ',';
      body += std::to_string(row.counts[i]);
    }
    body += "]}";
  }
  body += "]}";
  return HttpReply(200, "application/json", body);
}

}  // namespace hv
