// The views of the daemon's counters: the HTTP view (--http) and the stats
// message (--stats-interval).
#include "daemon/hvsyslog.h"
#include "daemon/stats/stats_formats.h"
#include "platform/errors.h"

namespace hv {

void THVSyslogDaemon::OpenViews() {
  if (Settings.http) {
    const HttpEndpoint& endpoint = *Settings.http;
    std::string token;
    if (!Settings.http_token_file.empty()) {
      token = ReadHttpToken(Settings.http_token_file);
    } else if (!IsLoopbackAddress(endpoint.address)) {
      throw Exception(std::string("hvsyslogd: ") + (endpoint.tls ? "--https " : "--http ") + endpoint.address +
                      " is not a loopback address: give --http-token FILE so that only holders of the token "
                      "may read the view");
    }
    std::unique_ptr<TlsServerContext> tls;
    if (endpoint.tls) {
      // Server authentication only: the token guards the view, and a
      // browser has no client certificate to give.
      TlsServerSettings settings = Settings.tls;
      settings.peers = TlsPeerRule{};
      settings.ca_file.clear();
      try {
        tls = TlsServerContext::Create(settings);
      } catch (const Exception& e) {
        throw Exception("hvsyslogd: --https: " + std::string(e.what()));
      }
    }
    http_view_ = std::make_unique<HttpView>(*this, loop_, endpoint, std::move(token), Settings.http_history,
                                            std::move(tls));
    http_view_->Server().header_deadline = Settings.http_header_deadline;
    http_view_->Open();
  }
  if (Settings.stats_interval_seconds != 0) {
    stats_timer_.SetInterval(Settings.stats_interval_seconds * 1000);
    stats_timer_.OnTimer = [this] { LogStats(); };
    stats_timer_.SetEnabled(true);
  }
}

void THVSyslogDaemon::LogStats() {
  FlushOutputs();  // the lines held so far come before the stats
  LogInternal(StatsLine(CollectStats()));
  SendPendingReports();
}

}  // namespace hv
