#pragma once

// The one question the Avid writers and the NLE export ask of VC-3 (DNxHD)
// streams: whether a stream belongs to the higher-rate family.

#include <cstdint>

namespace qvn::avid {

// Higher rate: above 145 Mbit/s. RATE below 1000 counts megabits per second,
// below 1000000 kilobits per second, else bits per second.
bool IsDnxhdHigherRate(std::int64_t rate);

}  // namespace qvn::avid
