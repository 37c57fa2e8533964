#pragma once

#include "platform/crash/exception_record.h"

#include <cstdint>

namespace qvn::platform::crash {

// Loads the unwinder ahead of time so that a backtrace taken from a signal
// handler does not allocate. Returns false when backtraces are unavailable.
bool PrepareBacktraces();

// Writes a dump of our own text format to an open descriptor, with
// async-signal-safe calls only:
//   "QVNDUMP 1", process and thread ids, dump type, the exception record,
//   the registers of the context, a backtrace of the calling thread and the
//   module map of /proc/self/maps.
// Returns true when everything was written.
bool WriteDump(int fd, const ExceptionPointers* pointers, uint32_t dumpType);

}  // namespace qvn::platform::crash
