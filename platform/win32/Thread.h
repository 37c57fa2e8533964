#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <pthread.h>

#include "platform/win32/WaitTypes.h"

namespace qvn::platform {

// Kernel id of the calling thread; never 0.
uint32_t CurrentThreadId();

// The one thread type of the tree, shaped like std::jthread: the function
// may take a std::stop_token first; the destructor (and a move assignment
// over a running thread) asks the thread to stop and joins it. Every thread
// runs on an alternate signal stack, so that a stack overflow still reaches
// the crash handler, and carries its name for the system's tools. An
// exception escaping the function ends the process, as with std::thread.
//
// There is no way to end a thread by force: its owner asks it to stop, joins
// with a time-out (Join) and, when it still runs, detaches it and keeps what
// it uses alive.
class Thread {
 public:
  struct Options {
    // Shown by ps, top and gdb; the system keeps the first 15 bytes.
    std::string name{};
    // 0 takes the system's default; other sizes are raised to kMinStackSize
    // and rounded up to whole pages.
    size_t stackSize = 0;
  };
  static constexpr size_t kMinStackSize = 256 * 1024;

  Thread() noexcept = default;
  // Throws std::system_error when no thread can be made.
  template <typename Fn, typename... Args>
    requires(!std::is_same_v<std::remove_cvref_t<Fn>, Thread> && !std::is_same_v<std::remove_cvref_t<Fn>, Options>)
  explicit Thread(Fn&& fn, Args&&... args) : Thread(Options{}, std::forward<Fn>(fn), std::forward<Args>(args)...) {}
  template <typename Fn, typename... Args>
  Thread(Options options, Fn&& fn, Args&&... args) {
    Start(std::move(options),
          std::make_unique<BodyOf<std::decay_t<Fn>, std::decay_t<Args>...>>(std::forward<Fn>(fn),
                                                                            std::forward<Args>(args)...));
  }
  ~Thread();
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool joinable() const noexcept { return m_bJoinable; }
  // Throws std::system_error when not joinable or called by the thread itself.
  void join();
  void detach();
  // Signaled once the function has returned and the thread is reaped,
  // TimedOut while it still runs, Failed when not joinable.
  WaitStatus Join(uint32_t dwMilliseconds);

  std::stop_source get_stop_source() const noexcept { return m_stop; }
  std::stop_token get_stop_token() const noexcept { return m_stop.get_token(); }
  bool request_stop() noexcept { return m_stop.request_stop(); }

  // Kernel id of the thread; waits until it has started. 0 for no thread.
  uint32_t Id() const;
  // Whether the calling thread is this one (false once detached or joined).
  bool IsCurrent() const noexcept { return m_bJoinable && pthread_equal(m_thread, ::pthread_self()) != 0; }
  pthread_t native_handle() const noexcept { return m_thread; }
  void swap(Thread& other) noexcept;
  static unsigned hardware_concurrency() noexcept;

 private:
  struct Body {
    virtual ~Body() = default;
    virtual void Run(std::stop_token token) = 0;
  };
  template <typename Fn, typename... Args>
  struct BodyOf final : Body {
    template <typename F, typename... A>
    explicit BodyOf(F&& f, A&&... a) : fn(std::forward<F>(f)), args(std::forward<A>(a)...) {}
    void Run(std::stop_token token) override {
      if constexpr (std::is_invocable_v<Fn, std::stop_token, Args...>) {
        std::apply([&](Args&... a) { std::invoke(std::move(fn), std::move(token), std::move(a)...); }, args);
      } else {
        std::apply([&](Args&... a) { std::invoke(std::move(fn), std::move(a)...); }, args);
      }
    }
    Fn fn;
    std::tuple<Args...> args;
  };
  struct State;

  void Start(Options options, std::unique_ptr<Body> body);
  void StopAndJoin() noexcept;
  static void* Main(void* arg) noexcept;

  std::shared_ptr<State> m_state;
  std::stop_source m_stop{std::nostopstate};
  pthread_t m_thread{};
  bool m_bJoinable = false;
};

// Thrown by work that ends early because its thread was asked to stop; not a
// std::exception, so only code that means to catch it does.
struct StopRequested {};

namespace this_thread {

// The stop token of the calling Thread; one that never stops on any other
// thread.
std::stop_token StopToken() noexcept;
// Sleeps for the time given; false when the calling Thread was asked to stop
// first (the sleep then ends at once).
bool SleepFor(std::chrono::milliseconds time);

}  // namespace this_thread

}  // namespace qvn::platform
