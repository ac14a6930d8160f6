// The status line's paint throttle, on a clock of the test's own.

#include "status_throttle.h"

#include <gtest/gtest.h>

namespace msg2mbx {
namespace {

using namespace std::chrono_literals;
using Due = StatusThrottle::Due;

class StatusThrottleTest : public testing::Test {
 protected:
  // The test's clock starts an hour past the clock's epoch and moves only when a test adds to
  // `now`. The throttle reads it through the lambda each time it needs the time.
  StatusThrottle::Clock::time_point now{1h};
  StatusThrottle throttle{[this] { return now; }};
};

TEST_F(StatusThrottleTest, TheFirstStatusIsPaintedAtOnce) {
  EXPECT_TRUE(throttle.Keep("Exporting a.msg"));
  ASSERT_NE(throttle.Take(), nullptr);
}

TEST_F(StatusThrottleTest, AStatusWithinTheIntervalIsKeptForTheNextPaint) {
  ASSERT_TRUE(throttle.Keep("Exporting a.msg"));
  throttle.Take();
  throttle.Painted();
  // One millisecond short of kInterval after the paint: statuses are only stored, and
  // StillExporting finds nothing due until that last millisecond passes.
  now += StatusThrottle::kInterval - 1ms;
  EXPECT_FALSE(throttle.Keep("Exporting b.msg"));
  EXPECT_FALSE(throttle.Keep("Exporting c.msg"));
  EXPECT_TRUE(throttle.Pending());
  EXPECT_EQ(throttle.StillExporting(), Due::kNothing);
  now += 1ms;
  EXPECT_EQ(throttle.StillExporting(), Due::kStatus);
  EXPECT_TRUE(throttle.Keep("Exporting d.msg"));
  // Whoever paints next takes the latest status, once.
  const std::string* taken = throttle.Take();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, "Exporting d.msg");
  EXPECT_FALSE(throttle.Pending());
  EXPECT_EQ(throttle.Take(), nullptr);
}

TEST_F(StatusThrottleTest, ALongFilePaintsThePendingAreasOncePerInterval) {
  ASSERT_TRUE(throttle.Keep("Exporting big.msg"));
  throttle.Take();
  throttle.Painted();
  EXPECT_EQ(throttle.StillExporting(), Due::kNothing);
  // A whole interval passes with no new status, so only the pending areas are due; Painted then
  // starts the next interval.
  now += StatusThrottle::kInterval;
  EXPECT_EQ(throttle.StillExporting(), Due::kPendingAreas);
  throttle.Painted();
  EXPECT_EQ(throttle.StillExporting(), Due::kNothing);
}

}  // namespace
}  // namespace msg2mbx
