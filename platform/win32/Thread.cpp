#include "platform/win32/Thread.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/crash/crash_signals.h"
#include "platform/win32/Event.h"

namespace qvn::platform {

namespace {

thread_local uint32_t t_threadId = 0;
thread_local std::stop_token t_stopToken;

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
  std::unique_ptr<Body> body;
  std::string name;
  std::stop_token token;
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
  if (!state->name.empty()) ::pthread_setname_np(::pthread_self(), state->name.substr(0, 15).c_str());
  t_stopToken = state->token;
  state->id.store(CurrentThreadId());
  state->started.Set();
  state->body->Run(state->token);
  state->body.reset();  // release what the function captured before reporting the end
  t_stopToken = {};
  state->ended.Set();
  return nullptr;
}

void Thread::Start(Options options, std::unique_ptr<Body> body) {
  auto state = std::make_shared<State>();
  std::stop_source stop;
  state->body = std::move(body);
  state->name = std::move(options.name);
  state->token = stop.get_token();
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0 && options.stackSize != 0) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t size = options.stackSize < kMinStackSize ? kMinStackSize : options.stackSize;
    size = (size + page - 1) / page * page;
    rc = pthread_attr_setstacksize(&attr, size);
  }
  pthread_t thread{};
  if (rc == 0) {
    auto* holder = new std::shared_ptr<State>(state);
    rc = pthread_create(&thread, &attr, &Thread::Main, holder);
    if (rc != 0) delete holder;
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot create thread");
  m_state = std::move(state);
  m_stop = std::move(stop);
  m_thread = thread;
  m_bJoinable = true;
}

Thread::~Thread() { StopAndJoin(); }

Thread::Thread(Thread&& other) noexcept { swap(other); }

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    StopAndJoin();
    Thread taken;
    taken.swap(other);
    swap(taken);
  }
  return *this;
}

void Thread::swap(Thread& other) noexcept {
  std::swap(m_state, other.m_state);
  std::swap(m_stop, other.m_stop);
  std::swap(m_thread, other.m_thread);
  std::swap(m_bJoinable, other.m_bJoinable);
}

void Thread::StopAndJoin() noexcept {
  if (!m_bJoinable) return;
  m_stop.request_stop();
  if (pthread_equal(m_thread, ::pthread_self())) {
    // Destroyed by its own thread: nobody can wait for it.
    pthread_detach(m_thread);
  } else {
    pthread_join(m_thread, nullptr);
  }
  m_bJoinable = false;
}

void Thread::join() {
  if (!m_bJoinable) throw std::system_error(EINVAL, std::generic_category(), "thread not joinable");
  if (pthread_equal(m_thread, ::pthread_self()))
    throw std::system_error(EDEADLK, std::generic_category(), "thread joins itself");
  const int rc = pthread_join(m_thread, nullptr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot join thread");
  m_bJoinable = false;
}

void Thread::detach() {
  if (!m_bJoinable) throw std::system_error(EINVAL, std::generic_category(), "thread not joinable");
  pthread_detach(m_thread);
  m_bJoinable = false;
}

WaitStatus Thread::Join(uint32_t dwMilliseconds) {
  if (!m_bJoinable || pthread_equal(m_thread, ::pthread_self())) return WaitStatus::Failed;
  const WaitStatus st = m_state->ended.Wait(dwMilliseconds);
  if (st != WaitStatus::Signaled) return st;
  // The function has returned; the thread is only unwinding its last frame.
  if (pthread_join(m_thread, nullptr) != 0) return WaitStatus::Failed;
  m_bJoinable = false;
  return WaitStatus::Signaled;
}

uint32_t Thread::Id() const {
  if (!m_state) return 0;
  m_state->started.Wait(kInfinite);
  return m_state->id.load();
}

unsigned Thread::hardware_concurrency() noexcept { return std::thread::hardware_concurrency(); }

namespace this_thread {

std::stop_token StopToken() noexcept { return t_stopToken; }

bool SleepFor(std::chrono::milliseconds time) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock<std::mutex> guard(lock);
  wake.wait_for(guard, t_stopToken, time, [] { return false; });
  return !t_stopToken.stop_requested();
}

}  // namespace this_thread

}  // namespace qvn::platform
