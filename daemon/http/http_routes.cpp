// The table of the HTTP view's paths; a new page adds a handler file and a row.
#include "daemon/http/http_routes.h"

#include <string_view>

namespace hv {

HttpRoute FindHttpRoute(const std::string& path) {
  struct Row {
    std::string_view path;
    HttpRoute route;
  };
  static constexpr Row kRoutes[] = {
      {"/metrics", MetricsRoute},
      {"/api/stats", StatsRoute},
      {"/api/messages", MessagesRoute},
      {"/api/stream", StreamRoute},
      {"/api/rates", RatesRoute},
      {"/", PageRoute},
      {"/view.js", PageRoute},
      {"/view.css", PageRoute},
      {"/favicon.svg", PageRoute},
  };
  for (const Row& row : kRoutes)
    if (row.path == path) return row.route;
  return nullptr;
}

}  // namespace hv
