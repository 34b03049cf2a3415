// The logged line's time text: "Mmm dd hh:nn:ss" with English month names,
// whatever the locale.
#pragma once

#include <array>
#include <string>

#include "platform/datetime.h"

namespace hv {

extern const std::array<const char*, 12> MonthNames;

// "Mmm dd hh:nn:ss" of a local date-time; the day is zero-padded ("Jan 05").
std::string LogTimeText(const DateTime& t);

}  // namespace hv
