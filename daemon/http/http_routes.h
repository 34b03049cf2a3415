// The pages of the daemon's HTTP view, one small handler file each. A route
// reads the daemon on the loop's thread and gives the whole reply; none can
// change the daemon.
#pragma once

#include <string>

#include "daemon/http/http_request.h"

namespace hv {

class THVSyslogDaemon;

using HttpRoute = std::string (*)(THVSyslogDaemon& daemon, const HttpRequest& request);

// /metrics: the counters in the Prometheus text format.
std::string MetricsRoute(THVSyslogDaemon& daemon, const HttpRequest& request);
// /api/stats: the counters as JSON.
std::string StatsRoute(THVSyslogDaemon& daemon, const HttpRequest& request);

// The route of a path, or null.
HttpRoute FindHttpRoute(const std::string& path);

}  // namespace hv
