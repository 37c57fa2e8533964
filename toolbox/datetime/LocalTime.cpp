/*
 * Breaks the wall-clock value into calendar fields with gmtime_r, then lets mktime read the same
 * fields as local time, which fills in tm_gmtoff.
 */
#include "toolbox/datetime/LocalTime.h"

#include <ctime>

bool LocalTimeToUtc(int64_t tLocal, int64_t& tUtc, int32_t& nOffsetHours) {
  const std::time_t t = static_cast<std::time_t>(tLocal);
  std::tm parts{};
  if (gmtime_r(&t, &parts) == nullptr) return false;
  // A negative tm_isdst leaves it to mktime whether daylight saving applies.
  parts.tm_isdst = -1;
  // -1 is also the answer for 1969-12-31 23:59:59, a valid time.
  if (mktime(&parts) == static_cast<std::time_t>(-1) && parts.tm_year != 69) return false;
  nOffsetHours = static_cast<int32_t>(parts.tm_gmtoff / 3600);
  tUtc = tLocal - static_cast<int64_t>(nOffsetHours) * 3600;
  return true;
}
