// The traditional logged line: "Mmm dd hh:nn:ss host text", trimmed of
// blanks and control characters at its end, every control byte escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "daemon/formats/line_format.h"
#include "platform/datetime.h"

namespace hv {

// "Mmm dd hh:nn:ss" of a local date-time, English month names whatever the
// locale; the day is zero-padded ("Jan 05").
std::string LogTimeText(const DateTime& t);

class TraditionalFormat final : public LineFormat {
 public:
  void AppendLine(std::string& out, const MessageRecord& record) override;
  // The time text of a Unix second, made once per second.
  std::string_view TimeText(std::int64_t unix_seconds);

 private:
  std::int64_t time_text_second_ = -1;
  std::string time_text_;
  std::string escape_scratch_;
};

}  // namespace hv
