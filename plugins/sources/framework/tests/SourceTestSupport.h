#pragma once

// A scripted navigator over a PAL clip of numbered frames, a buffered source
// over it, a log capture and a test clock for the buffered decoder's tests.

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"

namespace sourcetest {

// Lines of the framework's logger while it lives, each "LEVEL message".
class LogCapture {
 public:
  explicit LogCapture(const std::string& logger = "vrkedit.videodecoder") : m_app(std::make_shared<Appender>()) {
    m_logger = log4cxx::Logger::getLogger(logger);
    m_logger->setLevel(log4cxx::Level::getDebug());
    m_logger->addAppender(m_app);
  }
  ~LogCapture() { m_logger->removeAppender(m_app); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string Text() const {
    std::lock_guard<std::mutex> lock(m_app->mutex);
    return m_app->text;
  }
  int Count(const std::string& level) const {
    const std::string text = Text();
    int n = 0;
    for (size_t at = 0; (at = text.find(level + " ", at)) != std::string::npos; ++at) {
      if (at == 0 || text[at - 1] == '\n') ++n;
    }
    return n;
  }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      std::lock_guard<std::mutex> lock(mutex);
      text += e->getLevel()->toString() + " " + e->getMessage() + "\n";
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::string text;
  };
  log4cxx::LoggerPtr m_logger;
  std::shared_ptr<Appender> m_app;
};

// A clock whose waits take no time: each records its length and looks once.
class TestClock : public ISourceClock {
 public:
  bool WaitFor(qvn::platform::Event& event, uint32_t ms) override {
    waitedMs += ms;
    return event.Wait(0) == qvn::platform::WaitStatus::Signaled;
  }
  std::atomic<uint64_t> waitedMs{0};
};

// Polls a state; false after a generous deadline (a failure, not a timing).
inline bool WaitUntil(const std::function<bool()>& state) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!state()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// PAL frames 0..frames-1 starting at field `start`; frame k is fields
// start + 2k and start + 2k + 1.
class ScriptedNavigator : public IVideoNavigator {
 public:
  explicit ScriptedNavigator(int frames, uint32_t start = 0) : IVideoNavigator(""), m_frames(frames), m_start(start) {}

  int Open(const char* path, int) override {
    if (std::strcmp(path, "missing") == 0) return 0;
    m_open = true;
    m_pos = 0;
    RefreshInOutSys();
    return 1;
  }
  int IsOpen() override { return m_open ? 1 : 0; }
  void Close() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = false;
    m_limitsKnown = false;
    m_videoSystem = VrkTbx::VS_NONE;
    ++closes;
    m_cv.notify_all();
  }
  int GetNextFrame(CTimeCode* tc, int* info) override {
    if (m_pos >= m_frames) {
      if (tc != nullptr) *tc = CTimeCode();
      return 100;
    }
    HangIfAsked(m_pos);
    if (m_pos == failAt.load()) return failCode.load();
    last = CTimeCode(m_start + 2u * static_cast<uint32_t>(m_pos), VrkTbx::VS_PAL);
    lastFrame = m_pos;
    ++m_pos;
    ++reads;
    if (tc != nullptr) *tc = last;
    if (info != nullptr) *info = 1;
    return 0;
  }
  int GetFrameAt(CTimeCode tc, int* info) override {
    Goto(tc, nullptr);
    return GetNextFrame(nullptr, info);
  }
  int GetPrevFrame(CTimeCode* tc, int* info) override {
    if (m_pos <= 0) {
      if (tc != nullptr) *tc = CTimeCode();
      return 100;
    }
    --m_pos;
    last = CTimeCode(m_start + 2u * static_cast<uint32_t>(m_pos), VrkTbx::VS_PAL);
    lastFrame = m_pos;
    ++reads;
    if (tc != nullptr) *tc = last;
    if (info != nullptr) *info = 1;
    return 0;
  }
  int Goto(CTimeCode tc, CTimeCode* reached) override {
    if (!m_open || !tc.IsValid()) return -1;
    uint32_t count = tc.GetFieldCount();
    if (count < m_first) count = m_first;
    if (count > m_end) count = m_end;
    m_pos = static_cast<int>((count - m_first) / 2);
    if (reached != nullptr) *reached = CTimeCode(m_first + 2u * static_cast<uint32_t>(m_pos), VrkTbx::VS_PAL);
    return 0;
  }
  int GotoFirstTc(CTimeCode* tc) override {
    m_pos = 0;
    if (tc != nullptr) *tc = CTimeCode(m_start, VrkTbx::VS_PAL);
    return m_open ? 0 : -1;
  }
  int GotoLastTc(CTimeCode* tc) override {
    m_pos = m_frames;
    if (tc != nullptr) *tc = CTimeCode(m_start + 2u * static_cast<uint32_t>(m_frames), VrkTbx::VS_PAL);
    return m_open ? 0 : -1;
  }
  bool RefreshInOutSys() override {
    if (m_limitsKnown) return true;
    if (!m_open) return false;
    m_first = m_start;
    m_end = m_start + 2u * static_cast<uint32_t>(m_frames);
    m_videoSystem = VrkTbx::VS_PAL;
    m_limitsKnown = true;
    return true;
  }

  int GetFramesPerStep() override { return framesPerStep; }

  // The next read of frame `frame` blocks until Release.
  void HangAt(int frame) { m_hangAt = frame; }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_cv.notify_all();
  }
  bool Hanging() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hanging;
  }

  CTimeCode last;
  int lastFrame = -1;
  std::atomic<int> reads{0};
  std::atomic<int> closes{0};
  int framesPerStep = 1;
  // A forward read of frame failAt answers failCode instead of the frame.
  std::atomic<int> failAt{-1};
  std::atomic<int> failCode{0};

 private:
  void HangIfAsked(int frame) {
    if (frame != m_hangAt.load()) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_hanging = true;
    m_cv.wait(lock, [&] { return m_released; });
    m_hanging = false;
  }

  int m_frames;
  uint32_t m_start;
  bool m_open = false;
  int m_pos = 0;
  std::atomic<int> m_hangAt{-1};
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_hanging = false;
  bool m_released = false;
};

class TestParameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_test"); }
};

// Each decoded field is a 16x2 packed picture whose bytes are the frame number.
class TestSource : public IVideoBufferizedDecoder {
 public:
  explicit TestSource(int frames, uint32_t start = 0, std::atomic<bool>* destroyed = nullptr)
      : IVideoBufferizedDecoder(&navigator, &parameters), navigator(frames, start), m_destroyed(destroyed) {}
  ~TestSource() override {
    StopBuffering();
    if (m_destroyed != nullptr) m_destroyed->store(true);
  }

  int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int) override {
    if (navigator.lastFrame == failFrame) return -1;
    CVideoTarget* both[2] = {first, second};
    for (int k = 0; k < 2; ++k) {
      if (both[k] == nullptr) continue;
      CYUVFrame* f = both[k]->GetFrame();
      if (f->MemAlloc(16, 2, 2, fourcc::YUY2) != 0) return -1;
      std::memset(f->buffer, navigator.lastFrame & 0xFF, f->TotalSize());
      both[k]->timeCode = navigator.last;
      if (k == 1) both[k]->timeCode.AddFields(1);
    }
    return 0;
  }

  ScriptedNavigator navigator;
  TestParameters parameters;
  int failFrame = -1;

 private:
  std::atomic<bool>* m_destroyed;
};

// The niceness a thread gets when ASKED is set on it in a process of
// niceness BASE: without privilege a niceness cannot be lowered below the
// process's (a run under `nice`); with it (root), it can.
inline int ExpectedNiceness(int base, int asked) {
  static const bool mayLower = [base] {
    if (base <= -20) return false;
    bool lowered = false;
    std::thread([&] {
      const auto tid = static_cast<id_t>(syscall(SYS_gettid));
      lowered = setpriority(PRIO_PROCESS, tid, base - 1) == 0;
    }).join();
    return lowered;
  }();
  return mayLower ? asked : std::max(base, asked);
}

// Plays FRAMES frames of SOURCE (a pointer or owner) forward from the start,
// then backward from the end, calling CHECK(n) for each frame in playing order.
template <class Source, class Check>
void PlayForwardThenBackward(const Source& source, int frames, Check&& check) {
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(frames, AVSource::Forward), 0);
  for (int n = 0; n < frames; ++n) check(n);
  ASSERT_EQ(source->GotoEnd(&reached), 0);
  ASSERT_EQ(source->Preload(frames, AVSource::Backward), 0);
  for (int n = frames - 1; n >= 0; --n) check(n);
}

// The calls a decode-ahead script makes on a navigator.
enum class NavOp { Next, Prev, Goto, At, First, Last };

// Makes call OP on NAV (FIELD for Goto and At, as a timecode of SYSTEM):
// the navigator's code, the timecode reached in TC and its info in INFO.
template <class Navigator>
int CallNavigator(Navigator& nav, NavOp op, uint32_t field, VrkTbx::VideoSystem system, CTimeCode& tc, int& info) {
  switch (op) {
    case NavOp::Next: return nav.GetNextFrame(&tc, &info);
    case NavOp::Prev: return nav.GetPrevFrame(&tc, &info);
    case NavOp::Goto: return nav.Goto(CTimeCode(field, system), &tc);
    case NavOp::At: {
      const int r = nav.GetFrameAt(CTimeCode(field, system), &info);
      tc = nav.m_frame.timeCode;
      return r;
    }
    case NavOp::First: return nav.GotoFirstTc(&tc);
    case NavOp::Last: return nav.GotoLastTc(&tc);
  }
  return -1;
}

inline bool ReadsAFrame(NavOp op) { return op == NavOp::Next || op == NavOp::Prev || op == NavOp::At; }

// Threads of this process whose name starts with PREFIX.
inline int ThreadsNamed(const std::string& prefix) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

// The answers with decode ahead (AHEAD) match those without (PLAIN), call by call.
template <class Answer>
void ExpectSameAnswers(const std::vector<Answer>& plain, const std::vector<Answer>& ahead) {
  ASSERT_EQ(ahead.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(ahead[i], plain[i]) << "call " << i;
}

}  // namespace sourcetest
