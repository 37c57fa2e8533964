#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"

#include "formathandlers/helpers/tests/ServerFrames.h"
#include "vrktranscoder/vrkformatwriterex/target/tests/QuietFrameWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace serverframes;

namespace {

struct Calls {
  std::atomic<int> init{0}, writes{0}, timeouts{0}, failures{0}, inout{0}, destroyed{0};
  std::atomic<bool> readAfterRelease{false};
};

class FakeWriter : public IFrameWriter {
 public:
  enum Mode { kGood, kFailInit, kFailWrite, kHang };
  FakeWriter(Calls& c, Mode m, std::shared_future<void> release = {}) : m_c(c), m_mode(m), m_release(release) {}
  ~FakeWriter() override { ++m_c.destroyed; }
  bool Initialize(const std::shared_ptr<zok::ISampleContainer>&, std::int32_t, const CTimeCode&) override {
    ++m_c.init;
    return m_mode != kFailInit;
  }
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    ++m_c.writes;
    if (m_mode == kHang) {
      m_release.wait();
      // Still reading the frame after the target is gone.
      const auto video = OfVariant(*frame, 2);
      m_c.readAfterRelease = !video.empty() && DataOf(video[0]).size() > 0;
    }
    return m_mode != kFailWrite;
  }
  void SetInOut(std::int32_t, std::int32_t) override { ++m_c.inout; }
  void SetDuration(std::int32_t) override {}
  void ReportTimeOut() override { ++m_c.timeouts; }
  void ReportFailure() override { ++m_c.failures; }
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>&) override {}

 private:
  Calls& m_c;
  Mode m_mode;
  std::shared_future<void> m_release;
};

std::vector<std::uint8_t> ImxBytes() {
  std::vector<std::uint8_t> b(64, 0x5A);
  b[0] = 0; b[1] = 0; b[2] = 1; b[3] = 0xB3;
  return b;
}

std::shared_ptr<zok::ISampleContainer> Frame(std::int64_t start = 0) {
  auto f = zok::CreateSampleContainer();
  f->AddSample(ServerSample(zok::VCodecFamily_Mpeg2, ImxBytes(), 0, static_cast<zok::picture_structure>(3),
                            zok::scan_mode_Interlaced, start));
  return f;
}

TEST(FrameTarget, FactoryAndRefusedFrames) {
  EXPECT_EQ(CreateFrameTarget(qvn::media::OvxVideoCodec::kMjpegLowRes), nullptr);
  auto target = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->WriteFrame(Frame()), 1);  // no writer

  Calls c;
  target->AddAsyncWriter(std::make_unique<FakeWriter>(c, FakeWriter::kGood));
  EXPECT_EQ(target->WriteFrame(zok::CreateSampleContainer()), 2);   // no video
  EXPECT_EQ(target->WriteFrame(Frame(4294967267LL)), 2);           // 2^32 - 29
  EXPECT_EQ(c.init, 0);
  EXPECT_EQ(target->WriteFrame(Frame(4294967266LL)), 0);           // 2^32 - 30
  EXPECT_EQ(target->WriteFrame(Frame(-5)), 0);
  EXPECT_EQ(c.init, 1);
  EXPECT_EQ(c.inout, 1);
  EXPECT_EQ(c.writes, 2);
  target->CloseWriters();
  EXPECT_EQ(c.destroyed, 1);
  EXPECT_EQ(target->WriteFrame(Frame()), 1);
}

class SkippingHelper : public CIMXFormatHelperEx {
 public:
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>&, int) override { return 2; }
};

TEST(FrameTarget, SkippedFramesDoNotInitialiseWriters) {
  Calls c;  // outlives the target, whose writers count into it
  CFrameTarget target(std::make_unique<SkippingHelper>());
  target.AddAsyncWriter(std::make_unique<FakeWriter>(c, FakeWriter::kGood));
  EXPECT_EQ(target.WriteFrame(Frame()), 0);
  EXPECT_EQ(c.init, 0);
  EXPECT_EQ(c.writes, 0);
}

TEST(FrameTarget, FailingWritersAreDroppedOthersGoOn) {
  Calls good, badInit, badWrite;  // outlive the targets
  auto target = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
  target->AddAsyncWriter(std::make_unique<FakeWriter>(badInit, FakeWriter::kFailInit));
  target->AddAsyncWriter(std::make_unique<FakeWriter>(good, FakeWriter::kGood));
  target->AddAsyncWriter(std::make_unique<FakeWriter>(badWrite, FakeWriter::kFailWrite));
  EXPECT_EQ(target->WriteFrame(Frame()), 0);
  EXPECT_EQ(badInit.destroyed, 1);  // destroyed at once
  EXPECT_EQ(badWrite.failures, 1);
  EXPECT_EQ(badWrite.timeouts, 0);
  EXPECT_EQ(target->FailedCount(), 1u);
  EXPECT_EQ(target->WriteFrame(Frame()), 0);
  EXPECT_EQ(good.writes, 2);
  EXPECT_EQ(badWrite.writes, 1);

  Calls only, none;
  auto lone = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
  lone->AddAsyncWriter(std::make_unique<FakeWriter>(only, FakeWriter::kFailWrite));
  EXPECT_EQ(lone->WriteFrame(Frame()), 1);

  auto noInit = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
  noInit->AddAsyncWriter(std::make_unique<FakeWriter>(none, FakeWriter::kFailInit));
  EXPECT_EQ(noInit->WriteFrame(Frame()), 1);
  EXPECT_EQ(noInit->WriteFrame(Frame()), 1);
  EXPECT_EQ(none.init, 1);
}

TEST(FrameTarget, HangingWriterIsDetachedAndKeepsItsFrame) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Calls good, hang;
  {
    auto target = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
    target->SetJoinTimeout(50);
    target->AddAsyncWriter(std::make_unique<FakeWriter>(hang, FakeWriter::kHang, released));
    target->AddAsyncWriter(std::make_unique<FakeWriter>(good, FakeWriter::kGood));
    EXPECT_EQ(target->WriteFrame(Frame()), 0);
    EXPECT_EQ(hang.timeouts, 1);
    EXPECT_EQ(hang.failures, 1);
    EXPECT_EQ(target->WriteFrame(Frame()), 0);
    EXPECT_EQ(good.writes, 2);
    EXPECT_EQ(hang.writes, 1);
  }
  // The target is gone; the hung write still reads its own frame.
  EXPECT_EQ(hang.destroyed, 0);
  release.set_value();
  for (int i = 0; i < 2000 && hang.destroyed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(hang.destroyed, 1);
  EXPECT_TRUE(hang.readAfterRelease);
}

// Started writes run while the caller goes on: the start returns before the
// write ends, the finish waits for it and tells what became of it; a start or
// a close while writes run waits for them first.
TEST(FrameTarget, StartedWritesRunWhileTheCallerGoesOn) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Calls gated;
  auto target = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
  target->AddAsyncWriter(std::make_unique<FakeWriter>(gated, FakeWriter::kHang, released));
  ASSERT_EQ(target->StartFrame(Frame()), 0);
  EXPECT_TRUE(target->WritesRunning());
  for (int i = 0; i < 2000 && gated.writes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(gated.writes, 1);  // under way, held by the gate, and the caller is here
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
  });
  ASSERT_EQ(target->StartFrame(Frame()), 0);  // waited for the first write
  opener.join();
  EXPECT_EQ(target->FinishFrame(), 0);
  EXPECT_FALSE(target->WritesRunning());
  EXPECT_EQ(gated.writes, 2);
  EXPECT_EQ(target->FinishFrame(), 0);  // nothing under way: the writer goes on
  ASSERT_EQ(target->StartFrame(Frame()), 0);
  target->CloseWriters();  // waits for the third write
  EXPECT_EQ(gated.writes, 3);
  EXPECT_EQ(gated.destroyed, 1);

  // A lone writer that fails: the start succeeds, the finish says none is left.
  Calls failing;
  auto lone = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
  lone->AddAsyncWriter(std::make_unique<FakeWriter>(failing, FakeWriter::kFailWrite));
  ASSERT_EQ(lone->StartFrame(Frame()), 0);
  EXPECT_EQ(lone->FinishFrame(), 1);
  EXPECT_EQ(failing.failures, 1);
  EXPECT_EQ(lone->StartFrame(Frame()), 1);
}

}  // namespace

namespace {

class CountingHelper : public CIMXFormatHelperEx {
 public:
  explicit CountingHelper(std::atomic<int>& n) : m_n(n) {}
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int keep) override {
    ++m_n;
    return CIMXFormatHelperEx::VrkToStandardFormat(frame, keep);
  }

 private:
  std::atomic<int>& m_n;
};

// A frame prepared while the writers still write the one before is converted
// then, once: its start converts nothing more. A start of another frame than
// the one prepared converts its own; refused and skipped frames keep their
// answers.
TEST(FrameTarget, AFramePreparedAheadIsConvertedOnceWhileTheLastIsWritten) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Calls gated;
  std::atomic<int> conversions{0};
  CFrameTarget target(std::make_unique<CountingHelper>(conversions));
  target.AddAsyncWriter(std::make_unique<FakeWriter>(gated, FakeWriter::kHang, released));
  ASSERT_EQ(target.StartFrame(Frame()), 0);
  EXPECT_EQ(conversions, 1);
  const auto second = Frame(2);
  EXPECT_TRUE(OfVariant(*second, 2).empty());
  EXPECT_EQ(target.PrepareFrame(second), 0);
  EXPECT_EQ(conversions, 2);
  EXPECT_TRUE(target.WritesRunning());  // converted while the first is held
  EXPECT_FALSE(OfVariant(*second, 2).empty());  // its standard picture made
  release.set_value();
  ASSERT_EQ(target.StartFrame(second), 0);
  EXPECT_EQ(conversions, 2);
  EXPECT_EQ(target.FinishFrame(), 0);
  EXPECT_EQ(gated.writes, 2);

  EXPECT_EQ(target.PrepareFrame(Frame(4)), 0);
  EXPECT_EQ(target.WriteFrame(Frame(6)), 0);  // not the one prepared
  EXPECT_EQ(conversions, 4);
  EXPECT_EQ(gated.writes, 3);

  EXPECT_EQ(target.PrepareFrame(zok::CreateSampleContainer()), 2);
  EXPECT_EQ(gated.writes, 3);

  Calls c;
  CFrameTarget skipping(std::make_unique<SkippingHelper>());
  skipping.AddAsyncWriter(std::make_unique<FakeWriter>(c, FakeWriter::kGood));
  const auto skipped = Frame();
  EXPECT_EQ(skipping.PrepareFrame(skipped), 3);
  EXPECT_EQ(skipping.StartFrame(skipped), 0);
  EXPECT_FALSE(skipping.WritesRunning());
  EXPECT_EQ(c.writes, 0);
}

}  // namespace

namespace {

// Writes frames as told: fails at frame FAILAT (0 never), finishes after
// frame FINISHAT, each write taking DELAY; records the starts it saw.
class GroupWriter : public QuietFrameWriter {
 public:
  GroupWriter(std::vector<std::int64_t>& seen, int failAt, int finishAt = 0,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : m_seen(seen), m_failAt(failAt), m_finishAt(finishAt), m_delay(delay) {}
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    std::this_thread::sleep_for(m_delay);
    const auto video = frame->GetVideoSampleList(nullptr, nullptr);
    m_seen.push_back(video.empty() ? -1 : video.front()->GetTimeLimits().start);
    return static_cast<int>(m_seen.size()) != m_failAt;
  }
  bool IsFinished() override { return m_finishAt > 0 && static_cast<int>(m_seen.size()) >= m_finishAt; }

 private:
  std::vector<std::int64_t>& m_seen;
  int m_failAt, m_finishAt;
  std::chrono::milliseconds m_delay;
};

// A group's frames are written in order by each writer; a writer stops at
// the frame that fails and after the one that finishes it, and the target
// tells which frame of the group was reached.
TEST(FrameTarget, AGroupIsWrittenInOrderAndStopsWhereAWriterFailsOrFinishes) {
  std::vector<std::int64_t> good, failing, finishing;
  auto target = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
  target->AddAsyncWriter(std::make_unique<GroupWriter>(good, 0));
  target->AddAsyncWriter(std::make_unique<GroupWriter>(failing, 2));
  target->AddAsyncWriter(std::make_unique<GroupWriter>(finishing, 0, 3));
  for (std::int64_t start : {10, 12, 14, 16}) ASSERT_EQ(target->QueueFrame(Frame(start)), 0);
  EXPECT_FALSE(target->WritesRunning());  // queued, not started
  target->StartQueued();
  EXPECT_EQ(target->FinishFrame(), 0);
  EXPECT_EQ(good, (std::vector<std::int64_t>{10, 12, 14, 16}));
  EXPECT_EQ(failing, (std::vector<std::int64_t>{10, 12}));
  EXPECT_EQ(finishing, (std::vector<std::int64_t>{10, 12, 14}));
  EXPECT_EQ(target->LastFrameReached(), 3u);
  EXPECT_EQ(target->FailedCount(), 1u);
  EXPECT_EQ(target->FinishedCount(), 1u);
  EXPECT_EQ(target->WorkingCount(), 1u);

  // A lone writer failing in the middle of a group: none left, and the count
  // ends at its frame.
  std::vector<std::int64_t> lone;
  auto single = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
  single->AddAsyncWriter(std::make_unique<GroupWriter>(lone, 2));
  for (std::int64_t start : {0, 2, 4}) ASSERT_EQ(single->QueueFrame(Frame(start)), 0);
  single->StartQueued();
  EXPECT_EQ(single->FinishFrame(), 1);
  EXPECT_EQ(single->LastFrameReached(), 1u);
  EXPECT_EQ(lone.size(), 2u);
  EXPECT_EQ(single->QueueFrame(Frame(6)), 1);
}

// The time-out holds for each frame of a group, not for the group: frames
// that each end within it never drop their writer, however many.
TEST(FrameTarget, TheTimeOutHoldsForEachFrameOfAGroup) {
  std::vector<std::int64_t> slow;
  auto target = CreateFrameTarget(qvn::media::OvxVideoCodec::kImx);
  target->SetJoinTimeout(300);
  target->AddAsyncWriter(std::make_unique<GroupWriter>(slow, 0, 0, std::chrono::milliseconds(60)));
  for (std::int64_t start = 0; start < 16; start += 2) ASSERT_EQ(target->QueueFrame(Frame(start)), 0);
  target->StartQueued();  // some 480 ms in all
  EXPECT_EQ(target->FinishFrame(), 0);
  EXPECT_EQ(slow.size(), 8u);
  EXPECT_EQ(target->FailedCount(), 0u);
}

}  // namespace
