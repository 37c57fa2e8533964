#include "mmemixer/MMERunnerThread.h"

#include "platform/win32/ThreadPriority.h"
#include "toolbox/threads/Event.h"

namespace {

// Runs the job on the worker; the worker holds it past a join time-out.
class CJobAdapter : public IMMERunnable {
 public:
  explicit CJobAdapter(IMMERunnable* pJob) : m_pJob(pJob) {}
  void Run() override { m_pJob->Run(); }

 private:
  IMMERunnable* m_pJob;
};

}  // namespace

CMMERunnerThread::CMMERunnerThread() : m_runner(0) {}

CMMERunnerThread::~CMMERunnerThread() = default;

void CMMERunnerThread::Execute(IMMERunnable* pJob) {
  if (pJob == nullptr) throw IMMERunnable::run_exception("CMMERunnerThread::Execute without a job");
  // The worker keeps the adapter alive past a join time-out or this object's end.
  auto adapter = std::make_shared<CJobAdapter>(pJob);
  m_runner.Start(adapter.get(), adapter);
}

void CMMERunnerThread::Join(int nMilliseconds) {
  const uint32_t dwWait = nMilliseconds < 0 ? VrkTbx::kInfinite : static_cast<uint32_t>(nMilliseconds);
  if (m_runner.GetDoneEvent()->Wait(dwWait) != qvn::platform::WaitStatus::Signaled) {
    throw IMMERunnable::run_exception("CMMERunnerThread::Join Time Out");
  }
  m_runner.Join(0);
}

int CMMERunnerThread::SetPriority(int nPriority) {
  return qvn::platform::SetThreadPriority(m_runner.GetThreadId(), nPriority) ? 1 : 0;
}
