#pragma once

#include <cstdint>

// A local wall-clock time (seconds since 1970 read as UTC) as UTC, with the
// local offset at that time in whole hours (positive east of Greenwich), by the
// daylight-saving rules of the current time zone. False when the C library
// cannot break the time down or convert it.
bool LocalTimeToUtc(int64_t tLocal, int64_t& tUtc, int32_t& nOffsetHours);
