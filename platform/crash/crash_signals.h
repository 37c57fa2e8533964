#pragma once

#include "platform/crash/exception_record.h"

#include <signal.h>

namespace qvn::platform::crash {

// Called on the crashing thread, on the alternate signal stack, for a fatal
// signal. Returns the value for the system: 0 lets the system's own fault
// handling run (a core file where the limits allow it), anything else ends the
// process quietly.
using FatalHandler = int (*)(const ExceptionPointers* pointers);

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and SIGABRT.
// The first call wins; later calls only give the calling thread its alternate
// stack. Returns false when the handlers could not be installed.
bool InstallFatalSignalHandlers(FatalHandler handler);

// Gives the calling thread an alternate signal stack, so a stack overflow
// still reaches the handler. Threads other than the installing one call it.
void EnsureAlternateStack();

// Ends the process after a crash without returning: the system's handling
// (core file) when allowSystemHandling, else a quiet end by the signal.
[[noreturn]] void EndProcessAfterCrash(int signal, bool allowSystemHandling);

// Turns a signal and its details into the exception record reports read.
void FillRecordFromSignal(int signal, const siginfo_t* info, const ucontext_t* context,
                          ExceptionRecord* record);

}  // namespace qvn::platform::crash
