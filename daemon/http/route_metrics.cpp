// /metrics: the counters for Prometheus.
#include "daemon/http/http_reply.h"
#include "daemon/http/http_routes.h"
#include "daemon/hvsyslog.h"
#include "daemon/stats/stats_formats.h"

namespace hv {

// Calls CollectStats on each request and replies with the result as Prometheus text; the request
// itself is not read.
std::string MetricsRoute(THVSyslogDaemon& daemon, const HttpRequest&) {
  return HttpReply(200, "text/plain; version=0.0.4; charset=utf-8", PrometheusText(daemon.CollectStats()));
}

}  // namespace hv
