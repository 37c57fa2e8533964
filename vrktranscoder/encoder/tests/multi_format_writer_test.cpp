/*
 * Drives a multi-format writer with fake writers that succeed, fail or block, and checks which of
 * them still get frames, reports, a close and a deletion. The fakes log to a shared Trace that
 * outlives them, so the order of events can be read after the multi-writer is gone. A blocked fake
 * waits on a gate held by the fixture; a second thread opens it while the main thread is closing
 * or destroying the multi-writer. Handlers are passed as raw pointers, so they must outlive the
 * writers that report to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vrktranscoder/encoder/muxer/MultiFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/base/tests/RecordingHandler.h"

using MultiFormatWriter::CMultiFormatWriter;

namespace {

// What a fake writer did, outliving the writer.
struct Trace {
  std::mutex m;
  std::vector<std::string> events;
  // Set for the length of a write and read by CloseWriter, possibly on another thread, hence
  // atomic. A close that finds it true records an overlap.
  std::atomic<bool> writing{false};
  std::atomic<bool> overlapped{false};
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> l(m);
    events.push_back(e);
  }
  // Returns a copy taken under the lock, so a test can walk the list while a writer thread still
  // adds to it.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> l(m);
    return events;
  }
};

enum class Mode { Ok, Fail, Block };

class FakeWriter : public CVrkFormatWriter {
 public:
  // The gate may be left empty except in Block mode, because waiting on a future without shared
  // state is undefined.
  FakeWriter(std::string name, Mode mode, std::shared_ptr<Trace> trace, std::shared_future<void> gate = {})
      : CVrkFormatWriter(0), m_name(std::move(name)), m_mode(mode), m_trace(std::move(trace)), m_gate(gate) {}
  ~FakeWriter() override { m_trace->Add(m_name + " deleted"); }
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>&) override {
    m_trace->writing = true;
    m_trace->Add(m_name + " write");
    // The wait lies between the "write" and "written" events, so a log with the first but not the
    // second shows a write still running.
    if (m_mode == Mode::Block) m_gate.wait();
    m_trace->Add(m_name + " written");
    m_trace->writing = false;
    // Any result but 0 counts as a failed write; Block returns 0 once released, so it is retired
    // for its lateness and not for its result.
    return m_mode == Mode::Fail ? 1 : 0;
  }
  void CloseWriter() override {
    if (m_trace->writing) m_trace->overlapped = true;
    m_trace->Add(m_name + " closed");
  }
  int Open(const std::string&) override { return 0; }
  int Initialize(const WriterInit&) override { return 0; }
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return 0; }
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

 private:
  std::string m_name;
  Mode m_mode;
  std::shared_ptr<Trace> m_trace;
  std::shared_future<void> m_gate;
};

std::shared_ptr<const zok::ISampleContainer> Frame() { return zok::CreateSampleContainer(); }

class MultiWriter : public ::testing::Test {
 protected:
  // The handler must be set before AddWriter, which takes the writer over and leaves w empty.
  void Add(CMultiFormatWriter& mw, const std::string& name, Mode mode, RecordingHandler& handler) {
    auto w = std::make_unique<FakeWriter>(name, mode, trace, gate);
    w->SetReportHandler(&handler);
    mw.AddWriter(std::move(w));
  }
  size_t Count(const std::string& event) {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& e : trace->Events()) n += e == event;
    return n;
  }
  std::shared_ptr<Trace> trace = std::make_shared<Trace>();
  std::promise<void> release;
  // Must stay below release, whose future it takes during initialization. A promise gives its
  // future once; sharing it lets each fake hold a copy.
  std::shared_future<void> gate = release.get_future().share();
  RecordingHandler a, b, c;
};

TEST_F(MultiWriter, NoWriterGivesMinusOne) {
  CMultiFormatWriter mw;
  EXPECT_EQ(mw.WriteFrame(30000, Frame()), -1);
}

// The first frame fails "bad" and moves it from Working to Retired, so the second frame reaches
// "good" alone: one "bad write", two "good written". The retired writer is still closed by
// CloseWriters.
TEST_F(MultiWriter, FailingWriterIsRetiredSilently) {
  CMultiFormatWriter mw;
  Add(mw, "bad", Mode::Fail, a);
  Add(mw, "good", Mode::Ok, b);
  EXPECT_EQ(mw.WriteFrame(30000, Frame()), 0);
  EXPECT_EQ(mw.WriteFrame(30000, Frame()), 0);
  EXPECT_EQ(Count("bad write"), 1u);
  EXPECT_EQ(Count("good written"), 2u);
  EXPECT_EQ(mw.Working().size(), 1u);
  EXPECT_EQ(mw.Retired().size(), 1u);
  EXPECT_TRUE(a.reports.empty());
  mw.CloseWriters(false);
  EXPECT_EQ(Count("bad closed"), 1u);
  EXPECT_EQ(Count("good closed"), 1u);
}

// The result is -1 as soon as a frame leaves no working writer, not just on the frame after.
TEST_F(MultiWriter, AllRetiredOnOneFrameGivesMinusOne) {
  CMultiFormatWriter mw;
  Add(mw, "x", Mode::Fail, a);
  Add(mw, "y", Mode::Fail, b);
  EXPECT_EQ(mw.WriteFrame(30000, Frame()), -1);
}

// A blocked write misses the time-out: the writer is retired with the report,
// gets no further frames, is closed only after its write ended, and the
// multi-writer's end waits for it too.
TEST_F(MultiWriter, SlowWriterIsRetiredAndItsCloseWaitsForTheWrite) {
  auto mw = std::make_unique<CMultiFormatWriter>();
  Add(*mw, "slow", Mode::Block, a);
  Add(*mw, "fast", Mode::Ok, b);
  // Still 0, since "fast" took the frame in time.
  EXPECT_EQ(mw->WriteFrame(1000, Frame()), 0);
  EXPECT_TRUE(a.HasReport(CMultiFormatWriter::kTooSlow));
  EXPECT_EQ(mw->WriteFrame(1000, Frame()), 0);
  EXPECT_EQ(Count("slow write"), 1u);
  EXPECT_EQ(Count("fast written"), 2u);

  mw->ReportErrorToAllWriters("stop");
  EXPECT_TRUE(b.HasReport("stop"));
  EXPECT_TRUE(a.HasReport("stop"));

  // The gate is opened from another thread because CloseWriters does not return before the blocked
  // write has ended.
  std::thread releaser([this] { release.set_value(); });
  mw->CloseWriters(true);
  releaser.join();
  EXPECT_FALSE(trace->overlapped);
  const auto events = trace->Events();
  // Gives the position of the first matching event, or the list's length if there is none.
  const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_LT(at("slow written"), at("slow closed"));
  mw.reset();
  EXPECT_EQ(Count("slow deleted"), 1u);
  EXPECT_EQ(Count("fast deleted"), 1u);
}

TEST_F(MultiWriter, ReportsReachWorkingWritersBeforeRetiredOnes) {
  // Both handlers append to one log, which shows the order between them; separate report lists
  // could not.
  struct Ordered : RecordingHandler {
    Ordered(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
      RecordingHandler::Report(level, text, code);
      log.push_back(name + ":" + std::to_string(level) + ":" + std::to_string(code));
    }
    std::vector<std::string>& log;
    std::string name;
  };
  std::vector<std::string> log;
  Ordered first(log, "first"), second(log, "second");
  CMultiFormatWriter mw;
  auto w1 = std::make_unique<FakeWriter>("first", Mode::Fail, trace);
  w1->SetReportHandler(&first);
  mw.AddWriter(std::move(w1));
  auto w2 = std::make_unique<FakeWriter>("second", Mode::Ok, trace);
  w2->SetReportHandler(&second);
  mw.AddWriter(std::move(w2));
  ASSERT_EQ(mw.WriteFrame(30000, Frame()), 0);
  mw.ReportErrorToAllWriters("failed");
  // "second" was added later but is reported to first, because the frame has already retired
  // "first".
  EXPECT_EQ(log, (std::vector<std::string>{"second:2:4100", "first:2:4100"}));
}

// The end of the multi-writer waits for a retired writer's running write.
TEST_F(MultiWriter, DestructionWaitsForARunningWrite) {
  auto mw = std::make_unique<CMultiFormatWriter>();
  Add(*mw, "slow", Mode::Block, a);
  EXPECT_EQ(mw->WriteFrame(100, Frame()), -1);
  std::thread releaser([this] { release.set_value(); });
  mw.reset();
  releaser.join();
  const auto events = trace->Events();
  // Write, written and deleted: without CloseWriters there is no "closed" event.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "slow written");
  EXPECT_EQ(events[2], "slow deleted");
}

}  // namespace
