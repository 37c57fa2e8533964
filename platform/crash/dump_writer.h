#pragma once

#include "platform/crash/exception_record.h"

#include <cstdint>

namespace qvn::platform::crash {

// Prepares process capture ahead of time (the unwinder, the stack-request
// signal, the symbolizer; see process_capture.h). Returns false when
// backtraces are unavailable.
bool PrepareBacktraces();

// Writes a dump of our own text format to an open descriptor, with
// async-signal-safe calls only:
//   "QVNDUMP 1", process and thread ids, dump type, the exception record,
//   the registers of the context, the calling thread's stack ("backtrace:"),
//   every thread of the process with name, state, wait channel and stack
//   ("threads:"), each frame named with function, source file and line where
//   the symbolizer can, and the module map of /proc/self/maps.
// Returns true when everything was written.
bool WriteDump(int fd, const ExceptionPointers* pointers, uint32_t dumpType);

}  // namespace qvn::platform::crash
