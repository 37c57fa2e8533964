/*
 * Checks file naming for several views, the writer that spreads frames over one writer per view,
 * the field counters, and the settings built from a first frame. No real media is involved:
 * ViewWriter notes what it receives in a ViewLog that the test keeps, and the helper functions
 * build samples from parameters, channels and times with buffers left as CreateBuffer() makes
 * them. The tests then compare the logs, return codes and field counts with worked values.
 */
#include "vrktranscoder/vrkformatwriterex/base/FrameCounter.h"
#include "vrktranscoder/vrkformatwriterex/base/MultiViewWriter.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterInitBuilder.h"
#include "vrktranscoder/vrkformatwriterex/base/tests/RecordingHandler.h"

#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/params/audio_parameters.h"

#include <gtest/gtest.h>

namespace {

// Kept outside the writer because the test gives the writer away as a unique_ptr. The logs are
// declared before the CMultiViewWriter, so they outlive the references held by its views.
struct ViewLog {
  std::string opened;
  WriterInit init;
  std::vector<std::vector<std::int32_t>> videoChannels;
  std::size_t audio = 0;
};

class ViewWriter : public CVrkFormatWriter {
 public:
  // The two results let a test make Open or WriteFrame fail for one view, while Initialize
  // succeeds for every ViewWriter.
  ViewWriter(ViewLog& log, int openResult = 0, int writeResult = 0)
      : CVrkFormatWriter(3), m_log(log), m_open(openResult), m_write(writeResult) {}
  int Open(const std::string& path) override {
    m_log.opened = path;
    return m_open;
  }
  int Initialize(const WriterInit& init) override {
    m_log.init = init;
    return 0;
  }
  void CloseWriter() override {}
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return 0; }
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    std::vector<std::int32_t> firsts;
    // The first channel is enough to tell which view's picture arrived. Each video sample must
    // therefore carry channel info with at least one channel.
    for (const auto& v : frame->GetVideoSampleList(nullptr, nullptr)) firsts.push_back(v->GetChannelInfo()->GetChannels()[0]);
    m_log.videoChannels.push_back(firsts);
    // Overwritten by each frame, whereas videoChannels grows by one entry per WriteFrame call, so
    // its size is the number of frames received.
    m_log.audio = frame->GetAudioSampleList(nullptr, nullptr).size();
    return m_write;
  }
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

 private:
  ViewLog& m_log;
  int m_open, m_write;
};

TEST(MultiFileNamers, StereoAndQuadrantNames) {
  // A stereo base that already ends in _3D0 is not marked twice, and just the last mark changes:
  // a_3D0b_3D0.mov gives a_3D0b_3D1.mov for view 1. Quadrant tags go before the extension, or at
  // the end when there is none.
  const struct {
    std::size_t views;
    const char* base;
    std::vector<std::string> names;
  } cases[] = {
      {2, "D:\\out\\clip.mov", {"D:\\out\\clip_3D0.mov", "D:\\out\\clip_3D1.mov"}},
      {2, "D:\\out\\clip_3D0.mov", {"D:\\out\\clip_3D0.mov", "D:\\out\\clip_3D1.mov"}},
      {2, "a_3D0b_3D0.mov", {"a_3D0b_3D0.mov", "a_3D0b_3D1.mov"}},
      {4, "clip.mxf", {"clip.4kTL.mxf", "clip.4kTR.mxf", "clip.4kBL.mxf", "clip.4kBR.mxf"}},
      {4, "clip", {"clip.4kTL", "clip.4kTR", "clip.4kBL", "clip.4kBR"}},
  };
  for (const auto& c : cases) {
    const auto namer = CreateMultiFileNamer(c.base, c.views);
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(namer->GetFileName(static_cast<int>(i)), c.names[i]);
  }
  EXPECT_THROW(CreateMultiFileNamer("clip.mov", 3), std::runtime_error);
  // A stereo name needs an extension, unlike the four-view case "clip" in the table above.
  EXPECT_THROW(CreateMultiFileNamer("clip", 2)->GetFileName(0), std::out_of_range);
  // Four views have the indices 0 to 3, so 4 is the first one refused.
  EXPECT_THROW(CreateMultiFileNamer("clip.mov", 4)->GetFileName(4), std::runtime_error);
}

// The sample starts at 100, which the WriterInitBuilder test expects back as its start timecode.
// Scan value 1 counts as two fields per frame and 2 as one, as the FieldsWritten test shows.
std::shared_ptr<zok::IVideoSample> ChannelVideo(int channel, int scan = 1, std::uint32_t height = 288) {
  auto p = std::make_shared<zok::Mpeg2VideoParameters>();
  p->SetCodecVariant(static_cast<zok::CodecVariant>(2));
  p->SetScanMode(static_cast<zok::scan_mode>(scan));
  p->SetVideoHeight(height);
  p->SetVideoWidth(720);
  p->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(3));
  auto track = zok::CreateTrack("v", 0, zok::kContentVideo, 2, zok::CreateTrackCreatorIdentifier(""));
  return zok::CreateVideoSample(p, zok::CreateChannelInfo(track, {channel}), zok::CreateBuffer(), {100, 1, 50, 1});
}

std::shared_ptr<zok::IAudioSample> ChannelsAudio(std::vector<std::int32_t> channels) {
  auto track = zok::CreateTrack("a", 1, zok::kContentAudio, 8, zok::CreateTrackCreatorIdentifier(""));
  return zok::CreateAudioSample(std::make_shared<zok::OvxAudioParameters>(), zok::CreateChannelInfo(track, channels),
                                zok::CreateBuffer(), {0, 1, 48000, 960});
}

TEST(MultiViewWriter, EachViewGetsItsVideoAndAllAudio) {
  ViewLog a, b;
  CMultiViewWriter w;
  // The first view fails to open with -1, yet the whole Open is expected to return 0 and the
  // second view must still be opened.
  w.AddView(std::make_unique<ViewWriter>(a, -1));
  w.AddView(std::make_unique<ViewWriter>(b, 0));
  EXPECT_EQ(w.Open("clip.mov"), 0);
  EXPECT_EQ(a.opened, "clip_3D0.mov");
  EXPECT_EQ(b.opened, "clip_3D1.mov");
  WriterInit init;
  init.length = 1001;
  EXPECT_EQ(w.Initialize(init), 0);
  // The length is shared between the two views and rounded down: 1001 / 2 = 500.
  EXPECT_EQ(a.init.length, 500u);

  auto frame = zok::CreateSampleContainer();
  frame->AddSample(ChannelVideo(0));
  frame->AddSample(ChannelVideo(1));
  // Four samples of one channel each. Video is split by channel, 0 to the first view and 1 to the
  // second, but both views must see all four audio samples.
  for (int i = 0; i < 4; ++i) frame->AddSample(ChannelsAudio({i}));
  EXPECT_EQ(w.WriteFrame(frame), 0);
  ASSERT_EQ(a.videoChannels.size(), 1u);
  EXPECT_EQ(a.videoChannels[0], std::vector<std::int32_t>{0});
  EXPECT_EQ(b.videoChannels[0], std::vector<std::int32_t>{1});
  EXPECT_EQ(a.audio, 4u);
  EXPECT_EQ(b.audio, 4u);
  EXPECT_EQ(w.SetMaxTransferRate(10), -1);

  CMultiViewWriter empty;
  // Without views the answer is a code of its own, -12345, so it can be told from the -1 given
  // above.
  EXPECT_EQ(empty.SetMaxTransferRate(10), -12345);
  EXPECT_EQ(empty.Initialize(init), -1);
  EXPECT_THROW(empty.Open("clip.mov"), std::runtime_error);
}

TEST(MultiViewWriter, SecondaryViewsReportOnlyErrors) {
  ViewLog a, b;
  CMultiViewWriter w;
  w.AddView(std::make_unique<ViewWriter>(a));
  w.AddView(std::make_unique<ViewWriter>(b));
  RecordingHandler h;
  w.SetReportHandler(&h);
  auto* second = static_cast<ViewWriter*>(w.View(1));
  // Each view reports through its own handler, which decides what is passed on to h. The test
  // talks to that handler directly instead of making a view fail.
  auto* h1 = second->GetReportHandler();
  h1->Report(VrkCommon::kWarning, "warn", 1);
  h1->SetValue(25, 10);
  h1->Report(VrkCommon::kError, "err", 2);
  h1->ReportError(VrkCommon::FormatWriterError(7, "bad"));
  // Values pass from the first view alone: the 10 set by the second view is dropped, so h holds
  // one value, 20.
  w.View(0)->GetReportHandler()->SetValue(25, 20);
  EXPECT_FALSE(h.HasReport("warn"));
  EXPECT_TRUE(h.HasReport("err"));
  EXPECT_TRUE(h.HasReport("bad"));
  ASSERT_EQ(h.values.size(), 1u);
  EXPECT_EQ(h.values[0].second, 20);
}

std::shared_ptr<zok::ISampleContainer> FrameOf(std::shared_ptr<zok::IVideoSample> v) {
  auto f = zok::CreateSampleContainer();
  f->AddSample(v);
  return f;
}

TEST(FrameCounters, FieldsWritten) {
  // Initialize must see the first frame before Count is called, because the number of fields per
  // frame depends on that frame's scan mode.
  auto count = [](std::unique_ptr<IFrameCounter> c, const std::shared_ptr<zok::ISampleContainer>& first, int frames) {
    c->Initialize(first);
    for (int i = 0; i < frames; ++i) c->Count();
    return c->GetFieldCount();
  };
  EXPECT_EQ(count(CreateFrameCounter(nullptr, qvn::media::WrapperType::kQuickTime, false), FrameOf(ChannelVideo(0, 1)), 10), 20u);
  EXPECT_EQ(count(CreateFrameCounter(nullptr, qvn::media::WrapperType::kQuickTime, false), FrameOf(ChannelVideo(0, 2)), 10), 10u);

  auto open = std::make_shared<zok::Mpeg2VideoParameters>();
  open->SetGopType(zok::gop_type_Open);
  // An open GOP whose first picture has temporal reference 2 loses two frames: 10 * 2 - 2 * 2 = 16
  // fields. With one frame the loss exceeds the 2 fields counted, and the result stops at 0
  // instead of wrapping.
  open->SetTemporalReference(2);
  open->SetScanMode(zok::scan_mode_Interlaced);
  EXPECT_EQ(count(CreateFrameCounter(open, qvn::media::WrapperType::kAvidOpAtom, false), FrameOf(ChannelVideo(0, 1)), 10), 16u);
  EXPECT_EQ(count(CreateFrameCounter(open, qvn::media::WrapperType::kAvidOpAtom, false), FrameOf(ChannelVideo(0, 1)), 1), 0u);

  auto mjpeg = std::make_shared<zok::MJPEGVideoParameters>();
  // The decimation factor multiplies the fields: 10 frames * 2 fields * 2 = 40.
  mjpeg->SetDecimationFactor(2);
  EXPECT_EQ(count(CreateFrameCounter(mjpeg, qvn::media::WrapperType::kQuickTime, false), FrameOf(ChannelVideo(0, 1)), 10), 40u);

  auto sslm = ChannelVideo(0, 1);
  // The super-slow-motion count multiplies too when the last factory argument is true: 10 * 2 * 3
  // = 60.
  sslm->GetParameters()->SetNsslm(3);
  EXPECT_EQ(count(CreateFrameCounter(nullptr, qvn::media::WrapperType::kQuickTime, true), FrameOf(sslm), 10), 60u);

  CFrameCounter unknown;
  // Counting without Initialize is accepted; the error comes when the result is asked for.
  unknown.Count();
  EXPECT_THROW(unknown.GetFieldCount(), std::runtime_error);
}

TEST(WriterInitBuilder, FromTheFirstFrame) {
  auto frame = FrameOf(ChannelVideo(0, 1, 576));
  frame->AddSample(ChannelsAudio({0, 1, 2, 3}));
  frame->AddSample(ChannelsAudio({4, 5, 6, 7}));
  // The two PCM samples reuse channels 0 and 1 and must not raise the expected total of 8, which
  // comes from the two four-channel samples.
  for (int c = 0; c < 2; ++c) {
    auto track = zok::CreateTrack("p", 2, zok::kContentAudio, 2, zok::CreateTrackCreatorIdentifier(""));
    frame->AddSample(zok::CreateAudioSample(std::make_shared<zok::PCMAudioParameters>(),
                                            zok::CreateChannelInfo(track, {c}), zok::CreateBuffer(), {0, 1, 48000, 0}));
  }
  const WriterInit init = WriterInitBuilder::BuildWriterInit(frame);
  EXPECT_EQ(init.audioChannels, 8);
  EXPECT_EQ(init.height, 576);
  EXPECT_EQ(init.width, 720);
  EXPECT_EQ(init.videoSystem, 3);
  EXPECT_FALSE(init.progressive);
  EXPECT_EQ(init.videoChannels, 0);
  EXPECT_EQ(init.startTimecode.GetFieldCount(), 100u);

  // M-JPEG fields of 288 lines, decimated by 2.
  auto mp = std::make_shared<zok::MJPEGVideoParameters>();
  mp->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  mp->SetScanMode(zok::scan_mode_Interlaced);
  mp->SetVideoHeight(288);
  mp->SetDecimationFactor(2);
  mp->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(3));
  auto mf = FrameOf(zok::CreateVideoSample(mp, zok::CreateChannelInfo(ChannelVideo(0)->GetChannelInfo()), zok::CreateBuffer(), {0, 1, 50, 1}));
  const WriterInit mi = WriterInitBuilder::BuildWriterInit(mf);
  // The 288 stored lines are reported as 576, while the MPEG-2 frame above keeps its height of 576
  // as given.
  EXPECT_EQ(mi.height, 576);
  EXPECT_EQ(mi.codecFlags, 1u);
  EXPECT_FALSE(mi.progressive);

  EXPECT_THROW(WriterInitBuilder::BuildWriterInit(zok::CreateSampleContainer()), std::runtime_error);
  auto serverOnly = FrameOf(ChannelVideo(0));
  // The list hands out const samples, so the cast is needed to change the one already in the
  // frame. Codec variant 1 is accepted for M-JPEG above but must be refused for MPEG-2.
  std::const_pointer_cast<zok::IVideoSample>(serverOnly->GetVideoSampleList(nullptr, nullptr)[0])
      ->GetParameters()->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  EXPECT_THROW(WriterInitBuilder::BuildWriterInit(serverOnly), std::runtime_error);
}

}  // namespace
