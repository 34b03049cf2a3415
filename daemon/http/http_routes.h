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

// /api/messages: the history's newest messages that match, as JSON.
std::string MessagesRoute(THVSyslogDaemon& daemon, const HttpRequest& request);
// /api/stream: the messages as they come, as Server-Sent Events.
std::string StreamRoute(THVSyslogDaemon& daemon, const HttpRequest& request);
// /api/rates: per-host messages per minute over the last hour.
std::string RatesRoute(THVSyslogDaemon& daemon, const HttpRequest& request);
// "/" and the page's script and style, built into the program.
std::string PageRoute(THVSyslogDaemon& daemon, const HttpRequest& request);

// The route of a path, or null.
HttpRoute FindHttpRoute(const std::string& path);

}  // namespace hv
