#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "support/fixed_clock.h"

namespace hv {
namespace {

const DateTime kFirst{2026, 12, 31, 23, 59, 59, 900};
const DateTime kSecond{2027, 1, 1, 0, 0, 0, 100};

TEST(ClockHold, KeepsTheReadingOfItsStartUntilTheOutermostHoldEnds) {
  test::FixedClock clock(kFirst);
  const std::int64_t first_seconds = NowUnixSeconds();
  {
    ClockHold outer;
    clock.Set(kSecond);  // the clock moves on, across a year's end
    EXPECT_EQ(NowLocal(), kFirst);
    {
      ClockHold inner;  // made later, still the outer one's reading
      EXPECT_EQ(NowLocal(), kFirst);
    }
    EXPECT_EQ(NowLocal(), kFirst);
    EXPECT_EQ(NowUnixSeconds(), first_seconds);
  }
  EXPECT_EQ(NowLocal(), kSecond);
  EXPECT_EQ(NowUnixSeconds(), first_seconds + 1);
}

}  // namespace
}  // namespace hv
