// The line of rsyslog's default file format on Debian:
// "2026-12-17T15:37:54.966703+00:00 host app[pid]: msg", escaped as the
// traditional line is.
#pragma once

#include <string>

#include "daemon/formats/line_format.h"
#include "daemon/formats/line_parts.h"

namespace hv {

class Rfc3339Format final : public LineFormat {
 public:
  void AppendLine(std::string& out, const MessageRecord& record) override;

 private:
  Rfc3339Clock clock_;
  std::string escape_scratch_;
};

}  // namespace hv
