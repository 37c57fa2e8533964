/*
 * Tests the writer that reads samples from a navigator on its own thread and passes them to a
 * frame target up to a requested field position. ScriptedNavigator plays back a list of samples
 * and read statuses, and RecordingTarget notes the start time of what arrives, so a test compares
 * lists of ids. The fixture's Make starts a writer and Write issues one request and waits for its
 * end. Failures on the worker thread are expected to surface as CQvnError from WaitWriteDone and
 * Stop. Two tests at the end check helper functions without starting a thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ftp/jobio/AsyncBlockWriter.h"
#include "ftp/jobio/QvnError.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"

namespace qvn::jobio {
namespace {

using testing::LogLines;

// One scripted read: a sample (its id is its start time) or a read status.
struct Step {
  // Any value but 0 makes this step a bare read status, and the other fields are ignored.
  int32_t status = 0;
  int64_t id = 0;
  zok::video_frame_type type = zok::video_frame_type_NotSet;  // NotSet: not MPEG-2 long GOP
  // Temporal reference: the picture's place in display order within its group, which differs from
  // the order of the steps.
  int16_t tr = -1;
};

Step Pic(int64_t id, char type, int16_t tr) {
  return {0, id, type == 'I' ? zok::video_frame_type_I : type == 'P' ? zok::video_frame_type_P : zok::video_frame_type_B, tr};
}
// With the type left at NotSet the navigator builds H.264 parameters, so the display order of a
// group does not hold up the end of a request.
Step Frame(int64_t id) { return {0, id}; }
Step Status(int32_t s) { return {s}; }

class ScriptedNavigator : public IBlockNavigator {
 public:
  int32_t ReadNextSample(zok::ISampleContainer& c, const std::vector<int>& kinds, int32_t mode) override {
    std::lock_guard<std::mutex> g(mutex);
    // Checked on each read: the writer must ask for these sample kinds in this order, and with
    // mode 2.
    EXPECT_EQ((std::vector<int>{2, 1, 3}), kinds);
    EXPECT_EQ(2, mode);
    ++reads;
    // Running past the script gives 5, "No more data", which the writer treats as a failure. A
    // script for a successful request therefore ends in status 4 or holds more samples than are
    // read.
    if (next >= steps.size()) return 5;
    // A status step is used up like a sample, so the read after it carries on with the next step.
    const Step s = steps[next++];
    if (s.status != 0) return s.status;
    std::shared_ptr<zok::IVideoParameters> p;
    if (s.type != zok::video_frame_type_NotSet) {
      auto m = std::make_shared<zok::Mpeg2VideoParameters>();
      m->SetMpeg2Codec(static_cast<zok::Mpeg2VideoParameters::Mpeg2Codec>(2));
      m->SetVideoFrameType(s.type);
      m->SetTemporalReference(s.tr);
      p = m;
    } else {
      p = std::make_shared<zok::H264VideoParameters>();
    }
    static const auto track = zok::CreateTrack("v", 1, zok::kContentVideo, 1,
                                               zok::CreateTrackCreatorIdentifier("block writer tests"));
    // The id becomes the start of the time limits, the value RecordingTarget writes down.
    c.AddSample(zok::CreateVideoSample(p, zok::CreateChannelInfo(track, {0}), zok::CreateBuffer(),
                                       zok::TimeLimits(s.id, 1, 25, 1)));
    return 0;
  }
  uint32_t GetPictureCountPerSample() const override { return pictures; }
  bool IsProgressive() const override { return progressive; }
  std::shared_ptr<const zok::IAudioParameters> GetAudioParameters() const override { return audio; }
  qvn::media::OvxVideoCodec GetBlockVideoCodec() const override { return blockCodec; }

  std::mutex mutex;
  std::vector<Step> steps;
  std::size_t next = 0;
  int reads = 0;
  uint32_t pictures = 1;
  bool progressive = false;
  std::shared_ptr<const zok::IAudioParameters> audio;
  qvn::media::OvxVideoCodec blockCodec = qvn::media::OvxVideoCodec::kNotSet;
};

class RecordingTarget : public CFrameTarget {
 public:
  // The frame is recorded before the result is returned, so one that is refused still appears in
  // written.
  int32_t WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& c) override {
    std::unique_lock<std::mutex> g(mutex);
    // Waiting gives up the mutex, so Release() and Written() can get in while the worker is held
    // here.
    cv.wait(g, [this] { return !blocked; });
    for (const auto& v : c->GetVideoSampleList(nullptr, nullptr)) written.push_back(v->GetTimeLimits().start);
    return result;
  }
  void AddAsyncWriter(std::unique_ptr<IFrameWriter>) override {}
  std::size_t GetWriterCount() const override { return 0; }
  std::vector<int64_t> Written() {
    std::lock_guard<std::mutex> g(mutex);
    return written;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> g(mutex);
      // Changed under the mutex, so the worker cannot miss the change between testing the flag and
      // going to sleep.
      blocked = false;
    }
    cv.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool blocked = false;
  int32_t result = 0;
  std::vector<int64_t> written;
};

class AsyncBlockWriterTest : public ::testing::Test {
 protected:
  // The writer gets the address of holder, not the navigator itself. A test with its own navigator
  // has to point holder at it before this call.
  void Make(std::chrono::milliseconds wait = std::chrono::milliseconds(4000)) {
    writer = std::make_unique<AsyncBlockWriter>(&holder, target, wait);
    writer->Start();
  }
  // One request, waited for to its end.
  void Write(uint32_t limit) {
    writer->RequestWrite(limit);
    // WaitWriteDone() may return false while the request is still running, so it is called until
    // it returns true; a failure leaves the loop as an exception.
    while (!writer->WaitWriteDone()) {
    }
  }
  ScriptedNavigator navigator;
  IBlockNavigator* holder = &navigator;
  std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
  // Declared last and so destroyed first, before the target, holder and navigator it works with.
  std::unique_ptr<AsyncBlockWriter> writer;
};

TEST_F(AsyncBlockWriterTest, LongGopRequestGoesOnToCompleteDisplayOrder) {
  // Decode order I(2) B(0) B(1) P(5) B(3) B(4), then the next GOP.
  navigator.steps = {Pic(1, 'I', 2), Pic(2, 'B', 0), Pic(3, 'B', 1), Pic(4, 'P', 5),
                     Pic(5, 'B', 3), Pic(6, 'B', 4), Pic(7, 'I', 2), Pic(8, 'B', 0), Status(4)};
  Make();
  Write(8);  // interlaced: the limit is reached after P(5)
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5, 6}), target->Written());
  EXPECT_EQ(7, navigator.reads);
  // The picture read past the end is the first one of the next request.
  Write(16);
  // The picture kept from the first request comes first. B(0) brings the position to 16, but place
  // 1 of the new group is open, so the writer reads on and status 4 ends the request.
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}), target->Written());
  writer->Stop();
}

TEST_F(AsyncBlockWriterTest, ReportsWhetherTheWritesEndOnAWholeGroupOfPictures) {
  // The block ends after P(5) while B(3) and B(4) are still to come.
  navigator.steps = {Pic(1, 'I', 2), Pic(2, 'B', 0), Pic(3, 'B', 1), Pic(4, 'P', 5), Status(4),
                     Pic(5, 'B', 3), Pic(6, 'B', 4), Pic(7, 'I', 2), Status(4)};
  Make();
  Write(8);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4}), target->Written());
  // Places 0, 1, 2 and 5 are written, which leaves a gap at 3 and 4.
  EXPECT_FALSE(writer->IsDisplayOrderComplete());
  Write(8);  // the same limit again: the rest of the group, not beyond
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5, 6}), target->Written());
  EXPECT_TRUE(writer->IsDisplayOrderComplete());
  writer->Stop();
}

// Frames are progressive, so a limit equals a frame count. A frame read beyond a limit or ahead of
// a block end must turn up in a later request, exactly once and in order.
TEST_F(AsyncBlockWriterTest, ConsecutiveRequestsLoseNoFrame) {
  for (int64_t i = 1; i <= 10; ++i) navigator.steps.push_back(Frame(i));
  // Placed behind the fifth frame, so the block ends in the middle of the request for 8.
  navigator.steps.insert(navigator.steps.begin() + 5, Status(4));  // need next block
  navigator.steps.push_back(Status(4));
  navigator.progressive = true;
  Make();
  Write(3);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), target->Written());
  Write(3);  // not above the position: the kept frame stays kept, nothing read
  EXPECT_EQ(3u, target->Written().size());
  Write(8);  // stops at "Need next block" after frame 5
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5}), target->Written());
  // The same limit again picks up at frame 6 and fills the request to 8; the next one adds 9 and
  // 10.
  Write(8);
  Write(10);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), target->Written());
  writer->Stop();
}

TEST_F(AsyncBlockWriterTest, PositionAdvancesByFieldsPerPicture) {
  struct Case {
    bool progressive;
    uint32_t pictures;
    std::size_t writtenForLimit8;
  };
  // A sample advances the position by its picture count, doubled for interlaced video. Limit 8
  // thus takes 8 samples at one field each, 4 at two, and 2 at four (two interlaced pictures per
  // sample).
  for (const Case c : {Case{true, 1, 8}, Case{false, 1, 4}, Case{true, 2, 4}, Case{false, 2, 2}}) {
    ScriptedNavigator nav;
    // Twenty samples exceed what any case needs, so the script cannot run out and turn the result
    // into a failure.
    for (int64_t i = 1; i <= 20; ++i) nav.steps.push_back(Frame(i));
    nav.progressive = c.progressive;
    nav.pictures = c.pictures;
    holder = &nav;
    target = std::make_shared<RecordingTarget>();
    Make();
    Write(8);
    EXPECT_EQ(c.writtenForLimit8, target->Written().size()) << c.progressive << c.pictures;
    writer->Stop();
  }
}

TEST_F(AsyncBlockWriterTest, ReadResults) {
  struct Case {
    int32_t status;
    int32_t code;  // 0: normal end
    const char* message;
  };
  // Statuses 3 and 4 end a request normally. The others fail with code 5605 and a text that names
  // the status, or its number if it is unknown.
  const std::vector<Case> cases = {
      {3, 0, ""},
      {4, 0, ""},
      {1, 5605, "Error append during reading, err: Failed to process block"},
      {2, 5605, "Error append during reading, err: Sample container is not compliant"},
      {5, 5605, "Error append during reading, err: No more data"},
      {9, 5605, "Error append during reading, err: Unknown error number: 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    LogLines log;  // before the worker can log
    ScriptedNavigator nav;
    // The frame ahead of the status shows that what was read before a failure still reaches the
    // target.
    nav.steps = {Frame(1), Status(c.status)};
    holder = &nav;
    target = std::make_shared<RecordingTarget>();
    Make();
    // Far above what one frame can reach, so the status and not the limit ends the request.
    writer->RequestWrite(100);
    if (c.code == 0) {
      while (!writer->WaitWriteDone()) {
      }
      writer->Stop();
    } else {
      for (int i = 0; i < 2; ++i) {  // every later wait rethrows
        try {
          while (!writer->WaitWriteDone()) {
          }
          ADD_FAILURE() << "no failure";
        } catch (const CQvnError& e) {
          EXPECT_EQ(c.code, e.GetCode());
          EXPECT_EQ(c.message, std::string(e.what()));
        }
      }
      writer->RequestWrite(200);  // the thread is gone: the wait still rethrows
      EXPECT_THROW(writer->WaitWriteDone(), CQvnError);
      // Stop() has to report the failure as well, so a caller that never waited still learns of
      // it.
      EXPECT_THROW(writer->Stop(), CQvnError);
      // The log text is expected with the message directly behind "Exception caught", without a
      // separator.
      EXPECT_TRUE(log.Contains(std::string("Exception caught") + c.message));
      EXPECT_TRUE(log.Contains(std::string("An error occured during writing, ") + c.message));
    }
    EXPECT_EQ(std::vector<int64_t>{1}, target->Written());
  }
}

// Any result but 0 from the target ends the writing with code 4040 and the result in the text. The
// second sample must not be read after that, hence the single read.
TEST_F(AsyncBlockWriterTest, FrameTargetRefusal) {
  navigator.steps = {Frame(1), Frame(2)};
  target->result = 7;
  Make();
  writer->RequestWrite(10);
  try {
    while (!writer->WaitWriteDone()) {
    }
    ADD_FAILURE() << "no failure";
  } catch (const CQvnError& e) {
    EXPECT_EQ(4040, e.GetCode());
    // The text is compared letter by letter, so the spelling in the writer's message is part of
    // the check.
    EXPECT_STREQ("Error append during writing, stus:7", e.what());
  }
  EXPECT_THROW(writer->Stop(), CQvnError);
  EXPECT_EQ(1, navigator.reads);
}

TEST_F(AsyncBlockWriterTest, StopDuringLongRequestWarnsThenJoins) {
  navigator.steps = {Frame(1), Frame(2), Status(4)};
  navigator.progressive = true;
  // Holds the worker inside its first WriteFrame, so the request cannot finish before Release() is
  // called.
  target->blocked = true;
  Make(std::chrono::milliseconds(1));
  LogLines log;
  // Must come after LogLines, whose constructor sets this logger to Debug.
  log4cxx::Logger::getLogger("quorvane.core")->setLevel(log4cxx::Level::getTrace());
  writer->RequestWrite(2);
  // Stop() occupies the test's thread, so a second thread has to free the target. It waits for two
  // warnings, which proves that Stop() keeps waiting after its first time-out; with fewer the loop
  // would not end.
  std::thread release([&] {
    int warnings = 0;
    while (warnings < 2) {
      // Each round counts a new copy of all lines, so the count starts again at 0 to avoid
      // counting a warning twice.
      warnings = 0;
      for (const auto& l : log.Lines())
        if (l.message == "Time out, wait for writting thread to finalize writting") ++warnings;
      std::this_thread::yield();
    }
    target->Release();
  });
  EXPECT_NO_THROW(writer->Stop());
  release.join();
  // Both frames arrive although Stop() was called early: the running request is finished, not cut
  // off.
  EXPECT_EQ((std::vector<int64_t>{1, 2}), target->Written());
  EXPECT_TRUE(log.Contains("Time out exceeded"));
  EXPECT_TRUE(log.Contains("Interrupt requested for current thread (write finished)"));
  // A time-out while stopping is a warning, not an error.
  EXPECT_TRUE(log.Errors().empty());
}

TEST(AsyncBlockWriter, DisplayOrderOfNonMpeg2IsComplete) {
  int last = 7;
  EXPECT_TRUE(IsMpeg2DisplayOrderComplete(&last, {}));
  // With nothing to examine the order counts as complete, and the caller's last position must stay
  // untouched.
  EXPECT_EQ(7, last);
  std::ostringstream s;
  s << BlockReadStatus{4} << "|" << BlockReadStatus{-3};
  EXPECT_EQ("Need next block|Unknown error number: -3", s.str());
}

class FakeBackupJob : public IBackupJob {
 public:
  IQvnJob& Base() override { return job; }
  uint32_t GetExpectedInField() const override { return 0; }
  int32_t GetVideoSystem() const override { return 3; }
  void SetAudioCodec(int ch, int32_t c) override { codecs.at(static_cast<std::size_t>(ch)) = c; }
  void SetPairedField(bool b) override { paired = b; }
  testing::FakeJob job;
  // Starts at -1, a value the test does not expect, so a channel that is never set stands out.
  // Access through at() makes a channel beyond 15 throw.
  std::vector<int32_t> codecs = std::vector<int32_t>(16, -1);
  bool paired = false;
};

TEST(AsyncBlockWriter, AppliesServerAudioCodecs) {
  ScriptedNavigator nav;
  auto ovx = std::make_shared<zok::OvxAudioParameters>();
  ovx->SetOvxAudioCodec(0, static_cast<zok::OvxAudioParameters::OvxAudioCodec>(1));
  ovx->SetOvxAudioCodec(1, static_cast<zok::OvxAudioParameters::OvxAudioCodec>(2));
  ovx->SetOvxAudioCodec(2, static_cast<zok::OvxAudioParameters::OvxAudioCodec>(3));
  nav.audio = ovx;
  nav.blockCodec = qvn::media::OvxVideoCodec::kMjpeg;
  nav.pictures = 2;
  FakeBackupJob job;
  AsyncBlockWriter::ApplyNavigatorAudioCodecs(nav, job);
  // Codecs 1 and 2 are carried over, while the 3 on the third channel must arrive as 0. The
  // channels without an entry are also expected to be set to 0.
  std::vector<int32_t> expected(16, 0);
  expected[0] = 1;
  expected[1] = 2;
  EXPECT_EQ(expected, job.codecs);
  EXPECT_TRUE(job.paired);
  nav.pictures = 1;
  // The second call has to clear the flag: paired follows the picture count, two giving true and
  // one giving false.
  AsyncBlockWriter::ApplyNavigatorAudioCodecs(nav, job);
  EXPECT_FALSE(job.paired);
}

}  // namespace
}  // namespace qvn::jobio
