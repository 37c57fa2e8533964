#pragma once

#include <ucontext.h>

#include <cstdint>

namespace qvn::platform::crash {

// Exception codes the crash handlers report, with the values Windows programs
// and their reports know.
enum : uint32_t {
  kGuardPage = 0x80000001,
  kDatatypeMisalignment = 0x80000002,
  kBreakpoint = 0x80000003,
  kSingleStep = 0x80000004,
  kAccessViolation = 0xC0000005,
  kInPageError = 0xC0000006,
  kIllegalInstruction = 0xC000001D,
  kArrayBoundsExceeded = 0xC000008C,
  kFltDenormalOperand = 0xC000008D,
  kFltDivideByZero = 0xC000008E,
  kFltInexactResult = 0xC000008F,
  kFltInvalidOperation = 0xC0000090,
  kFltOverflow = 0xC0000091,
  kFltStackCheck = 0xC0000092,
  kFltUnderflow = 0xC0000093,
  kIntDivideByZero = 0xC0000094,
  kIntOverflow = 0xC0000095,
  kPrivilegedInstruction = 0xC0000096,
  kStackOverflow = 0xC00000FD,
  // Raised by our own run-time filters.
  kInvalidParameter = 0xE0000001,
  kOutOfMemory = 0xE0000002,
  kPureCall = 0xE0000003,
  // A signal with no Windows counterpart: 0xE0010000 | signal number.
  kSignalBase = 0xE0010000,
};

constexpr uint32_t kNonContinuable = 1;
constexpr int kMaxInformation = 15;

struct ExceptionRecord {
  uint32_t code = 0;
  uint32_t flags = 0;
  const ExceptionRecord* previous = nullptr;
  const void* address = nullptr;
  uint32_t numberParameters = 0;
  uintptr_t information[kMaxInformation] = {};
  int signal = 0;       // the POSIX signal behind it, 0 for a raised code
  int signalCode = 0;   // si_code
};

struct ExceptionPointers {
  const ExceptionRecord* record = nullptr;
  const ucontext_t* context = nullptr;  // null when no processor context exists
};

}  // namespace qvn::platform::crash
