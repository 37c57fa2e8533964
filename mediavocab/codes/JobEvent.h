#pragma once

#include <cstdint>
#include <ostream>

// The progress events of a job, as its processor, the server client and the
// handler send them to the job's observers and initiator, by the numbers the
// job list has always shown them by. The value sent with an event is given
// beside it.
enum class JobEvent : int32_t {
  kServerBusy = 24,      // the video server is busy; the value counts the waits
  kServerIpFailed = 26,  // the server's address did not answer; the value counts the retries
  kConnected = 27,
  kProcessing = 99,      // the processor's thread began
  kStarting = 100,
  kProgress = 101,       // the value: a position in fields, or 0 (the percent tells)
  kFinalizing = 102,     // the processing ended
  kScheduled = 104,      // queued
  kWaitingForChildren = 300,
  kParsingEdl = 302,
  kGeneratingEdl = 303,
  kStartingChildren = 304,
};

// A job event from outside: kept as it is, known or not. Logs print the number.
constexpr JobEvent JobEventOf(int32_t code) { return static_cast<JobEvent>(code); }
constexpr int32_t Code(JobEvent event) { return static_cast<int32_t>(event); }
inline std::ostream& operator<<(std::ostream& os, JobEvent event) { return os << Code(event); }
