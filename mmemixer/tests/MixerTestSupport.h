/*
 * Gives the mixer tests a mixer that fabricates its own frames and a log4cxx appender that
 * collects one logger's messages. Process numbers each frame from an atomic counter, fills the
 * video and then the audio target, each under its own output lock, and updates the composite
 * before it ends processing. The log side keeps its lines behind a mutex, so a test can poll them
 * while other threads are still logging.
 */
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include "mmemixer/MMEMixer.h"
#include "platform/win32/Thread.h"

// A mixer over the base whose Process composes a numbered frame: the video
// timecode counts frames and the audio carries the clock's sample count.
class CTestMixer : public CMMEMixer {
 public:
  int GotoStart() override { return 0; }
  int GotoEnd() override { return 0; }
  int Goto(double) override { return 0; }
  int Fetch(double, int) override { return 0; }
  bool IsAtStart(double) override { return false; }
  bool IsAtEnd(double) override { return false; }
  double GetDuration() override { return 0.0; }
  bool HasVideo() override { return hasVideo; }
  bool HasAudio() override { return hasAudio; }
  int Process() override {
    BeginProcessing();
    const int n = ++processed;
    if (CVideoTarget* v = LockVideoOutput()) {
      // The first Process call gets n = 1 and stamps 2, the second stamps 4: two fields to a
      // frame.
      v->timeCode = CTimeCode(static_cast<unsigned>(2 * n), VrkTbx::ClampVideoSystem(m_nVideoSystem), -1);
      UnlockVideoOutput();
    }
    if (CAudioTarget* a = LockAudioOutput()) {
      IMMEClock* pClock = GetClock();
      // Without a clock the block is still allocated for two channels, but with zero samples.
      const int samples = pClock ? pClock->GetAudioSamplesForFrame() : 0;
      a->Allocate(2, static_cast<uint32_t>(samples));
      a->_nSamples = static_cast<uint32_t>(samples);
      a->channelsInUse = 2;
      UnlockAudioOutput();
    }
    m_pComposite->Update();
    EndProcessing();
    return 0;
  }
  void SetVideoSystemForTest(int vs) { m_nVideoSystem = vs; }
  // Whether another thread could take each output lock now.
  bool VideoLockFree() { return FreeOnOtherThread(m_videoOutputLock); }
  bool AudioLockFree() { return FreeOnOtherThread(m_audioOutputLock); }

  // A critical section lets its owning thread in again, so a try from the caller could succeed on
  // a lock the caller itself holds. The join comes before the read of the plain bool.
  static bool FreeOnOtherThread(VrkTbx::CCriticalSection& cs) {
    bool free = false;
    qvn::platform::Thread t([&] {
      if (cs.GetCriticalSection()->TryEnter()) {
        free = true;
        cs.GetCriticalSection()->Leave();
      }
    });
    t.join();
    return free;
  }

  std::atomic<bool> hasVideo{true};
  std::atomic<bool> hasAudio{true};
  std::atomic<int> processed{0};
};

// Collects the messages (with their level) of one logger while it lives.
class LogCapture {
 public:
  explicit LogCapture(std::string logger) : m_app(std::make_shared<Appender>(std::move(logger))) {
    log4cxx::Logger::getRootLogger()->addAppender(m_app);
  }
  ~LogCapture() { log4cxx::Logger::getRootLogger()->removeAppender(m_app); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Returns a copy made under the lock, so callers can walk it while append adds lines.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> g(m_app->mutex);
    return m_app->lines;
  }
  bool Contains(const std::string& text) const {
    for (const auto& l : Lines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    explicit Appender(std::string n) : name(std::move(n)) {}
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      // The appender hangs on the root logger, which also receives other loggers' events; only an
      // exact name match is kept.
      if (e->getLoggerName() != name) return;
      std::lock_guard<std::mutex> g(mutex);
      lines.push_back(e->getLevel()->toString() + " " + e->getMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::string name;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Appender> m_app;
};
