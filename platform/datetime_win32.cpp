// Local time conversions on Windows, by the system's time zone rules: file
// times count 100 ns steps since 1601-01-01 UTC.
#include "platform/datetime.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace hv {
namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpochInTicks = 116444736000000000;  // 1970-01-01 as a file time

}  // namespace

std::int64_t LocalToUnixSeconds(const DateTime& t) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(t.year);
  local.wMonth = static_cast<WORD>(t.month);
  local.wDay = static_cast<WORD>(t.day);
  local.wHour = static_cast<WORD>(t.hour);
  local.wMinute = static_cast<WORD>(t.minute);
  local.wSecond = static_cast<WORD>(t.second);
  SYSTEMTIME utc{};
  FILETIME file_time{};
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !::SystemTimeToFileTime(&utc, &file_time)) return -1;
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime);
  const std::int64_t since_epoch = ticks - kUnixEpochInTicks;
  // Whole seconds, rounded down also before 1970.
  return since_epoch >= 0 ? since_epoch / kTicksPerSecond : -((-since_epoch + kTicksPerSecond - 1) / kTicksPerSecond);
}

DateTime UnixSecondsToLocal(std::int64_t seconds) {
  DateTime t;
  // Before 1601 there is no file time, and far beyond 30827 no system time.
  if (seconds < -kUnixEpochInTicks / kTicksPerSecond || seconds > 900000000000) return t;
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + kUnixEpochInTicks);
  FILETIME file_time{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&file_time, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return t;
  t.year = local.wYear;
  t.month = local.wMonth;
  t.day = local.wDay;
  t.hour = local.wHour;
  t.minute = local.wMinute;
  t.second = local.wSecond;
  return t;
}

}  // namespace hv
