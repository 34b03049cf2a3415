// Calendar arithmetic and the current local time; the conversions between
// local time and Unix seconds live in the per-platform file.
#include "platform/datetime.h"

#include <chrono>
#include <utility>

namespace hv {

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

// Howard Hinnant's days_from_civil.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

int LocalOffsetMinutes(std::int64_t unix_seconds) {
  // The local fields read as if they were UTC, less the instant itself.
  const DateTime t = UnixSecondsToLocal(unix_seconds);
  const std::int64_t as_utc = DaysFromCivil(t.year, t.month, t.day) * 86400 + std::int64_t{t.hour} * 3600 +
                              std::int64_t{t.minute} * 60 + t.second;
  return static_cast<int>((as_utc - unix_seconds) / 60);
}

namespace {

std::function<std::int64_t()>& TestClock() {
  static std::function<std::int64_t()> clock;
  return clock;
}

std::int64_t ReadClock() {
  if (const auto& clock = TestClock()) return clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

thread_local int clock_holds = 0;
thread_local std::int64_t held_reading = 0;

}  // namespace

std::int64_t NowUnixMilliseconds() { return clock_holds > 0 ? held_reading : ReadClock(); }

ClockHold::ClockHold() {
  if (clock_holds == 0) held_reading = ReadClock();
  ++clock_holds;
}

ClockHold::~ClockHold() { --clock_holds; }

void SetClockForTesting(std::function<std::int64_t()> unix_milliseconds) { TestClock() = std::move(unix_milliseconds); }

std::int64_t NowUnixSeconds() {
  const std::int64_t now = NowUnixMilliseconds();
  return now >= 0 || now % 1000 == 0 ? now / 1000 : now / 1000 - 1;
}

DateTime NowLocal() {
  const std::int64_t now = NowUnixMilliseconds();
  std::int64_t seconds = now / 1000;
  int msec = static_cast<int>(now % 1000);
  if (msec < 0) {
    msec += 1000;
    --seconds;
  }
  // The daemon asks for the time for every datagram; breaking the same
  // second down into fields again would be wasted work.
  thread_local std::int64_t cached_second = -1;
  thread_local DateTime cached;
  if (seconds != cached_second) {
    cached = UnixSecondsToLocal(seconds);
    cached_second = seconds;
  }
  DateTime result = cached;
  result.msec = msec;
  return result;
}

}  // namespace hv
