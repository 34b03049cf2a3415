// One JSON object per line, with fixed keys in a fixed order (the man page
// lists them):
// {"received":"2026-12-17T15:37:54.966000+01:00","time":"...","host":"h",
//  "from":"192.0.2.1","facility":"daemon","facility_code":3,
//  "severity":"info","severity_code":6,"app":"sshd","pid":77,
//  "msgid":"","sd":{},"msg":"text"}
// Valid UTF-8 JSON whatever the sender sent (see json_text.h).
#pragma once

#include <string>

#include "daemon/formats/line_format.h"
#include "daemon/formats/line_parts.h"

namespace hv {

class JsonFormat final : public LineFormat {
 public:
  void AppendLine(std::string& out, const MessageRecord& record) override;

 private:
  Rfc3339Clock clock_;
};

}  // namespace hv
