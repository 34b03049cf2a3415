// /api/stream: the messages as they are routed, as Server-Sent Events
// ("data: {message as in /api/messages}"), with the filters of /api/messages.
#include "daemon/http/http_reply.h"
#include "daemon/http/http_routes.h"
#include "daemon/hvsyslog.h"

namespace hv {

std::string StreamRoute(THVSyslogDaemon& daemon, const HttpRequest& request) {
  ViewFilter filter;
  if (!ParseViewFilter(request.query, filter)) return HttpErrorReply(400);
  return daemon.View()->OpenStream(filter);
}

}  // namespace hv
