#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace qvn::platform::crash {

constexpr int kMaxCapturedThreads = 256;
constexpr int kMaxCapturedFrames = 100;

// One thread of a crashed process, as /proc and its own stack show it.
struct ThreadCapture {
  enum Stack : uint8_t { kNotAsked, kTaken, kNoAnswer, kGone };
  pid_t tid = 0;
  char name[17] = {};    // /proc/.../comm
  char state = 0;        // the state letter of /proc/.../stat (R, S, D, T, ...)
  char wchan[64] = {};   // where the kernel has it wait, "0" when running
  bool crashed = false;  // the thread that took the capture
  bool firstExact = false;  // frame 0 is the interrupted instruction, not a return address
  Stack stack = kNotAsked;
  int frameCount = 0;
  uintptr_t frames[kMaxCapturedFrames] = {};  // frame 0 the current instruction, then return addresses
  // Per frame "module!function+0xoffset [file @ Line n]" (or "module!0x<pc>"
  // when no function is known); null before SymbolizeCapture.
  const char* symbols[kMaxCapturedFrames] = {};
};

struct ProcessCapture {
  pid_t pid = 0;
  int threadCount = 0;    // entries of threads used
  int threadsSeen = 0;    // threads listed by /proc (more than kMaxCapturedThreads are not kept)
  int crashedIndex = -1;  // the calling thread's entry
  bool withLines = false;  // the symbolizer named the frames; else only modules
  ThreadCapture threads[kMaxCapturedThreads];
};

// Prepares capture at start-up, outside any signal handler: loads the
// unwinder, installs the handler of the signal that asks a thread for its
// stack and finds the symbolizer program (qvn_symbolizer beside the running
// program, or in ../lib/quorvane from it). Idempotent.
bool PrepareProcessCapture();

// The symbolizer program to start (a path; empty: none). Call before a crash.
void SetSymbolizerProgram(const char* path);

// The real-time signal reserved for stack requests.
int StackRequestSignal();

// Async-signal-safe: records every thread of the process with its name,
// state and wait channel, then its stack: the calling thread's own (from
// FAULTADDRESS on when that shows in it), every other thread's from its
// handler of the stack-request signal, awaited at most a second in all; a
// thread that does not answer keeps its entry without stack. The result lives
// in static storage until the next capture.
ProcessCapture& CaptureProcess(const void* faultAddress);

// Async-signal-safe: names every frame. The symbolizer program, started with
// a bare fork (no fork handlers) and execve and given the module map and the addresses on a pipe,
// gives function, source file and line (at most 20 s); without it each frame
// gets its module from the module map.
void SymbolizeCapture(ProcessCapture& capture);

// The last capture, or null when none was taken.
const ProcessCapture* LastCapture();

// Async-signal-safe writers of a capture:
// "Call stack: <frame>" for each frame of the crashed thread;
bool WriteCallStack(int fd, const ProcessCapture& capture, const char* prefix = "Call stack: ");
// "threads: <n>", then per thread
//   thread <tid> "<name>" state <S> wchan <channel>[ crashed][ no stack: <why>]
// followed by its frames "  #<i> 0x<pc> <frame>".
bool WriteThreads(int fd, const ProcessCapture& capture);

// Reads /proc/self/maps into static storage (async-signal-safe); its text
// and size. Cut at the storage's size.
const char* ReadModuleMap(size_t* size);

}  // namespace qvn::platform::crash
