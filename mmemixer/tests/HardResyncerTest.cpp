/*
 * Checks the resyncer that brings a mixer back into step, on a worker thread for requests and
 * directly within a state change. ScriptedMixer records the calls it receives and can hold a goto
 * or fetch at a gate, so a test can act while a resync is running. Resyncer pairs such a mixer
 * with the object under test, and its Serve posts one request and waits until it is done. The
 * tests compare the whole list of calls, since their order is part of what is checked.
 * RecordingMixer keeps the base mixer's own state handling and serves the test that attaches the
 * resyncer as an observer.
 */
#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mmemixer/HardResyncer.h"
#include "mmemixer/tests/MixerTestSupport.h"
#include "platform/win32/Thread.h"

namespace hard_resyncer_test {
namespace {

class Capture : public log4cxx::AppenderSkeleton {
 public:
  // Logging may come from the worker while the test searches the lines, hence the lock. The level
  // is put in front so that a test can check it together with the text.
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    std::lock_guard<std::mutex> g(m);
    lines.push_back(e->getLevel()->toString() + " " + e->getMessage());
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
  // Matches any part of a line, so a test can look for a full message with its level or for a
  // single word.
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> g(m);
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::mutex m;
  std::vector<std::string> lines;
};

// Polls a state the worker reaches; fails the test after 10 s.
template <typename Pred>
bool WaitUntil(Pred pred) {
  // The steady clock is not moved by changes to the system time, so the limit stays 10 seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A mixer that records every call and can hold its gotos and fetches until
// the test opens the gate.
class ScriptedMixer : public CTestMixer {
 public:
  // getLogger returns the same logger for the same name each time, so the mixers of all tests
  // share it and each adds a capture of its own.
  ScriptedMixer() : logger(log4cxx::Logger::getLogger("test.resyncer")), capture(std::make_shared<Capture>()) {
    logger->addAppender(capture);
    logger->setLevel(log4cxx::Level::getInfo());
  }
  // The logger outlives the mixer; without this, later tests would go on writing into this
  // capture.
  ~ScriptedMixer() override { logger->removeAppender(capture); }

  int GetState() override { return state; }
  double GetMixerTime() override { return mixerTime; }
  double GetVarSpeed() override { return varSpeed; }
  double GetSpeed() override { return speed; }
  int Fetch(double t, int mode) override {
    Enter("fetch " + Num(t) + " " + std::to_string(mode));
    return 0;
  }
  // The order matters: the call is recorded, waits at the gate, runs the test's callback and only
  // then fails if told to. The callback therefore sees what was requested while the gate was
  // closed.
  int Goto(double t) override {
    Enter("goto " + Num(t));
    if (onGoto) onGoto();
    if (throwOnGoto) throw std::runtime_error("goto failed");
    return 0;
  }
  bool WaitForNoProcessing(int timeoutMs) override {
    Record("wait " + std::to_string(timeoutMs));
    return true;
  }
  bool IsAtStart(double t) override {
    Record("start? " + Num(t));
    return atStart;
  }
  bool IsAtEnd(double t) override {
    Record("end? " + Num(t));
    return atEnd;
  }
  // Only records the call. GetState keeps returning the scripted state, so a pause requested by
  // the resyncer does not alter the rest of the run.
  void SetState(int s) override { Record("state " + std::to_string(s)); }
  void NotifyResync(int kind) override { Record("notify " + std::to_string(kind)); }
  // The last call of a served request. The count goes up after the callback has returned, so a
  // raised count means that the hook is entirely over, and the callback runs without the lock.
  void ReservedHook(int kind) override {
    Record("hook " + std::to_string(kind));
    if (onHook) onHook();
    std::lock_guard<std::mutex> g(m);
    ++hooks;
  }
  log4cxx::LoggerPtr GetLogger() override { return logger; }

  void Close() {
    std::lock_guard<std::mutex> g(m);
    open = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> g(m);
      open = true;
    }
    cv.notify_all();
  }
  // Counts gotos and fetches that have begun, including one still held at the gate; a count of 1
  // tells a test that the worker has taken its request.
  int Entered() {
    std::lock_guard<std::mutex> g(m);
    return entered;
  }
  int Hooks() {
    std::lock_guard<std::mutex> g(m);
    return hooks;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m);
    return calls;
  }

  // Atomic because the test sets these values while the worker may be reading them.
  std::atomic<int> state{2};
  std::atomic<double> mixerTime{1000};
  std::atomic<double> varSpeed{1};
  std::atomic<double> speed{1};
  std::atomic<bool> atStart{false};
  std::atomic<bool> atEnd{false};
  std::atomic<bool> throwOnGoto{false};
  // The callbacks are plain objects without a lock, so they must be set while no resync can call
  // them.
  std::function<void()> onGoto;
  std::function<void()> onHook;
  log4cxx::LoggerPtr logger;
  std::shared_ptr<Capture> capture;

 private:
  // Stream output drops trailing zeros, so 500.0 becomes "500" and the expected calls can be
  // written short.
  static std::string Num(double t) {
    std::ostringstream s;
    s << t;
    return s.str();
  }
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> g(m);
    calls.push_back(call);
  }
  // Records and counts the call before waiting, so a test can see a held call. The wait releases
  // the mutex, without which Calls, Entered and Open would block while the gate is closed.
  void Enter(const std::string& call) {
    std::unique_lock<std::mutex> g(m);
    calls.push_back(call);
    ++entered;
    cv.wait(g, [&] { return open; });
  }

  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> calls;
  int entered = 0;
  int hooks = 0;
  // Open at first, so only tests that call Close have their calls held.
  bool open = true;
};

using Calls = std::vector<std::string>;

struct Resyncer {
  Resyncer() { r.SetMixer(&mixer); }
  // Posts one request and waits until the worker has served it.
  void Serve(int kind, double position) {
    // Read before the request is posted; the worker might otherwise finish in between and the wait
    // would look for one more hook than comes.
    const int before = mixer.Hooks();
    r.RequestResync(kind, position);
    // The hook alone is not enough: the request must also be cleared and the resyncing flag down,
    // so that the next step of a test starts from rest.
    ASSERT_TRUE(WaitUntil([&] { return mixer.Hooks() > before && r.PendingKind() == 0 && !r.IsResyncing(); }));
  }
  ScriptedMixer mixer;  // outlives the resyncer's worker
  CMMEHardResyncer r;
};

// Kind 1 fetches at once, while 2, 3 and 4 first wait for processing to end and then go to the
// position. From counters of 5 and 6, kind 1 clears only video, 4 only audio, and 2 and 3 clear
// both.
TEST(HardResyncer, KindsChooseTheResyncAndTheCountersCleared) {
  struct Case {
    int kind;
    Calls calls;
    unsigned video, audio;
  };
  const Case cases[] = {
      {1, {"notify 1", "fetch 500 3", "end? 500", "hook 1"}, 0, 6},
      {2, {"wait -1", "notify 2", "goto 500", "end? 500", "hook 2"}, 0, 0},
      {3, {"wait -1", "notify 2", "goto 500", "end? 500", "hook 2"}, 0, 0},
      {4, {"wait -1", "notify 2", "goto 500", "end? 500", "hook 2"}, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Resyncer s;
    s.r.VideoMissCounter() = 5;
    s.r.AudioMissCounter() = 6;
    s.Serve(c.kind, 500);
    EXPECT_EQ(c.calls, s.mixer.Calls());
    EXPECT_EQ(c.video, s.r.VideoMissCounter().load());
    EXPECT_EQ(c.audio, s.r.AudioMissCounter().load());
    EXPECT_TRUE(s.r.WaitIdle(0));
  }
  // An unknown kind does nothing and clears nothing.
  Resyncer s;
  s.r.VideoMissCounter() = 5;
  s.r.AudioMissCounter() = 6;
  // Serve cannot be used here, since it waits for a hook and an unknown kind makes no call on the
  // mixer.
  s.r.RequestResync(9, 500);
  ASSERT_TRUE(WaitUntil([&] { return s.r.PendingKind() == 0 && !s.r.IsResyncing(); }));
  EXPECT_TRUE(s.mixer.Calls().empty());
  EXPECT_EQ(5u, s.r.VideoMissCounter().load());
  EXPECT_EQ(6u, s.r.AudioMissCounter().load());
}

// State 3 is judged by the variable speed and state 4 by the speed: 2, -1.5 and -3 give mode 2,
// while 0.5 and 1 give mode 3. Several rows set the other speed to 9 to show that it is not used.
// States 0, 1 and 6 fetch with mode 14 and log it, and state 7 does not fetch.
TEST(HardResyncer, FetchModeFollowsThePlayState) {
  struct Case {
    int state;
    double varSpeed, speed;
    const char* fetch;  // null: no fetch
    const char* log;
  };
  const Case cases[] = {
      {2, 1, 1, "fetch 1000 3", nullptr},
      {5, 1, 5, "fetch 1000 3", nullptr},
      {3, 2, 1, "fetch 1000 2", nullptr},
      {3, -1.5, 9, "fetch 1000 2", nullptr},
      {3, 0.5, 9, "fetch 1000 3", nullptr},
      {4, 9, -3, "fetch 1000 2", nullptr},
      {4, 9, 1, "fetch 1000 3", nullptr},
      {1, 1, 1, "fetch 1000 14", "INFO _HardResyncFetch in play mode (should not occur !)"},
      {0, 1, 1, "fetch 1000 14", "INFO _HardResyncFetch in play mode (should not occur !)"},
      {6, 1, 1, "fetch 1000 14", "INFO _HardResyncFetch in play mode (should not occur !)"},
      {7, 1, 1, nullptr, "WARN _HardResyncFetch in dump mode (should not occur !)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Resyncer s;
    s.mixer.state = c.state;
    s.mixer.varSpeed = c.varSpeed;
    s.mixer.speed = c.speed;
    // Switches off the check for the start or end, which would otherwise add a call to each list.
    s.r.PauseAtLimit() = false;
    s.Serve(1, -1.0);  // -1: the mixer's own time
    const Calls want = c.fetch ? Calls{"notify 1", c.fetch, "hook 1"} : Calls{"notify 1", "hook 1"};
    EXPECT_EQ(want, s.mixer.Calls());
    if (c.log != nullptr) {
      EXPECT_TRUE(s.mixer.capture->Has(c.log));
    }
    EXPECT_TRUE(s.r.WaitIdle(0));
  }
}

TEST(HardResyncer, GotoInDumpOnlyLogs) {
  Resyncer s;
  s.mixer.state = 7;
  s.r.PauseAtLimit() = false;
  s.Serve(2, -1.0);
  // Only the goto is missing: the wait, the notification and the closing hook still take place in
  // this state.
  EXPECT_EQ((Calls{"wait -1", "notify 2", "hook 2"}), s.mixer.Calls());
  EXPECT_TRUE(s.mixer.capture->Has("INFO _HardResyncGoto in dump mode (should not occur !)"));
  EXPECT_TRUE(s.r.WaitIdle(0));
}

// The direction of movement decides which limit is asked about, and only that one: with state 4
// and speed -2 the start is asked, and being there pauses with state 2. With state 3 and variable
// speed -1 the mixer is at the end, but the start is asked, so no pause follows. The last row
// shows that nothing is asked when the option is off.
TEST(HardResyncer, PausesOnTheLimitItMovesTowards) {
  struct Case {
    int state;
    double varSpeed, speed;
    bool atStart, atEnd, pauseAtLimit;
    Calls tail;
  };
  const Case cases[] = {
      {4, 1, -2, true, false, true, {"start? 40", "state 2"}},
      {4, 1, 2, false, true, true, {"end? 40", "state 2"}},
      {5, 1, -2, true, true, true, {"start? 40", "state 2"}},
      {3, -1, 1, false, true, true, {"start? 40"}},
      {3, 2, 1, false, true, true, {"end? 40", "state 2"}},
      {6, 1, 1, true, false, true, {"start? 40", "state 2"}},
      {1, 1, 1, true, false, true, {"end? 40"}},
      {2, 1, 1, false, true, true, {"end? 40", "state 2"}},
      {4, 1, -2, true, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " speed " << c.speed << " var " << c.varSpeed);
    Resyncer s;
    s.mixer.state = c.state;
    s.mixer.varSpeed = c.varSpeed;
    s.mixer.speed = c.speed;
    s.mixer.atStart = c.atStart;
    s.mixer.atEnd = c.atEnd;
    s.r.PauseAtLimit() = c.pauseAtLimit;
    s.Serve(2, 40);
    // The limit check comes between the goto and the hook, so the row's tail is put in there.
    Calls want{"wait -1", "notify 2", "goto 40"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    want.push_back("hook 2");
    EXPECT_EQ(want, s.mixer.Calls());
  }
}

TEST(HardResyncer, RequestsWhileBusyMergeIntoOneRunAfterTheCurrent) {
  Resyncer s;
  s.r.PauseAtLimit() = false;
  std::vector<int> kindDuringGoto;  // written by the worker only
  // Reads the pending kind from inside the goto. The gate opens only after both later requests are
  // posted, so even the first goto already sees kind 4.
  s.mixer.onGoto = [&] { kindDuringGoto.push_back(s.r.PendingKind()); };
  s.mixer.Close();
  s.r.RequestResync(2, 100);
  // From here on the first request is taken and stands in its goto; a request posted earlier could
  // have replaced it instead of following it.
  ASSERT_TRUE(WaitUntil([&] { return s.mixer.Entered() == 1; }));
  EXPECT_TRUE(s.r.IsResyncing());
  // Asked before the two further requests are posted, because waiting for idle can drop a request
  // that has not been taken yet.
  EXPECT_FALSE(s.r.WaitIdle(0)) << "a resync is running";
  // Two requests while busy: the second replaces the first (a goto at 20,
  // not a fetch at 10) and runs right after the current one.
  s.r.RequestResync(1, 10);
  s.r.RequestResync(4, 20);
  s.mixer.Open();
  ASSERT_TRUE(WaitUntil([&] { return s.mixer.Hooks() == 2 && s.r.PendingKind() == 0 && !s.r.IsResyncing(); }));
  EXPECT_EQ((Calls{"wait -1", "notify 2", "goto 100", "hook 2", "wait -1", "notify 2", "goto 20", "hook 2"}),
            s.mixer.Calls());
  // The kind was not reset between the two runs.
  EXPECT_EQ((std::vector<int>{4, 4}), kindDuringGoto);
  EXPECT_TRUE(s.r.WaitIdle(0));
}

TEST(HardResyncer, WaitIdleDropsARequestNotYetTaken) {
  Resyncer s;
  s.r.PauseAtLimit() = false;
  s.mixer.Close();
  s.r.RequestResync(2, 100);
  ASSERT_TRUE(WaitUntil([&] { return s.mixer.Entered() == 1; }));
  s.r.RequestResync(1, 10);
  EXPECT_FALSE(s.r.WaitIdle(0));
  s.mixer.Open();
  EXPECT_TRUE(s.r.WaitIdle(-1));
  // One hook means that only the goto to 100 was served; the fetch at 10 has left no trace.
  ASSERT_TRUE(WaitUntil([&] { return s.mixer.Hooks() == 1 && !s.r.IsResyncing(); }));
  EXPECT_EQ((Calls{"wait -1", "notify 2", "goto 100", "hook 2"}), s.mixer.Calls());
  // The dropped request is not served later either: a new one is the next.
  s.Serve(3, 7);
  // The first run left four calls, at 0 to 3. The new one adds its wait at 4 and its notification
  // at 5, so its goto is at 6.
  EXPECT_EQ("goto 7", s.mixer.Calls().at(6));
  EXPECT_EQ(2, s.mixer.Hooks());
}

TEST(HardResyncer, WaitQuietCoversTheCallsAfterIdle) {
  Resyncer s;
  s.r.PauseAtLimit() = false;
  std::mutex m;
  std::condition_variable cv;
  bool inHook = false, release = false;
  // Holds the worker in its closing hook until the test sets release. That is the moment at which
  // the resync counts as finished but the worker is still using the mixer.
  s.mixer.onHook = [&] {
    std::unique_lock<std::mutex> g(m);
    inHook = true;
    cv.notify_all();
    cv.wait(g, [&] { return release; });
  };
  EXPECT_TRUE(s.r.WaitQuiet(0));
  s.r.RequestResync(2, 100);
  {
    std::unique_lock<std::mutex> g(m);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(20), [&] { return inHook; }));
  }
  // The resync itself is over, its closing call on the mixer is not.
  EXPECT_TRUE(s.r.WaitIdle(0));
  EXPECT_FALSE(s.r.WaitQuiet(0));
  {
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(s.r.WaitQuiet(-1));
  // The count is raised after the callback returns, so finding 1 here proves that WaitQuiet lasted
  // until the hook was over.
  EXPECT_EQ(s.mixer.Hooks(), 1);
}

TEST(HardResyncer, StateChangeResyncsOnceWhenPreloadIsNeededButNeverToStop) {
  Resyncer s;
  s.r.NeedPreload() = true;
  // A change to state 0 makes no goto and leaves the preload flag set, so the next change to
  // another state still finds it.
  s.r.OnStateChanging(0);
  EXPECT_TRUE(s.mixer.Calls().empty());
  EXPECT_TRUE(s.r.NeedPreload().load());

  // A request made during the state-change goto is dropped.
  s.mixer.onGoto = [&] {
    EXPECT_TRUE(s.r.ResyncInProgress());
    s.r.RequestResync(1, 5);
  };
  s.mixer.mixerTime = 720;
  // The goto runs within this call and not on the worker, so the results can be checked without
  // waiting. It uses the mixer's own time, 720, and makes none of the wait, notify and hook calls
  // of a served request.
  s.r.OnStateChanging(1);
  EXPECT_EQ((Calls{"goto 720"}), s.mixer.Calls());
  EXPECT_FALSE(s.r.NeedPreload().load());
  EXPECT_FALSE(s.r.ResyncInProgress());
  EXPECT_EQ(0, s.r.PendingKind());
  EXPECT_TRUE(s.mixer.capture->Has("INFO Need Preload !!!!Resynchronising!!!!"));
  s.mixer.onGoto = nullptr;

  // Without need preload nothing happens.
  s.r.OnStateChanging(1);
  EXPECT_EQ(1u, s.mixer.Calls().size());
}

// Codes 7 and 8 clear both counters, whereas 3 leaves them at 4. None of them starts a resync.
TEST(HardResyncer, SourceClosedEventsClearTheCounters) {
  Resyncer s;
  for (int code : {3, 7, 8}) {
    s.r.VideoMissCounter() = 4;
    s.r.AudioMissCounter() = 4;
    s.r.OnEvent(code, "closed");
    const unsigned want = code == 3 ? 4u : 0u;
    EXPECT_EQ(want, s.r.VideoMissCounter().load()) << code;
    EXPECT_EQ(want, s.r.AudioMissCounter().load()) << code;
  }
  EXPECT_TRUE(s.r.WaitIdle(0));
}

TEST(HardResyncer, ExitThatTimesOutLeavesTheWorkerToFinish) {
  Resyncer s;
  s.mixer.Close();
  s.r.RequestResync(2, 100);
  ASSERT_TRUE(WaitUntil([&] { return s.mixer.Entered() == 1; }));
  // The worker is held in the goto, so a limit of 0 is sure to run out.
  s.r.Exit(0);
  EXPECT_TRUE(s.mixer.capture->Has("ERROR Terminating HardResyncer Thread due to time-out"));
  EXPECT_FALSE(s.r.WorkerEnded());
  s.mixer.Open();
  ASSERT_TRUE(WaitUntil([&] { return s.r.WorkerEnded(); }));
  // The worker finishes the request it was serving, including the hook, before it ends.
  EXPECT_EQ("hook 2", s.mixer.Calls().back());
  // Nothing serves requests any more; a second Exit has nothing to do.
  s.r.RequestResync(2, 1);
  s.r.Exit(0);
  EXPECT_EQ(1, s.mixer.Hooks());
}

TEST(HardResyncer, ExitReachesTheWorkerWhileAnOwnerWaitsForIdle) {
  Resyncer s;
  s.r.PauseAtLimit() = false;
  s.mixer.Close();
  s.r.RequestResync(2, 100);
  ASSERT_TRUE(WaitUntil([&] { return s.mixer.Entered() == 1; }));
  // -1 means that the waiter has not returned yet; 0 and 1 are the two possible results of
  // WaitIdle.
  std::atomic<int> waited{-1};
  qvn::platform::Thread waiter([&] { waited = s.r.WaitIdle(-1) ? 1 : 0; });
  qvn::platform::Thread exiter([&] { s.r.Exit(10000); });
  // The waiter wakes on the exit, not on idle: the resync still runs.
  ASSERT_TRUE(WaitUntil([&] { return waited.load() != -1; }));
  EXPECT_EQ(0, waited.load());
  // Opened only after the waiter has returned, so its result of false cannot come from the resync
  // having ended.
  s.mixer.Open();
  exiter.join();
  waiter.join();
  EXPECT_TRUE(s.r.WorkerEnded());
  EXPECT_FALSE(s.mixer.capture->Has("Terminating"));
}

TEST(HardResyncer, ExitInTimeJoinsTheWorker) {
  Resyncer s;
  s.Serve(2, 1);
  s.r.Exit(5000);
  EXPECT_TRUE(s.r.WorkerEnded());
  EXPECT_FALSE(s.mixer.capture->Has("Terminating"));
}

TEST(HardResyncer, FailureInsideTheWorkerEndsItAndLeavesItIdle) {
  Resyncer s;
  s.mixer.throwOnGoto = true;
  s.r.RequestResync(2, 100);
  // Waits for the end of the worker and not for a hook: the exception leaves the goto before the
  // hook would be called.
  ASSERT_TRUE(WaitUntil([&] { return s.r.WorkerEnded(); }));
  EXPECT_TRUE(s.mixer.capture->Has("ERROR wkrThread failed - Error 0x"));
  // The failure must also clear the busy state, or an owner waiting for idle would wait for a
  // worker that no longer exists.
  EXPECT_TRUE(s.r.WaitIdle(0));
  EXPECT_FALSE(s.r.IsResyncing());
}

// The base mixer with its own state handling; records the gotos and fetches
// with the state it reports meanwhile.
class RecordingMixer : public CTestMixer {
 public:
  int Goto(double t) override {
    // The state is read during the goto itself, which shows whether the resync comes before or
    // after the mixer takes on its new state.
    Record("goto " + std::to_string(static_cast<int>(t)) + " in " + std::to_string(GetState()));
    return 0;
  }
  int Fetch(double t, int mode) override {
    Record("fetch " + std::to_string(static_cast<int>(t)) + " " + std::to_string(mode));
    return 0;
  }
  bool IsAtEnd(double) override { return atEnd; }
  Calls Taken() {
    std::lock_guard<std::mutex> g(m);
    return calls;
  }
  std::atomic<bool> atEnd{false};

 private:
  void Record(const std::string& c) {
    std::lock_guard<std::mutex> g(m);
    calls.push_back(c);
  }
  std::mutex m;
  Calls calls;
};

TEST(HardResyncer, AttachedAsObserverOfAMixerFollowsItsStateChanges) {
  RecordingMixer mixer;
  mixer.SetMixerTime(1200);
  CMMEHardResyncer r;
  mixer.AddObserver(&r, false);
  ASSERT_TRUE(mixer.HasObserver(&r));
  // Attaching the observer is also what gives the resyncer its mixer; SetMixer is not called in
  // this test.
  EXPECT_EQ(r.GetMixer(), static_cast<IMMEMixer*>(&mixer));
  EXPECT_STREQ(r.GetName(), "CMMEHardResyncer");

  // The preload flag is not set yet, so this change must make no goto; the empty list below covers
  // it and the stop after it.
  mixer.SetState(kStatePlay);
  r.NeedPreload() = true;
  mixer.SetState(kStateStop);
  EXPECT_TRUE(mixer.Taken().empty());
  EXPECT_TRUE(r.NeedPreload());
  mixer.SetState(kStatePlay);
  // The goto runs while the mixer still reports the state it leaves.
  EXPECT_EQ(mixer.Taken(), (Calls{"goto 1200 in 0"}));
  EXPECT_FALSE(r.NeedPreload());
  EXPECT_EQ(mixer.GetState(), kStatePlay);

  // A request served by the worker drives the same mixer: a fetch in play
  // that ends on the limit pauses it through its own state change.
  mixer.atEnd = true;
  // Without a position the request uses the mixer's own time, hence the fetch at 1200; mode 14 is
  // the one for the play state.
  r.RequestResync(1);
  // This mixer counts no hooks, so the pause, which the worker sets after the fetch, serves as the
  // sign that the request was carried out.
  ASSERT_TRUE(WaitUntil([&] { return mixer.GetState() == kStatePause; }));
  EXPECT_EQ(mixer.Taken(), (Calls{"goto 1200 in 0", "fetch 1200 14"}));

  mixer.RemoveObserver(&r);
  // Removing the observer must also clear the pointer to the mixer, so that the resyncer keeps no
  // link to it.
  EXPECT_EQ(r.GetMixer(), nullptr);
}

}  // namespace

}  // namespace hard_resyncer_test
