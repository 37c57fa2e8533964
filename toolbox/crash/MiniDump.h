#pragma once

#include "platform/crash/exception_record.h"

#include <cstdint>
#include <ctime>
#include <string>

// Process-wide crash handler: turns fatal signals, allocation failures and
// std::terminate into one path that writes a dump file, keeps the dump folder
// bounded, calls one registered callback (the exception report) and optionally
// aborts.
namespace MiniDump {

using ExceptionPointers = qvn::platform::crash::ExceptionPointers;
using ExceptionRecord = qvn::platform::crash::ExceptionRecord;
using MINIDUMP_CALLBACK = void (*)(const ExceptionPointers* pointers, void* arg);

// Asks the user whether to save a dump (mode 1); true for yes.
using PromptHandler = bool (*)(const char* question, const char* caption);
// Shows the outcome of a dump to the user (mode 1).
using MessageHandler = void (*)(const char* text, const char* caption);

constexpr uint32_t kInvalidParameterCode = qvn::platform::crash::kInvalidParameter;
constexpr uint32_t kNewCode = qvn::platform::crash::kOutOfMemory;
constexpr uint32_t kPurecallCode = qvn::platform::crash::kPureCall;

void SetMode(uint32_t nMode);
// The dump folder as a Windows path ("C:\VrkLogs\Quorvane"), stored with a
// trailing "\" and mapped below the data root when the dump is written. Narrow
// text is UTF-8.
void SetPathName(const std::wstring& lpszPathName);
void SetPathName(const std::string& lpszPathName);
void SetMiniDumpType(uint32_t nMiniDumpType);
void SetMiniDumpCallback(MINIDUMP_CALLBACK pMiniDumpCallback, void* lpvArg);
void EnableDrWaston(bool bEnableDrWaston);
void EnableMultipleMiniDump(bool bEnableMultipleMiniDump);
void EnableAbortAfterMiniDump(bool bEnableAbortAfterMiniDump);
void AddHandler(uint32_t nHandlerType);

uint32_t GetMode();
uint32_t GetMiniDumpType();
bool IsDrWastonEnabled();
bool IsMultipleMiniDumpEnabled();
bool IsAbortAfterMiniDumpEnabled();
uint32_t GetMaxMiniDumpCount();
std::wstring GetPathNameW();
std::string GetPathName();

// Writes one dump; pointers may be null. Returns the value for the system:
// 0 lets the system's own fault handling run, 1 ends the process without it.
int CreateMiniDump(const ExceptionPointers* pointers);

// Prepares the dump writer (the unwinder) once.
void LoadDBGHELP();

// Deletes the oldest of this program's dumps in folder (matching
// "<stem>_*.dmp") until fewer than nMax remain; the file named keep (a name
// in the folder, or null) stays. The current folder (empty folder) is never
// pruned. Async-signal-safe.
void RemoveOldestMiniDump(const char* folder, const char* stem, uint32_t nMax, const char* keep = nullptr);
void RemoveOldestMiniDump(const std::string& folder, const std::string& stem, uint32_t nMax);

bool IsInvalidParameterException(uint32_t code);
bool IsNewException(uint32_t code);
bool IsPurecallException(uint32_t code);

// The run-time filters. Each reports itself and raises its exception code,
// which ends in CreateMiniDump and then the end of the process.
[[noreturn]] void InvalidParameterFilter(const wchar_t* lpszExpression, const wchar_t* lpszFunction,
                                         const wchar_t* lpszFile, unsigned int nLine, uintptr_t pReserved);
void NewFilter();
[[noreturn]] void PurecallFilter();
[[noreturn]] void TerminateFilter();

// The user interaction of mode 1 (a terminal prompt and stderr by default).
void SetPromptHandler(PromptHandler handler);
void SetMessageHandler(MessageHandler handler);

// The dump file name for a stem and a local time, "<path><stem>_YYYY_MM_DD_hh_mm_ss_mmm.dmp".
std::string BuildDumpFileName(const std::string& pathName, const std::string& stem, int year,
                              int month, int day, int hour, int minute, int second, int millisecond);

// The offsets of local time from UTC for about four years from a start,
// worked out ahead, so that a crash names its dump in local time without the
// time-zone code (which locks and allocates). Two changes within a day count
// as the later one.
class LocalOffsets {
 public:
  void Compute(std::time_t start);
  // Seconds east of UTC at t (async-signal-safe); past the range the last
  // offset known.
  long At(std::time_t t) const;

 private:
  struct Change {
    std::time_t from;
    long offset;
  };
  static constexpr int kMaxChanges = 24;
  Change m_changes[kMaxChanges] = {};
  int m_count = 0;
};

}  // namespace MiniDump
