// The counters written out: the Prometheus text format (/metrics), JSON
// (/api/stats) and the one-line key=value form of the stats message
// (--stats-interval). Each reads one snapshot; none counts anything.
#pragma once

#include <string>

#include "daemon/stats/daemon_stats.h"

namespace hv {

// Prometheus text exposition format 0.0.4: HELP and TYPE lines, label values
// escaped (backslash, double quote, line feed).
std::string PrometheusText(const DaemonStats& stats);
// One JSON object; texts escaped as JSON strings.
std::string StatsJson(const DaemonStats& stats);
// "stats: uptime=S; listener=NAME messages=N ...; rule=N action=KIND
// matched=N ...; ..." on one line, without the senders.
std::string StatsLine(const DaemonStats& stats);

}  // namespace hv
