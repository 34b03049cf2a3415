// Local time conversions on POSIX systems, by the C library's time zone rules.
#include <ctime>

#include "platform/datetime.h"

namespace hv {

std::int64_t LocalToUnixSeconds(const DateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;  // let the zone rules decide whether summer time applies
  return static_cast<std::int64_t>(std::mktime(&tm));
}

DateTime UnixSecondsToLocal(std::int64_t seconds) {
  const std::time_t value = static_cast<std::time_t>(seconds);
  std::tm tm{};
  DateTime t;
  if (localtime_r(&value, &tm) == nullptr) return t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second stays in its minute
  return t;
}

}  // namespace hv
