#pragma once

// What the server-to-server transfer and the job-side client need of the job
// model, the job handler and the reporting: implemented by those subsystems,
// by fakes in tests.

#include <cstdint>
#include <string>

#include "mediavocab/codes/JobEvent.h"
#include "platform/win32/Event.h"

namespace OvxFtpClient {

class IOvxJob {
 public:
  virtual ~IOvxJob() = default;
  virtual int GetJobId() const = 0;
  // The clip's in and out fields of a server-to-server transfer.
  virtual uint32_t GetInField() const = 0;
  virtual uint32_t GetOutField() const = 0;
  // Clear: field rates are halved.
  virtual bool GetFieldRateFlag() const = 0;
  virtual void SetTransferRates(double fieldsInstant, double fieldsAverage, double mbInstant, double mbAverage) = 0;
  virtual void SetProgressInfo(int nPercent, uint32_t nFieldsDone) = 0;
  virtual void SetPercentCompleted(int nPercent) = 0;
  // The set-code operation of the job's status holder.
  virtual void SetStatusCode(int nCode) = 0;
};

class IOvxJobHandler {
 public:
  virtual ~IOvxJobHandler() = default;
  // Passes code and value to the job's observers and initiator.
  virtual void JobStatus(JobEvent nCode, int nValue, IOvxJob& job) = 0;
  // The clip-name table: an entry's waiting flag (set creates a missing entry),
  // and the wake-up that makes the scheduler look at the table again.
  virtual bool IsClipWaiting(const std::string& sClipName) = 0;
  virtual void SetClipWaiting(const std::string& sClipName, bool bWaiting) = 0;
  virtual void WakeUp() = 0;
};

class IOvxJobReporter {
 public:
  virtual ~IOvxJobReporter() = default;
  // Builds the job's report of KIND and hands it to the notification engine.
  virtual void SendReport(IOvxJob* pJob, int nKind) = 0;
};

// The status holder of the job's destination or of the job.
class IOvxStatusHolder {
 public:
  virtual ~IOvxStatusHolder() = default;
  virtual void SetCode(int nCode) = 0;
};

// What a job processor gives: its job, handler, reporter and cancel event.
struct OvxJobContext {
  IOvxJob* job = nullptr;
  IOvxJobHandler* handler = nullptr;
  IOvxJobReporter* reporter = nullptr;
  qvn::platform::Event* cancel = nullptr;  // manual-reset; set when the job is cancelled
};

}  // namespace OvxFtpClient
