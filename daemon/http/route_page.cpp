// "/", "/view.js", "/view.css" and "/favicon.svg": the page, under the page's policy.
#include "daemon/http/http_assets.h"
#include "daemon/http/http_reply.h"
#include "daemon/http/http_routes.h"

namespace hv {

std::string PageRoute(THVSyslogDaemon&, const HttpRequest& request) {
  const HttpAsset* asset = FindHttpAsset(request.path);
  if (asset == nullptr) return HttpErrorReply(404);
  return HttpReply(200, asset->content_type, asset->body, {}, kPagePolicy);
}

}  // namespace hv
