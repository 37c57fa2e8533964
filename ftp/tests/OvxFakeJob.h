#pragma once

// Fakes of the job model, job handler and reporting for the Ovx client tests.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ftp/ovx/OvxJobServices.h"

namespace ovxtest {

class FakeJob : public OvxFtpClient::IOvxJob {
 public:
  int GetJobId() const override { return 42; }
  uint32_t GetInField() const override { return inField; }
  uint32_t GetOutField() const override { return outField; }
  bool GetFieldRateFlag() const override { return fieldRate; }
  void SetTransferRates(double a, double b, double c, double d) override {
    std::lock_guard lock(m);
    rates = {a, b, c, d};
  }
  void SetProgressInfo(int p, uint32_t f) override {
    std::lock_guard lock(m);
    progress.push_back(p > 100 ? 100 : p);
    fieldsDone = f;
  }
  void SetPercentCompleted(int p) override { percent = p > 100 ? 100 : p; }
  void SetStatusCode(int c) override {
    std::lock_guard lock(m);
    statuses.push_back(c);
  }
  std::vector<int> Statuses() {
    std::lock_guard lock(m);
    return statuses;
  }
  int LastStatus() {
    std::lock_guard lock(m);
    return statuses.empty() ? 0 : statuses.back();
  }
  uint32_t inField = 0, outField = 1000;
  bool fieldRate = true;
  std::atomic<int> percent{0};
  std::mutex m;
  std::vector<double> rates;
  std::vector<int> progress;
  uint32_t fieldsDone = 0;
  std::vector<int> statuses;
};

class FakeHandler : public OvxFtpClient::IOvxJobHandler {
 public:
  void JobStatus(JobEvent code, int value, OvxFtpClient::IOvxJob&) override {
    std::lock_guard lock(m);
    jobStatus.emplace_back(Code(code), value);
  }
  bool IsClipWaiting(const std::string& name) override {
    std::lock_guard lock(m);
    auto it = waitingFlags.find(name);
    return it != waitingFlags.end() && it->second;
  }
  void SetClipWaiting(const std::string& name, bool waiting) override {
    std::lock_guard lock(m);
    waitingFlags[name] = waiting;
    waitingHistory.emplace_back(name, waiting);
  }
  void WakeUp() override { ++wakeUps; }
  std::mutex m;
  std::vector<std::pair<int, int>> jobStatus;
  std::map<std::string, bool> waitingFlags;
  std::vector<std::pair<std::string, bool>> waitingHistory;
  std::atomic<int> wakeUps{0};
};

class FakeReporter : public OvxFtpClient::IOvxJobReporter {
 public:
  void SendReport(OvxFtpClient::IOvxJob*, int kind) override {
    std::lock_guard lock(m);
    kinds.push_back(kind);
  }
  std::mutex m;
  std::vector<int> kinds;
};

}  // namespace ovxtest
