// The page's files (daemon/http/assets), built into the program: the build
// writes their bytes into a generated source, so the page needs nothing
// beyond the daemon.
#pragma once

#include <string_view>

namespace hv {

struct HttpAsset {
  std::string_view path;  // "/", "/view.js", ...
  std::string_view content_type;
  std::string_view body;
};

// The asset served at `path`, or null.
const HttpAsset* FindHttpAsset(std::string_view path);

}  // namespace hv
