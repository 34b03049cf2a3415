// Local calendar date and time, the time type of messages and logged lines.
//
// A received message needs the time several times; four caches keep what
// was read, each for as long as said here:
// - the held clock reading of a receive batch (ClockHold, in
//   platform/datetime.cpp): NowLocal and NowUnixSeconds answer with one
//   reading while the batch is handled;
// - the broken-down second (NowLocal, in platform/datetime.cpp): the fields
//   of the last second asked for;
// - the stamp reading (TryDecodeTimestamp, in syslog/IdSysLogMessage.cpp):
//   the reading of the last RFC 3164 time stamp, for the next message with the
//   same stamp within the same second;
// - the current time text of logged lines (the traditional line format,
//   daemon/formats/traditional_format.cpp): "Mmm dd hh:nn:ss", formatted
//   again when the second changes.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>

namespace hv {

// A local date-time broken into its fields. The zero value (year 0) is the
// "never set" time: its year never equals the current one.
struct DateTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
  int msec = 0;    // 0..999

  bool IsZero() const { return year == 0 && month == 0 && day == 0; }
  auto operator<=>(const DateTime&) const = default;
};

// The current local date and time, of the program's clock.
DateTime NowLocal();
// Seconds since the Unix epoch, of the program's clock.
std::int64_t NowUnixSeconds();

// Holds the program's clock at one reading while it lives: NowLocal and
// NowUnixSeconds of this thread give the time at which it was made (a hold
// made inside another keeps the outer one's reading). The messages of one
// receive batch were taken off the socket at one moment, and reading the
// clock once for all of them, not twice for each, is a measurable share of
// what a message costs.
class ClockHold {
 public:
  ClockHold();
  ~ClockHold();
  ClockHold(const ClockHold&) = delete;
  ClockHold& operator=(const ClockHold&) = delete;
};

// TEST HOOK, off by default: from now on the program's clock reads the given
// source (milliseconds since the Unix epoch) instead of the system clock; an
// empty function gives the system clock back. Set it while no other thread
// asks for the time.
void SetClockForTesting(std::function<std::int64_t()> unix_milliseconds);

// The English three-letter month names, January first: RFC 3164 time stamps
// and the logged lines' time text use them whatever the system's language,
// and the message reader knows months by them.
inline constexpr std::array<const char*, 12> kEnglishMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days in a month of a year of the Gregorian calendar; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// Days since 1970-01-01 of a date of the Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day);

// Milliseconds since the Unix epoch, of the program's clock (held as
// NowUnixSeconds is).
std::int64_t NowUnixMilliseconds();

// Minutes east of UTC of the local zone at a Unix second ("+01:00" is 60).
int LocalOffsetMinutes(std::int64_t unix_seconds);

// Whole seconds since the Unix epoch for a local date-time (the system's
// time zone rules apply), and back.
std::int64_t LocalToUnixSeconds(const DateTime& t);
DateTime UnixSecondsToLocal(std::int64_t seconds);

}  // namespace hv
