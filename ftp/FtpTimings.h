#pragma once

#include <chrono>
#include <cstdint>

// Every wait of the FTP client in one place, so that tests can shorten them.
struct FtpTimings {
  using ms = std::chrono::milliseconds;
  ms controlTimeout{5000};  // control socket send/receive time-outs and its send hand-over wait
  ms connectTimeout{2000};  // control connect
  ms dataTimeout{15000};    // data socket send/receive time-outs; the active-mode accept
  ms dataHandOver{30000};   // hand-over wait of upload data connections
  ms sendThreadStop{5000};  // how long a send thread is given to end
  ms firstEcho{50};         // reachability check: first and second echo waits
  ms secondEcho{250};
  int maxReopens = 8;       // reopens of one read or write call after broken transfers
};

// TIMINGS waiting ANSWER_MS for each answer of the server, on the control and
// the data connection; 0 keeps them.
inline FtpTimings WithAnswerWait(FtpTimings timings, uint32_t answerMs) {
  if (answerMs != 0) timings.controlTimeout = timings.dataTimeout = std::chrono::milliseconds(answerMs);
  return timings;
}
