/*
 * Runs one job on its own thread, from the processing event to the handler's last call, and gives
 * derived processors shared services for that run: status events, the closing step, write pacing
 * and error translation. ProcessThreadProc drives the sequence around DoProcessJob. It shares
 * m_finishNotified with FinishJob, so whichever comes first sends the first end step and the other
 * skips it. Pacing keeps its state between calls, so each call waits out the delay that an earlier
 * one armed.
 */
#include "jobs/handler/JobProcessor.h"

#include <log4cxx/logger.h>

#include <chrono>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <thread>

#include "ftp/jobio/FilenameHandler.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/log/Loggers.h"

namespace {

using VrkTbx::Log::CoreLog;
using VrkTbx::Log::JobsLog;

// The waitable timer over the steady clock.
class SteadyRateTimer : public IRateTimer {
 public:
  void Arm(int64_t dueTime100ns) override {
    // The due time is relative and negative, so the sign is turned: -5000000 units of 100 ns
    // become a point 500 ms from now.
    m_due = std::chrono::steady_clock::now() + std::chrono::nanoseconds(-dueTime100ns * 100);
  }
  bool Wait(uint32_t milliseconds) override {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Sleeps to the earlier of the time-out and the due time; the clock is then read again to tell
    // which of the two was reached.
    std::this_thread::sleep_until(std::min(limit, m_due));
    return std::chrono::steady_clock::now() >= m_due;
  }

 private:
  std::chrono::steady_clock::time_point m_due = std::chrono::steady_clock::now();
};

}  // namespace

COvxGbJobProcessor::COvxGbJobProcessor(COvxGbJobHandler* handler)
    : m_handler(handler),
      m_notificationHandler(handler != nullptr && handler->Options().makeNotificationHandler
                                ? handler->Options().makeNotificationHandler(*handler)
                                : nullptr) {}

const VrkDataReader::MediaFileOptions& COvxGbJobProcessor::MediaOptions() const {
  static const VrkDataReader::MediaFileOptions defaults;
  return m_handler != nullptr ? m_handler->Options().media : defaults;
}

COvxGbJobProcessor::~COvxGbJobProcessor() {
  // Once the job is over its files hold their names themselves: the names it
  // reserved are free again (the same job run again gets the same names).
  qvn::jobio::JobReservedNames names(m_usedFileNames.begin(), m_usedFileNames.end());
  qvn::jobio::FilenameHandler::ReleaseNames(names);
}

int COvxGbJobProcessor::Cancel() {
  m_cancelEvent.Set();
  return 0;
}

unsigned COvxGbJobProcessor::ProcessThreadProc(COvxGbJobProcessor* p) {
  QUORVANE_JOB* job = p->m_job;
  COvxGbJobHandler* handler = p->m_handler;
  // Exceptions become a processing error on the job instead of leaving the thread body, so the end
  // steps below still run.
  try {
    handler->JobStatus(job, JobEvent::kProcessing, 0);
    p->DoProcessJob(job);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(JobsLog(), "[" << job->jobId << "] exception left the processing: " << e.what());
    job->xStatus.SetCode(XStatus_ProcessingError);
  } catch (...) {
    LOG4CXX_ERROR(JobsLog(), "[" << job->jobId << "] unknown exception left the processing");
    job->xStatus.SetCode(XStatus_ProcessingError);
  }
  if (!p->m_finishNotified) {
    // The work ended without its closing step: give the job its first end
    // step here so that it leaves the running list.
    p->m_finishNotified = true;
    // A throw from the end step is dropped, because OnJobProcessorEnded must still be reached.
    try {
      handler->NewNotifyJobFinished(job);
    } catch (...) {
    }
  }
  // The code is read while the job is still at hand; after OnJobProcessorEnded neither p nor job
  // is touched.
  const unsigned code = static_cast<unsigned>(job->xStatus.GetCode());
  job->endedTime = handler->Now();
  handler->OnJobProcessorEnded(job);  // deletes p
  return code;
}

void COvxGbJobProcessor::FinishJob() {
  if (!m_finishNotified) {
    // Set before the call, so that a throw from it does not make ProcessThreadProc send the step a
    // second time.
    m_finishNotified = true;
    m_handler->NewNotifyJobFinished(m_job);
  }
  if (m_notificationHandler) {
    m_notificationHandler->RequestTranscodingStatus();
    m_notificationHandler->SendReport(*m_job, reporting::CJobNotificationHandler::kEnd, *m_handler);
  }
}

void COvxGbJobProcessor::ReportJobStatus(JobEvent code, int32_t argument) {
  if (code == JobEvent::kFinalizing && m_job != nullptr) m_job->endedTime = m_handler->Now();
  m_handler->JobStatus(m_job, code, argument);
}

// Call it once per block written. It waits for the previous block's delay, then arms one for this
// block: with a limit of 8,000,000 B/s and two running backups the share is 4,000,000 B/s, so
// 1,000,000 bytes give -2,500,000 units, or 250 ms.
void COvxGbJobProcessor::DoProcessRateControl(uint32_t bytes) {
  if (m_job == nullptr) return;
  if (m_rateTimer && m_rateDueTime != 0 && !m_rateTimer->Wait(10000)) {
    std::ostringstream ms;
    ms << std::fixed << std::setprecision(3) << (static_cast<double>(-m_rateDueTime) / 10000.0);
    LOG4CXX_ERROR(JobsLog(), "Wait For Write Timer FAILED !!! [Timer: " << ms.str() << " ms]");
    m_job->xStatus.SetCode(XStatus_WriteTooSlow);
  }
  const JobHandlerOptions& o = m_handler->Options();
  const int32_t setting = o.maxTransferRate ? o.maxTransferRate() : m_handler->CurrentSettings().maxTransferRate;
  const uint32_t global = setting > 0 ? static_cast<uint32_t>(setting) : 0;
  uint32_t rate = 0;
  if (global != 0) {
    const int32_t backups = m_handler->GetRunningBackupCount();
    rate = global / static_cast<uint32_t>(backups > 0 ? backups : 1);
    // The integer division can give 0, as with a limit of 3 shared by 4 backups, and 0 would mean
    // no limit below.
    if (rate <= 1) rate = 1;
  }
  // The processor's own limit counts when there is no global one or when it is lower than the
  // share.
  if (m_maxProcessRate != 0 && (global == 0 || m_maxProcessRate < rate)) rate = m_maxProcessRate;
  if (rate == 0) return;
  // A block that would take over 7 s is paced at about 6 s, to stay under the 10 s wait above:
  // 8,000,000 bytes at 1,000,000 B/s go at 1,333,333 B/s instead.
  if (static_cast<uint64_t>(bytes) > 7ull * rate) {
    const uint32_t slower = static_cast<uint32_t>(static_cast<double>(bytes) / 6.0);
    LOG4CXX_WARN(JobsLog(), "Too Low Byte Rate [ " << rate << " B/s ] !! -> using " << slower << " B/s");
    rate = slower;
  }
  m_rateDueTime = static_cast<int64_t>(static_cast<double>(bytes) * -10000000.0 / rate);
  if (m_rateDueTime == 0) return;
  if (!m_rateTimer) m_rateTimer = o.makeRateTimer ? o.makeRateTimer() : std::make_unique<SteadyRateTimer>();
  m_rateTimer->Arm(m_rateDueTime);
}

bool COvxGbJobProcessor::UpdateXStatusUsingOvxError(uint8_t operation, int32_t status, XStatusInterface& holder,
                                                    uint16_t sequence) {
  char text[96];
  switch (operation) {
    // For operation 6 a status other than these two leaves the holder as it was.
    case 6:
      if (status == -118) holder.SetCode(XStatus_ServerRefusedClip);
      if (status == -100) holder.SetCode(XStatus_ServerBusy);
      break;
    case 1:
      if (status == 800) {
        holder.SetCode(XStatus_ServerDiskFull);
      } else if (status == 805) {
        holder.SetCode(XStatus_ServerDatabaseFull);
      } else {
        std::snprintf(text, sizeof text, "DBAddClip - Error code 0x%08x", static_cast<unsigned>(status));
        holder.AppendMessage(text);
      }
      break;
    default:
      std::snprintf(text, sizeof text, "Ovx Error: Op. %i - Status 0x%08x [Seq. 0x%04hx]", operation,
                    static_cast<unsigned>(status), sequence);
      LOG4CXX_WARN(CoreLog(), text);
      holder.AppendMessage(text);
      break;
  }
  return true;
}
