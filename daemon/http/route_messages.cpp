// /api/messages: the newest messages of the history that match the filters.
#include <algorithm>

#include "daemon/http/http_reply.h"
#include "daemon/http/http_routes.h"
#include "daemon/http/view_message.h"
#include "daemon/hvsyslog.h"

namespace hv {

namespace {

// Turns the query into a filter, takes the newest matches from the view's history and writes them,
// oldest first, as one JSON object. A query that does not parse gets a 400 before the history is
// read.
constexpr std::size_t kDefaultLimit = 1000;
constexpr std::size_t kMaxLimit = 10000;

}  // namespace

std::string MessagesRoute(THVSyslogDaemon& daemon, const HttpRequest& request) {
  ViewFilter filter;
  if (!ParseViewFilter(request.query, filter)) return HttpErrorReply(400);
  // No limit in the query leaves 0, which becomes 1000; 50000 is cut to 10000.
  const std::size_t limit = std::min(filter.limit == 0 ? kDefaultLimit : filter.limit, kMaxLimit);
  std::string body = "{\"messages\":[";
  bool first = true;
  // The pointers lead into the ring's slots, which a later Add may fill again, so the body is
  // written out here.
  for (const ViewMessage* message : daemon.View()->History().Latest(filter, limit)) {
    if (!first) body += ',';
    first = false;
    AppendViewMessageJson(body, *message);
  }
  body += "]}";
  return HttpReply(200, "application/json", body);
}

}  // namespace hv
