/*
 * Writes CSV lines in order and queues those that fail. Write and a retry thread, started at the
 * first failure, both empty the queue from its front under m_mutex.
 */
#include "qvn_lib/core/StatusCsvWriter.h"

#include <log4cxx/logger.h>

#include "toolbox/log/Loggers.h"
#include "toolbox/log/WriteGuard.h"

namespace qvn {

using VrkTbx::Log::CsvLog;

bool WriteCsvLogLine(const std::string& line) {
  VrkTbx::Log::CKeptLines keep;
  // The failure count is this thread's own, so failed lines of other threads do not make this one
  // look lost.
  const uint64_t before = VrkTbx::Log::ThreadFailedLines();
  LOG4CXX_INFO(CsvLog(), line);
  return VrkTbx::Log::ThreadFailedLines() == before;
}

CStatusCsvWriter::CStatusCsvWriter() : CStatusCsvWriter(Options{}) {}

CStatusCsvWriter::CStatusCsvWriter(Options options) : m_options(std::move(options)) {
  if (!m_options.write) m_options.write = WriteCsvLogLine;
}

CStatusCsvWriter::~CStatusCsvWriter() {
  // Joined before the mutex is taken: Retry needs it to wake up and end, so holding it here would
  // deadlock.
  if (m_retry.joinable()) {
    m_retry.request_stop();
    m_retry.join();
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!FlushLocked())
    LOG4CXX_ERROR(VrkTbx::Log::JobListLog(),
                  m_kept.size() << " status CSV lines could not be written and are lost");
}

bool CStatusCsvWriter::WriteOne(const std::string& text) {
  try {
    return m_options.write(text);
  } catch (...) {
    return false;
  }
}

bool CStatusCsvWriter::FlushLocked() {
  while (!m_kept.empty()) {
    if (!WriteOne(m_kept.front().text)) return false;
    // Removed only after its write succeeded.
    m_kept.pop_front();
  }
  return true;
}

void CStatusCsvWriter::Write(int32_t jobId, const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The new line is tried only once the queue is empty, so it cannot overtake older ones.
  if (FlushLocked() && WriteOne(line)) return;
  m_kept.push_back({jobId, line});
  // Size 1 marks the start of a backlog, so later failures do not repeat the warning.
  if (m_kept.size() == 1)
    LOG4CXX_WARN(VrkTbx::Log::JobListLog(),
                 "The status CSV line of job " << jobId << " could not be written: it is kept until it can be");
  while (m_kept.size() > m_options.maxKept) {
    LOG4CXX_ERROR(VrkTbx::Log::JobListLog(), "Too many status CSV lines could not be written: the line of job "
                                                 << m_kept.front().jobId << " is dropped");
    m_kept.pop_front();
  }
  if (!m_retry.joinable())
    m_retry = platform::Thread(platform::Thread::Options{"qvn-csv-retry"},
                               [this](std::stop_token stop) { Retry(stop); });
}

void CStatusCsvWriter::Retry(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!stop.stop_requested()) {
    // The predicate is always false: only the period or a stop request ends the wait, which
    // releases the mutex meanwhile.
    m_wake.wait_for(lock, stop, m_options.retryPeriod, [] { return false; });
    if (stop.stop_requested()) return;
    if (!m_kept.empty() && FlushLocked())
      LOG4CXX_INFO(VrkTbx::Log::JobListLog(), "The kept status CSV lines are written");
  }
}

std::size_t CStatusCsvWriter::Kept() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_kept.size();
}

}  // namespace qvn
