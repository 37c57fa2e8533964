#include "platform/win32/Thread.h"

#include <atomic>
#include <system_error>

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/crash/crash_signals.h"
#include "platform/win32/Event.h"

namespace qvn::platform {

namespace {

thread_local uint32_t t_threadId = 0;

uint32_t KernelThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // namespace

uint32_t CurrentThreadId() {
  // The child of fork() runs on a thread of its own whose id the cache of the
  // forking thread would still show.
  static const bool forkHandler = [] {
    ::pthread_atfork(nullptr, nullptr, [] { t_threadId = KernelThreadId(); });
    return true;
  }();
  (void)forkHandler;
  if (t_threadId == 0) t_threadId = KernelThreadId();
  return t_threadId;
}

struct Thread::State {
  std::function<void()> fn;
  Event started{ResetMode::Manual, false};
  Event ended{ResetMode::Manual, false};
  std::atomic<uint32_t> id{0};
};

void* Thread::Main(void* arg) noexcept {
  // The thread owns one reference to its state for as long as it runs.
  std::shared_ptr<Thread::State>* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  // A stack overflow here must still reach the crash handler.
  crash::ThreadCrashScope crashScope;
  state->id.store(CurrentThreadId());
  state->started.Set();
  state->fn();
  state->fn = nullptr;  // release what the function captured before reporting the end
  state->ended.Set();
  return nullptr;
}

Thread::Thread(std::function<void()> fn, size_t stackSize) : m_state(std::make_shared<State>()) {
  m_state->fn = std::move(fn);
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0 && stackSize != 0) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t size = stackSize < kMinStackSize ? kMinStackSize : stackSize;
    size = (size + page - 1) / page * page;
    rc = pthread_attr_setstacksize(&attr, size);
  }
  if (rc == 0) {
    auto* holder = new std::shared_ptr<State>(m_state);
    rc = pthread_create(&m_thread, &attr, &Thread::Main, holder);
    if (rc != 0) delete holder;
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot create thread");
  m_bJoinable = true;
}

Thread::~Thread() {
  if (m_bJoinable) pthread_detach(m_thread);
}

WaitStatus Thread::Join(uint32_t dwMilliseconds) {
  if (!m_bJoinable) return WaitStatus::Failed;
  const WaitStatus st = m_state->ended.Wait(dwMilliseconds);
  if (st != WaitStatus::Signaled) return st;
  // The function has returned; the thread is only unwinding its last frame.
  if (pthread_join(m_thread, nullptr) != 0) return WaitStatus::Failed;
  m_bJoinable = false;
  return WaitStatus::Signaled;
}

void Thread::Detach() {
  if (!m_bJoinable) return;
  pthread_detach(m_thread);
  m_bJoinable = false;
}

uint32_t Thread::Id() const {
  m_state->started.Wait(kInfinite);
  return m_state->id.load();
}

}  // namespace qvn::platform
