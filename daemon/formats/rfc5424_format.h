// The whole RFC 5424 line (section 6): "<PRI>1 TIMESTAMP HOSTNAME APP-NAME
// PROCID MSGID STRUCTURED-DATA MSG", "-" for what the message lacks.
#pragma once

#include <string>

#include "daemon/formats/line_format.h"
#include "daemon/formats/line_parts.h"

namespace hv {

class Rfc5424Format final : public LineFormat {
 public:
  // `escape_msg`: control bytes of the MSG written as "#ooo", as the log
  // files want; off for forwarding, which escapes its wire text itself.
  explicit Rfc5424Format(bool escape_msg = true) : escape_msg_(escape_msg) {}
  void AppendLine(std::string& out, const MessageRecord& record) override;

 private:
  bool escape_msg_;
  Rfc3339Clock clock_;
  std::string escape_scratch_;
};

}  // namespace hv
