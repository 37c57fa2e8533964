/*
 * Checks a queue whose worker thread runs posted events in order: failing events, flushing,
 * stopping, priorities and stops that time out. Scripted events write their runs, cancels and
 * destruction into a Journal, and a Gate holds one event inside Run so that a test can arrange the
 * queue behind it. The usual order is to post a gated event, wait until it has started, post or
 * flush or stop, and then open the gate. Journal and Gate are only referenced by the events, so
 * they have to outlive every event that uses them.
 */
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mmemixer/MMEEventQueueThread.h"
#include "mmemixer/tests/MixerTestSupport.h"
#include "platform/win32/Event.h"
#include "platform/win32/Thread.h"
#include "platform/win32/ThreadPriority.h"

namespace event_queue_test {
namespace {

using qvn::platform::Event;
using qvn::platform::ResetMode;
using qvn::platform::WaitStatus;

// Bounds the waits on a gate, so that a test that goes wrong comes to an end instead of hanging
// there.
constexpr uint32_t kLongWait = 60000;

// What the events of one test did, in order.
struct Journal {
  // Guards the two lists, which the worker writes while the test reads them. The destruction count
  // is atomic instead, since the last reference may be dropped on either thread.
  std::mutex mutex;
  std::vector<int> runs;
  std::vector<int> cancels;
  std::atomic<int> destroyed{0};
  void Ran(int id) {
    std::lock_guard<std::mutex> g(mutex);
    runs.push_back(id);
  }
  void Cancelled(int id) {
    std::lock_guard<std::mutex> g(mutex);
    cancels.push_back(id);
  }
  // Returns a copy made under the lock, so the caller can compare it while the worker goes on
  // writing.
  std::vector<int> Runs() {
    std::lock_guard<std::mutex> g(mutex);
    return runs;
  }
  std::vector<int> Cancels() {
    std::lock_guard<std::mutex> g(mutex);
    return cancels;
  }
};

// Blocks a run until released, and tells when it has started.
struct Gate {
  // Manual reset keeps both events set once signalled, so it does not matter whether the wait or
  // the set comes first.
  Event started{ResetMode::Manual, false};
  Event release{ResetMode::Manual, false};
};

class CScriptedEvent : public IMMEEvent {
 public:
  CScriptedEvent(Journal& j, int id, bool bThrow = false, Gate* gate = nullptr)
      : m_journal(j), m_id(id), m_bThrow(bThrow), m_gate(gate) {}
  ~CScriptedEvent() override { m_journal.destroyed.fetch_add(1); }
  void Run() override {
    if (m_gate != nullptr) {
      m_gate->started.Set();
      // The result is not looked at: once the limit has passed, the event goes on as if it had
      // been released.
      m_gate->release.Wait(kLongWait);
    }
    // Recorded before the throw, so a failing event still appears in the list of runs.
    m_journal.Ran(m_id);
    if (m_bThrow) throw std::runtime_error("event " + std::to_string(m_id) + " failed");
  }
  void Cancel() override { m_journal.Cancelled(m_id); }

 private:
  Journal& m_journal;
  int m_id;
  bool m_bThrow;
  Gate* m_gate;
};

// The tests pass the returned pointer straight to PostEvent and keep none, so an event's
// destruction shows that the queue has let go of it.
TSmartPointer<IMMEEvent> NewEvent(Journal& j, int id, bool bThrow = false, Gate* gate = nullptr) {
  return TSmartPointer<IMMEEvent>(new CScriptedEvent(j, id, bThrow, gate));
}

// Polls without a limit of its own, so it suits only states that the queue is bound to reach.
template <typename Pred>
void WaitUntil(Pred pred) {
  while (!pred()) qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
}

}  // namespace

// A timeout of 0 only asks for the state without waiting, so a result of 0 means the queue counts
// as idle before anything was posted.
TEST(EventQueue, WaitIdleOnANewQueueReturnsAtOnce) {
  CMMEEventQueueThread queue;
  EXPECT_EQ(queue.WaitIdle(0), 0);
  EXPECT_EQ(queue.FlushAndWait(0), 0);
}

TEST(EventQueue, AFailingEventIsLoggedAndTheOthersStillRunInOrder) {
  LogCapture log("quorvane.core");
  Journal j;
  {
    CMMEEventQueueThread queue;
    Gate gate;
    // The gate holds the worker so that all three are queued behind the first.
    queue.PostEvent(NewEvent(j, 1, true, &gate));
    queue.PostEvent(NewEvent(j, 2));
    queue.PostEvent(NewEvent(j, 3));
    // Event 1 cannot finish while the gate is closed, so the queue cannot be idle and the zero
    // wait has to time out.
    EXPECT_EQ(queue.WaitIdle(0), static_cast<int>(VrkTbx::kWaitTimeout));
    gate.release.Set();
    ASSERT_EQ(queue.WaitIdle(-1), 0);
    EXPECT_EQ(j.Runs(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(j.Cancels().empty());
    // The queue's references are gone once it is idle.
    EXPECT_EQ(j.destroyed.load(), 3);
    EXPECT_EQ(queue.GetEventCount(), 0u);
  }
  int errors = 0;
  for (const auto& line : log.Lines()) {
    // rfind with position 0 matches only at the start of the line, so this picks the lines by
    // their level.
    if (line.rfind("ERROR ", 0) == 0) {
      ++errors;
      EXPECT_EQ(line, "ERROR Exception : event 1 failed");
    }
  }
  EXPECT_EQ(errors, 1);
}

TEST(EventQueue, FlushAndWaitLetsTheRunningEventFinishAndCancelsTheQueued) {
  Journal j;
  CMMEEventQueueThread queue;
  Gate gate;
  queue.PostEvent(NewEvent(j, 1, false, &gate));
  // Event 1 must have left the queue before the flush starts; were it still queued, it would be
  // cancelled like the others.
  ASSERT_EQ(gate.started.Wait(kLongWait), WaitStatus::Signaled);
  for (int id = 2; id <= 5; ++id) queue.PostEvent(NewEvent(j, id));
  // Starts with a value other than the expected 0, so the check below proves that the flush really
  // returned 0.
  std::atomic<int> result{-2};
  // The flush waits for event 1, which waits for this test, so it needs a thread of its own.
  qvn::platform::Thread flusher([&] { result = queue.FlushAndWait(-1); });
  // Opening the gate before the flush has begun would let the worker run events 2 to 5 instead of
  // having them cancelled.
  WaitUntil([&] { return queue.IsFlushing(); });
  gate.release.Set();
  flusher.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(j.Runs(), (std::vector<int>{1}));
  EXPECT_EQ(j.Cancels(), (std::vector<int>{2, 3, 4, 5}));
  // One event that ran and four that were cancelled: the queue releases both sorts.
  EXPECT_EQ(j.destroyed.load(), 5);
  EXPECT_FALSE(queue.IsFlushing());
  // The queue goes on afterwards.
  queue.PostEvent(NewEvent(j, 6));
  ASSERT_EQ(queue.WaitIdle(-1), 0);
  EXPECT_EQ(j.Runs(), (std::vector<int>{1, 6}));
}

TEST(EventQueue, StopRunsWhatIsQueuedBeforeTheWorkerEnds) {
  Journal j;
  CMMEEventQueueThread queue;
  Gate gate;
  queue.PostEvent(NewEvent(j, 1, false, &gate));
  ASSERT_EQ(gate.started.Wait(kLongWait), WaitStatus::Signaled);
  queue.PostEvent(NewEvent(j, 2));
  queue.PostEvent(NewEvent(j, 3));
  // Stop blocks until the worker ends, so another thread must open the gate. It waits for
  // IsStopping first, which makes sure that events 2 and 3 run after the stop was asked for.
  qvn::platform::Thread releaser([&] {
    WaitUntil([&] { return queue.IsStopping(); });
    gate.release.Set();
  });
  queue.Stop(static_cast<int>(kLongWait));
  releaser.join();
  EXPECT_EQ(j.Runs(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(j.Cancels().empty());
  // A stopped queue keeps what is posted later until it is destroyed.
  queue.PostEvent(NewEvent(j, 4));
  EXPECT_EQ(queue.GetEventCount(), 1u);
}

TEST(EventQueue, AStopThatTimesOutLeavesTheWorkerAndTheDestructorDropsTheQueuedUnrun) {
  LogCapture log("quorvane.core");
  Journal j;
  // Journal and gate stand outside the queue's scope because the worker still uses them after the
  // queue object is gone.
  Gate gate;
  {
    CMMEEventQueueThread queue;
    queue.PostEvent(NewEvent(j, 1, false, &gate));
    ASSERT_EQ(gate.started.Wait(kLongWait), WaitStatus::Signaled);
    queue.PostEvent(NewEvent(j, 2));
    queue.PostEvent(NewEvent(j, 3));
    // Event 1 is held at the gate, so the 20 ms are sure to run out.
    queue.Stop(20);
    EXPECT_TRUE(log.Contains("still runs after 20 ms; left to finish on its own"));
  }
  // The two queued are gone unrun and uncancelled; the running one is alive.
  EXPECT_EQ(j.destroyed.load(), 2);
  EXPECT_TRUE(j.Runs().empty());
  EXPECT_TRUE(j.Cancels().empty());
  gate.release.Set();
  // Waits until event 1 is destroyed, not just run, because its destructor still writes to the
  // journal, which ends with this test.
  WaitUntil([&] { return j.destroyed.load() == 3; });
  EXPECT_EQ(j.Runs(), (std::vector<int>{1}));
}

TEST(EventQueue, EventsPostedBeforeWaitIdleHaveAllRunWhenItReturns) {
  CMMEEventQueueThread queue;
  Journal j;
  // The second post lands while the worker may be finding the queue empty
  // after the first.
  for (int i = 0; i < 1000; ++i) {
    queue.PostEvent(NewEvent(j, 2 * i));
    queue.PostEvent(NewEvent(j, 2 * i + 1));
    ASSERT_EQ(queue.WaitIdle(-1), 0);
    // Each round adds two runs, so after round i there are 2 * i + 2: 2 after the first round and
    // 2000 after the last.
    ASSERT_EQ(j.Runs().size(), static_cast<size_t>(2 * i + 2)) << "at post " << i;
  }
}

TEST(EventQueue, SetPriorityLowersTheWorkerThread) {
  CMMEEventQueueThread queue;
  std::atomic<uint32_t> tid{0};
  class CWhoAmI : public IMMEEvent {
   public:
    explicit CWhoAmI(std::atomic<uint32_t>& t) : m_t(t) {}
    // Runs on the worker, so it yields the worker's thread id, by which the priority is then read
    // from outside.
    void Run() override { m_t = qvn::platform::CurrentThreadId(); }
    void Cancel() override {}

   private:
    std::atomic<uint32_t>& m_t;
  };
  queue.PostEvent(TSmartPointer<IMMEEvent>(new CWhoAmI(tid)));
  ASSERT_EQ(queue.WaitIdle(-1), 0);
  // 0 is the starting value, so this makes sure that the event has run before the id is used.
  ASSERT_NE(tid.load(), 0u);
  EXPECT_EQ(queue.SetPriority(-1), 1);  // below normal
  EXPECT_EQ(qvn::platform::GetThreadNice(tid.load()), 5);
  EXPECT_EQ(queue.SetPriority(-15), 1);  // idle
  EXPECT_EQ(qvn::platform::GetThreadNice(tid.load()), 19);
}

TEST(EventQueue, AnEventThatStopsItsOwnQueueEndsTheWorkerAfterThePass) {
  LogCapture log("quorvane.core");
  Journal j;
  auto queue = std::make_unique<CMMEEventQueueThread>();
  class CStopper : public IMMEEvent {
   public:
    explicit CStopper(CMMEEventQueueThread& q) : m_q(q) {}
    // This calls Stop on the worker itself. Waiting there for the worker to end could never
    // succeed and would use up the 60 seconds, so the queue must not wait in this case.
    void Run() override { m_q.Stop(60000); }
    void Cancel() override {}

   private:
    CMMEEventQueueThread& m_q;
  };
  Gate gate;
  // The gate makes sure that the stopper and event 2 are both queued before the worker gets to
  // them; event 2 must still run although the stop comes first.
  queue->PostEvent(NewEvent(j, 1, false, &gate));
  ASSERT_EQ(gate.started.Wait(kLongWait), WaitStatus::Signaled);
  queue->PostEvent(TSmartPointer<IMMEEvent>(new CStopper(*queue)));
  queue->PostEvent(NewEvent(j, 2));
  gate.release.Set();
  ASSERT_EQ(queue->WaitIdle(-1), 0);
  EXPECT_EQ(j.Runs(), (std::vector<int>{1, 2}));
  // Destroyed before the log is read, so that a message from the destructor would be caught too.
  queue.reset();
  EXPECT_FALSE(log.Contains("left to finish on its own"));
}

}  // namespace event_queue_test
