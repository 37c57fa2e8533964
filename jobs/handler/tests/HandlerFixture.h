#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"

namespace handler_test {

// Polls until the condition holds; false after a generous limit.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Records what the handler tells the main window.
class RecordingObserver : public QvnJobHelpers::IJobNotif {
 public:
  int OnNewJob(QUORVANE_JOB*) override { return refuse; }
  void OnJobStatus(QUORVANE_JOB* job, JobEvent code, int32_t) override {
    std::lock_guard l(m_mutex);
    events.push_back({job->jobId, Code(code)});
  }
  void OnJobFinished(QUORVANE_JOB* job) override {
    {
      std::lock_guard l(m_mutex);
      finished.push_back(job->jobId);
    }
    if (throwOnFinished) throw std::runtime_error("observer failed");
  }
  void OnJobRemoved(QUORVANE_JOB* job) override {
    std::lock_guard l(m_mutex);
    removed.push_back(job->jobId);
  }
  void OnJobReporterChanged() override { ++reporterChanges; }

  int CountEvent(int32_t code) {
    std::lock_guard l(m_mutex);
    int n = 0;
    for (const auto& e : events) n += e.second == code ? 1 : 0;
    return n;
  }
  size_t Removed() {
    std::lock_guard l(m_mutex);
    return removed.size();
  }
  size_t Finished() {
    std::lock_guard l(m_mutex);
    return finished.size();
  }

  int refuse = 0;
  std::atomic<bool> throwOnFinished{false};
  std::atomic<int> reporterChanges{0};
  std::vector<std::pair<uint32_t, int32_t>> events;
  std::vector<uint32_t> finished, removed;

 private:
  std::mutex m_mutex;
};

// Receives the finished jobs and keeps their final codes. The base deletes
// plain jobs; child jobs belong to their parent's owner, which this is here.
class RecordingInitiator : public COvxGbJobInitiator {
 public:
  using COvxGbJobInitiator::COvxGbJobInitiator;
  void ReportJobFinished(QUORVANE_JOB* job) override {
    {
      std::lock_guard l(m_mutex);
      codes[job->jobId] = job->xStatus.GetCode();
      order.push_back(job->jobId);
    }
    const bool child = job->parentJob != nullptr;
    COvxGbJobInitiator::ReportJobFinished(job);
    if (child) delete job;
  }
  int CodeOf(uint32_t id) {
    std::lock_guard l(m_mutex);
    auto it = codes.find(id);
    return it == codes.end() ? -999 : it->second;
  }
  size_t Count() {
    std::lock_guard l(m_mutex);
    return codes.size();
  }
  std::vector<uint32_t> Order() {
    std::lock_guard l(m_mutex);
    return order;
  }

 private:
  std::mutex m_mutex;
  std::map<uint32_t, int> codes;
  std::vector<uint32_t> order;
};

// A latch the blocking test processors wait on.
class Gate {
 public:
  void Open() {
    std::lock_guard l(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  // True when opened, false when the processor was cancelled first.
  bool Wait(COvxGbJobProcessor& p) {
    std::unique_lock l(m_mutex);
    while (!m_open) {
      if (p.IsCancelled()) return false;
      m_cv.wait_for(l, std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

// What a test processor does, by its job's source path: "block" waits for
// the gate (a cancel gives 10), "throw" throws, "fail:<code>" sets the code,
// anything else succeeds.
class TestProcessor : public COvxGbJobProcessor {
 public:
  TestProcessor(COvxGbJobHandler* handler, Gate* gate) : COvxGbJobProcessor(handler), m_gate(gate) {}
  void DoProcessJob(QUORVANE_JOB* job) override {
    const std::string what = job->source.path.GetPath();
    if (what == "throw") throw std::runtime_error("processor failed");
    ReportJobStatus(JobEvent::kStarting, 0);
    if (what == "block" && !m_gate->Wait(*this)) job->xStatus.SetCode(XStatus_Cancelled);
    if (what.rfind("fail:", 0) == 0) job->xStatus.SetCode(static_cast<XStatusCode>(std::stoi(what.substr(5))));
    ReportJobStatus(JobEvent::kFinalizing, 0);
    FinishJob();
  }

 private:
  Gate* m_gate;
};

inline JobProcessorTable TestTable(Gate* gate, std::vector<int> types = {1, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14, 15}) {
  JobProcessorTable t;
  for (int type : types) {
    t[QvnJobTypeOf(type)] = [gate](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new TestProcessor(&h, gate); };
  }
  return t;
}

// Options that give each job the ids "GEN10001", "GEN10002"… (another
// prefix and base when given) and retries that do not wait.
inline JobHandlerOptions GeneratedIdOptions(std::string prefix = "GEN", int base = 10000,
                                            JobHandlerOptions options = {}) {
  options.metadata.ids = [prefix, base, n = 0](std::string& id) mutable {
    id = prefix + std::to_string(base + ++n);
    return 0u;
  };
  options.metadata.sleeper = [](std::chrono::milliseconds) {};
  return options;
}

}  // namespace handler_test
