// /api/stats: the counters as JSON.
#include "daemon/http/http_reply.h"
#include "daemon/http/http_routes.h"
#include "daemon/hvsyslog.h"
#include "daemon/stats/stats_formats.h"

namespace hv {

std::string StatsRoute(THVSyslogDaemon& daemon, const HttpRequest&) {
  return HttpReply(200, "application/json", StatsJson(daemon.CollectStats()));
}

}  // namespace hv
