#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/win32/Thread.h"

namespace qvn {

// Writes the status CSV lines of ended jobs on the logger "quorvane.csv". A
// line the log cannot take (a full disk) is kept in memory, in order, and
// written again once a second until it goes; past the bound the oldest kept
// line is dropped with an error line naming its job. Lines written later
// wait behind the kept ones, so the file keeps the order of the jobs' ends.
class CStatusCsvWriter {
 public:
  struct Options {
    std::size_t maxKept = 1000;
    std::chrono::milliseconds retryPeriod{1000};
    // Writes one line; false when it could not be written. Empty: the
    // logger "quorvane.csv".
    std::function<bool(const std::string&)> write;
  };

  CStatusCsvWriter();
  explicit CStatusCsvWriter(Options options);
  // One last try for what is still kept.
  ~CStatusCsvWriter();
  CStatusCsvWriter(const CStatusCsvWriter&) = delete;
  CStatusCsvWriter& operator=(const CStatusCsvWriter&) = delete;

  void Write(int32_t jobId, const std::string& line);
  std::size_t Kept() const;

 private:
  struct Line {
    int32_t jobId;
    std::string text;
  };
  // Under m_mutex: writes kept lines, oldest first, up to the first failure.
  bool FlushLocked();
  bool WriteOne(const std::string& text);
  void Retry(std::stop_token stop);

  Options m_options;
  mutable std::mutex m_mutex;
  std::condition_variable_any m_wake;
  std::deque<Line> m_kept;
  platform::Thread m_retry;
};

// Writes LINE on "quorvane.csv"; false when an appender could not write it.
bool WriteCsvLogLine(const std::string& line);

}  // namespace qvn
