/*
 * Shared helpers for the tests: they capture a logger's lines, queue update posts, and build a job
 * list host and jobs with fixed values. The capture and the queue each guard their data with a
 * mutex, because the code under test may log or post from other threads while the test reads. The
 * host's fixed clock, name and serial number keep expected texts the same from run to run.
 */
#pragma once

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qvn_lib/core/JobList.h"

namespace joblist_test {

// The lines one logger writes while the capture lives.
class LineCapture {
 public:
  // Sets the logger to info, which drops debug lines; a test that wants them must lower the level
  // after building the capture.
  explicit LineCapture(const std::string& logger)
      : m_logger(log4cxx::Logger::getLogger(logger)), m_app(std::make_shared<Appender>()) {
    m_logger->addAppender(m_app);
    m_logger->setLevel(log4cxx::Level::getInfo());
  }
  ~LineCapture() { m_logger->removeAppender(m_app); }
  LineCapture(const LineCapture&) = delete;
  LineCapture& operator=(const LineCapture&) = delete;
  // Returns a copy taken under the lock, so the caller can go through it while other threads keep
  // logging.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_app->mutex);
    return m_app->lines;
  }

 private:
  struct Appender : log4cxx::AppenderSkeleton {
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      // Runs on whichever thread logs, hence the lock shared with Lines().
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(e->getMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  log4cxx::LoggerPtr m_logger;
  std::shared_ptr<Appender> m_app;
};

// The window's message queue: posts from any thread, drained on the
// test's thread as the GUI thread would.
class UpdateQueue {
 public:
  void Post(int32_t id, uint32_t mask) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.emplace_back(id, mask);
  }
  // Takes the oldest post first. On an empty queue it returns false at once and leaves the output
  // untouched, so a loop on it drains the queue without blocking.
  bool Pop(std::pair<int32_t, uint32_t>& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_queue.empty()) return false;
    out = m_queue.front();
    m_queue.pop_front();
    return true;
  }

 private:
  std::mutex m_mutex;
  std::deque<std::pair<int32_t, uint32_t>> m_queue;
};

// The two pointers are kept and read at each call, so a test can change the limit or the mode
// midway; both variables must outlive the host and its copies.
inline qvn::JobListHost TestHost(int* maxListJobs, bool* testMode) {
  qvn::JobListHost host;
  host.now = [] { return int64_t{1700000000}; };
  host.hostName = [] { return std::string("node-a"); };
  host.serialNumber = [] { return 120u; };
  host.modeSuffix = [] { return std::string(" [TEST] "); };
  host.testMode = [testMode] { return *testMode; };
  host.autoUpdate = [] { return true; };
  host.maxListJobs = [maxListJobs] { return *maxListJobs; };
  return host;
}

// Each destination text serves as both path and target path; fields not set here keep their
// defaults.
inline qvn::JobInfo MakeJob(int32_t id, int32_t type, std::string source, std::vector<std::string> dests = {}) {
  qvn::JobInfo job;
  job.id = id;
  job.type = QvnJobTypeOf(type);
  job.sourcePath = std::move(source);
  for (auto& d : dests) {
    qvn::JobDestinationInfo dest;
    dest.path = d;
    dest.targetPath = d;
    job.destinations.push_back(dest);
  }
  return job;
}

}  // namespace joblist_test
