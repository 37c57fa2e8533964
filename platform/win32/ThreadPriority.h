#pragma once

#include <cstdint>

namespace qvn::platform {

// Applies a Windows thread priority to a thread by kernel id, as its nice
// value: idle (-15) 19, lowest (-2) 10, below normal (-1) 5, normal 0, above
// normal (1) -5, highest (2) -10, time-critical (15) -20; values in between
// take the nearest lower step. Raising needs the privilege to. false when the
// system refuses or the id is 0.
bool SetThreadPriority(uint32_t kernelThreadId, int windowsPriority);

// The nice value of a thread, for checks; 0 when it cannot be read.
int GetThreadNice(uint32_t kernelThreadId);

}  // namespace qvn::platform
