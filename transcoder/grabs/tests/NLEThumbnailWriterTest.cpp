/*
 * Checks that a thumbnail writer picks the frame at a clip's in point and puts it as a JPEG into
 * the destination. SetClip stores the clip data in the destination, the factory derives a target
 * position from it, and Initialize settles that target with the first sample's position and slow
 * motion factor. WriteFrame then compares sample positions with the target until one matches.
 * Writers keep a pointer to the shared destination, so tests reset its thumbnail between cases.
 */
#include "transcoder/grabs/NLEThumbnailWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "GrabWriterTestSupport.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using namespace grabstest;

class NLEThumbnailWriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { frames_ = new std::vector<std::string>(MjpegFrames(2)); }
  static void TearDownTestSuite() {
    delete frames_;
    frames_ = nullptr;
  }
  // A destination whose clip has its in point at `in` and whose transfer starts at `first`.
  void SetClip(int32_t in, int32_t first, int32_t offset = 0) {
    // Has to run before the factory, which returns null for a destination without clip
    // information.
    VrkMXFInfoEx info;
    info.m_nVideoSystem = VrkTbx::VS_PAL;
    info.m_nIn = in;
    info.m_nFileFirstField = first;
    info.m_nFieldOffset = offset;
    dest_.metadataHandler.SetClipInfo(info);
  }
  std::shared_ptr<zok::ISampleContainer> At(std::vector<int64_t> positions, uint32_t sslm = 1) {
    std::vector<std::pair<const std::string*, int64_t>> samples;
    // Two pictures are enough for any number of positions, because they are used in turn.
    for (size_t i = 0; i < positions.size(); ++i) samples.push_back({&(*frames_)[i % 2], positions[i]});
    return Container(samples, sslm);
  }

  static inline std::vector<std::string>* frames_ = nullptr;
  qvn::testsupport::ScopedRoot root_;
  QUORVANE_DESTINATION dest_;
  std::shared_ptr<AdapterDecoderEx> decoder_ = std::make_shared<AdapterDecoderEx>(1);
};

TEST_F(NLEThumbnailWriterTest, FrameAtTheInPointBecomesTheDestinationsThumbnail) {
  EXPECT_EQ(CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec::kMjpeg, &dest_, decoder_), nullptr);  // no clip information yet
  SetClip(100, 90);
  struct Case {
    std::vector<int64_t> positions;
    // The frame at target 100 spans two fields, so a sample at 100 or at 101 matches. 98 and 99
    // come too early, 102 and 103 too late.
    bool written;
  } cases[] = {{{98, 99}, false}, {{100}, true}, {{101}, true}, {{102, 103}, false}};
  for (const Case& c : cases) {
    // The destination outlives each case, so a thumbnail left from the case before would look like
    // a result of this one.
    dest_.nleThumbnail.reset();
    auto w = CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec::kMjpeg, &dest_, decoder_);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dynamic_cast<CNLEThumbnailXDCamWriter*>(w.get()), nullptr);
    // The target can be read before Initialize: ten fields after the start at 90.
    EXPECT_EQ(w->TargetPosition(), 100u);
    ASSERT_TRUE(w->Initialize(At(c.positions), 0, CTimeCode()));
    ASSERT_TRUE(w->WriteFrame(At(c.positions)));
    EXPECT_EQ(w->IsFinished(), c.written) << c.positions.front();
    ASSERT_EQ(dest_.nleThumbnail != nullptr, c.written) << c.positions.front();
    if (c.written) {
      // The length comes from nleThumbnailSize, which is stored separately from the buffer.
      const std::string jpeg(reinterpret_cast<const char*>(dest_.nleThumbnail->data()), dest_.nleThumbnailSize);
      const JpegFacts facts = InspectJpeg(jpeg);
      EXPECT_EQ(facts.width, 720);
      EXPECT_EQ(facts.height, 480);
      EXPECT_GT(facts.meanLuma, 60.0);
      // Done: later frames are neither decoded nor sent.
      const size_t decodes = decoder_->decoded.size();
      dest_.nleThumbnail.reset();
      // The position matches again on purpose: what stops a second thumbnail is the finished
      // state, not the target.
      EXPECT_TRUE(w->WriteFrame(At({100})));
      EXPECT_EQ(decoder_->decoded.size(), decodes);
      EXPECT_EQ(dest_.nleThumbnail, nullptr);
    }
  }
}

TEST_F(NLEThumbnailWriterTest, TargetPositionsAcrossMidnightAndSuperSlowMotion) {
  // PAL has 50 fields a second, so a day is 50 x 86400 = 4320000 fields.
  const uint32_t day = TcGetFieldsPerDay(VrkTbx::VS_PAL);
  // The target is (in - first) + factor x (first + offset). For the last case that is 50 + 1 x (40
  // + 10) = 100. An in point before the start gets one day added: 100 + day - (day - 2) = 102, and
  // 102 + (day - 2) = day + 100. In the fourth case even that leaves 5 + day - (day + 1000) =
  // -995, so the first sample's position is used.
  struct Case {
    int32_t in, first, offset;
    uint32_t sslm;
    int64_t firstSample;
    uint64_t target;
  } cases[] = {
      {1010, 1000, 0, 1, 1000, 1010},
      {1010, 1000, 0, 3, 3000, 3010},                                  // (1010 - 1000) + 3 x 1000
      {100, static_cast<int32_t>(day) - 2, 0, 1, 0, 100 + uint64_t{day}},  // in point after midnight
      // Still before the start after a day was added, factor 3: the first sample.
      {5, static_cast<int32_t>(day) + 1000, 0, 3, 2990, 2990},
      {90, 40, 10, 1, 50, 100},     // both counted from the timecode offset
  };
  for (const Case& c : cases) {
    SetClip(c.in, c.first, c.offset);
    auto w = CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec::kMjpeg, &dest_, decoder_);
    // The factor reaches the writer only through this sample, so the target is read after the
    // call.
    ASSERT_TRUE(w->Initialize(At({c.firstSample}, c.sslm), 0, CTimeCode()));
    EXPECT_EQ(w->TargetPosition(), c.target) << c.in << " " << c.first << " " << c.sslm;
  }
}

TEST_F(NLEThumbnailWriterTest, LongGopWriterSendsTheFirstMatchOnce) {
  SetClip(100, 90);
  auto w = CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec::kXdcamHd, &dest_, decoder_);
  ASSERT_NE(dynamic_cast<CNLEThumbnailXDCamWriter*>(w.get()), nullptr);
  // The exception leaves the writer usable; the same object goes on to make the thumbnail below.
  try {
    w->InitDecoder(nullptr);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Thumbnails initialize failed");
  }
  ASSERT_TRUE(w->Initialize(At({98}), 0, CTimeCode()));
  // Neither 98 nor 99 belongs to the frame at 100, so the writer has to go on waiting.
  ASSERT_TRUE(w->WriteFrame(At({98, 99})));
  EXPECT_FALSE(w->IsFinished());
  // Both samples match: the container is decoded once and one JPEG is sent.
  const size_t decodes = decoder_->decoded.size();
  ASSERT_TRUE(w->WriteFrame(At({100, 101})));
  EXPECT_TRUE(w->IsFinished());
  // Two more decodes are one per sample; decoding the container anew for the second match would
  // give four.
  EXPECT_EQ(decoder_->decoded.size(), decodes + 2);
  ASSERT_NE(dest_.nleThumbnail, nullptr);
  EXPECT_EQ(InspectJpeg(std::string(reinterpret_cast<const char*>(dest_.nleThumbnail->data()), dest_.nleThumbnailSize))
                .width,
            720);

  // A decoder failure is reported to the frame target and the writer tries again later.
  SetClip(100, 90);
  // The first writer is finished and would ignore further frames, so the failure needs a new one.
  auto failing = CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec::kXdcamHd, &dest_, decoder_);
  decoder_->failAt = 100;
  LogCapture log;
  EXPECT_FALSE(failing->WriteFrame(At({100})));
  EXPECT_EQ(log.Count("Decode frame failed"), 1u);
  EXPECT_FALSE(failing->IsFinished());
}

}  // namespace
