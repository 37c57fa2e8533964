/*
 * Converts fixed local times to UTC under several TZ settings and checks both the whole-hour
 * offset and the shifted time.
 */
#include "toolbox/datetime/LocalTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "testsupport/testsupport.h"

namespace {

TEST(LocalTimeToUtc, ZoneOffsets) {
  struct Case {
    const char* tz;
    int64_t local;
    int32_t hours;
  } cases[] = {{"Europe/Paris", 1656763200, 2},  // 2022-07-02 12:00, summer time
               {"Europe/Paris", 1640995200, 1},  // 2022-01-01 00:00
               {"Asia/Shanghai", 1656763200, 8},
               {"Asia/Kolkata", 1656763200, 5},  // +5:30 cut to whole hours
               {"America/New_York", 1656763200, -4},
               {"UTC", 1656763200, 0}};
  for (const Case& c : cases) {
    // The C library takes up a changed TZ on tzset. New York's -4 makes UTC 14400 seconds later
    // than local.
    qvn::testsupport::ScopedEnv tz("TZ", std::string(c.tz));
    tzset();
    int64_t utc = 0;
    int32_t hours = -99;
    ASSERT_TRUE(LocalTimeToUtc(c.local, utc, hours)) << c.tz;
    EXPECT_EQ(hours, c.hours) << c.tz;
    EXPECT_EQ(utc, c.local - 3600 * c.hours) << c.tz;
  }
  tzset();
}

}  // namespace
