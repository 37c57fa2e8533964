#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

#include "RecordingHandler.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "testsupport/testsupport.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/media/track.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

struct Call {
  std::vector<std::uint8_t> picture;
  bool nullPicture;
  bool nullChannels;
  std::uint32_t samples;
  std::uint32_t channels;
  float firstSample;
};

class TestWriter : public CVrkFormatWriter {
 public:
  explicit TestWriter(int format = 0) : CVrkFormatWriter(format) {}
  int Open(const std::string&) override { return 0; }
  int Initialize(const WriterInit& init) override { return ReportWriterInit(init); }
  void CloseWriter() override {}
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                      std::uint32_t count) override {
    Call c{picture ? std::vector<std::uint8_t>(picture, picture + size) : std::vector<std::uint8_t>(), picture == nullptr,
           channels == nullptr, samples, count, channels && count ? channels[0][0] : -1.0f};
    calls.push_back(c);
    return 0;
  }
  void SetInOut(std::uint32_t in, std::uint32_t out) override { marks.emplace_back(in, out); }
  void SetDuration(std::uint32_t) override {}
  int MapAudioChannelCount(int n) override { return mapChannels ? (n + 3) / 4 * 4 : n; }
  using CVrkFormatWriter::ReportMasterFile;
  using CVrkFormatWriter::Report;
  std::size_t Queued() const { return m_ancillaryQueue.size(); }
  std::uint8_t QueuedFirstByte(std::size_t i) const { return m_ancillaryQueue[i]->GetData()->GetInnerBuffer()[0]; }

  std::vector<Call> calls;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> marks;
  bool mapChannels = false;
};

// A server writer reports its own file format whatever it was built with.
class ServerWriter : public TestWriter {
 public:
  explicit ServerWriter(int format) : TestWriter(format) {}
  int GetFileFormat() override { return VrkCommon::kFileFormatOvxFtp; }
};

std::shared_ptr<const zok::ITrack> Track(int id, zok::content_type type) {
  static const auto creator = zok::CreateTrackCreatorIdentifier("writer tests");
  return zok::CreateTrack("t", id, type, 1, creator);
}

std::shared_ptr<zok::IBuffer> Buf(const std::vector<std::uint8_t>& bytes) {
  auto b = zok::CreateBuffer();
  b->Allocate(static_cast<std::uint32_t>(std::max<std::size_t>(bytes.size(), 1)));
  if (!bytes.empty()) b->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return b;
}

std::shared_ptr<zok::IVideoSample> Video(int track, int variant, std::uint8_t tag, std::uint32_t phase = 0,
                                         std::uint32_t nsslm = 1) {
  auto p = std::make_shared<zok::VideoParameters>();
  p->SetCodecVariant(static_cast<zok::CodecVariant>(variant));
  p->SetVideoSystem(VrkTbx::VS_PAL);
  p->SetNsslm(nsslm);
  const zok::TimeLimits limits = nsslm > 1 ? zok::TimeLimits(phase, zok::GetFieldPhaseTimeScale(VrkTbx::VS_PAL, nsslm), 1)
                                           : zok::TimeLimits(0, 1, 25, 1);
  return zok::CreateVideoSample(p, zok::CreateChannelInfo(Track(track, zok::kContentVideo), {0}), Buf({tag, tag, tag}),
                                limits);
}

std::shared_ptr<zok::IAudioSample> FloatAudio(int track, float first, int n = 4) {
  auto p = std::make_shared<zok::PCMAudioParameters>();
  p->SetPCMType(zok::pcm_type_Float);
  p->SetBitsDepth(32);
  p->SetSampleSize(4);
  p->SetEndianness(zok::endianness_Little);
  p->SetAudioMuxType(zok::audio_mux_type_None);
  p->SetAudioSampleRate(48000);
  std::vector<float> v(static_cast<std::size_t>(n), first);
  std::vector<std::uint8_t> bytes(v.size() * 4);
  std::memcpy(bytes.data(), v.data(), bytes.size());
  return zok::CreateAudioSample(p, zok::CreateChannelInfo(Track(track, zok::kContentAudio), {0}), Buf(bytes),
                                zok::TimeLimits(0, 1, 48000, n));
}

std::shared_ptr<zok::IAudioSample> ServerAudio(int track) {
  auto p = std::make_shared<zok::OvxAudioParameters>();
  return zok::CreateAudioSample(p, zok::CreateChannelInfo(Track(track, zok::kContentAudio), {0}), Buf({0, 0, 4}),
                                zok::TimeLimits(0, 1, 48000, 4));
}

std::shared_ptr<zok::IAncillarySample> Anc(std::uint8_t tag) {
  return zok::CreateAncillarySample(zok::CreateAncillaryParameters(0x61, 0x01, static_cast<MediaTypes::ancillaryWrappingType>(1), 9),
                                    zok::CreateChannelInfo(Track(90, zok::kContentAncillary), {}), Buf({tag, 1, 2}),
                                    zok::TimeLimits(0, 1, 25, 1));
}

TEST(FormatWriterFrameSplit, TwoStandardSamplesCarryAudioOnTheFirstOnly) {
  TestWriter w;
  auto frame = zok::CreateSampleContainer();
  frame->AddSample(Video(1, 2, 0xA1));
  frame->AddSample(Video(2, 2, 0xB2));
  frame->AddSample(Video(3, 1, 0xC3));  // server layout: not written by this path
  frame->AddSample(FloatAudio(10, 0.5f));
  frame->AddSample(FloatAudio(11, 0.25f));
  frame->AddSample(ServerAudio(12));
  ASSERT_EQ(w.WriteFrame(frame), 0);
  ASSERT_EQ(w.calls.size(), 2u);
  EXPECT_EQ(w.calls[0].picture, (std::vector<std::uint8_t>{0xA1, 0xA1, 0xA1}));
  EXPECT_EQ(w.calls[0].channels, 2u);
  EXPECT_EQ(w.calls[0].samples, 4u);
  EXPECT_FALSE(w.calls[0].nullChannels);
  EXPECT_EQ(w.calls[1].picture, (std::vector<std::uint8_t>{0xB2, 0xB2, 0xB2}));
  EXPECT_TRUE(w.calls[1].nullChannels);
  EXPECT_EQ(w.calls[1].channels, 0u);
  EXPECT_EQ(w.calls[1].samples, 0u);
}

TEST(FormatWriterFrameSplit, SuperSlowMotionPhaseWritesNoAudio) {
  TestWriter w;
  auto frame = zok::CreateSampleContainer();
  frame->AddSample(Video(1, 2, 0xA1, 0, 3));
  frame->AddSample(Video(2, 2, 0xB2, 1, 3));
  ASSERT_EQ(zok::GetSslmNumber(frame->GetVideoSampleList(nullptr, nullptr)[1]), 1u);
  frame->AddSample(FloatAudio(10, 0.5f));
  ASSERT_EQ(w.WriteFrame(frame), 0);
  ASSERT_EQ(w.calls.size(), 2u);
  EXPECT_TRUE(w.calls[0].nullChannels);
  EXPECT_TRUE(w.calls[1].nullChannels);
}

TEST(FormatWriterFrameSplit, ServerOnlyVideoOrAudio) {
  {
    TestWriter w;
    auto frame = zok::CreateSampleContainer();
    frame->AddSample(Video(1, 1, 0xA1));
    frame->AddSample(FloatAudio(10, 0.75f));
    ASSERT_EQ(w.WriteFrame(frame), 0);
    ASSERT_EQ(w.calls.size(), 1u);
    EXPECT_TRUE(w.calls[0].nullPicture);
    EXPECT_EQ(w.calls[0].channels, 1u);
    EXPECT_FLOAT_EQ(w.calls[0].firstSample, 0.75f);
  }
  {
    TestWriter w;
    auto frame = zok::CreateSampleContainer();
    frame->AddSample(ServerAudio(12));
    EXPECT_EQ(w.WriteFrame(frame), 0);
    EXPECT_TRUE(w.calls.empty());
  }
}

TEST(FormatWriterFrameSplit, OneFrameWithTwoVideoSamplesHasNoPicture) {
  TestWriter w;
  auto frame = zok::CreateSampleContainer();
  frame->AddSample(Video(1, 2, 0xA1));
  frame->AddSample(Video(2, 2, 0xB2));
  ASSERT_EQ(w.WriteOneFrame(frame), 0);
  ASSERT_EQ(w.calls.size(), 1u);
  EXPECT_TRUE(w.calls[0].nullPicture);
}

TEST(FormatWriterFrameSplit, NonPcmAudioFailsTheFrame) {
  TestWriter w;
  auto frame = zok::CreateSampleContainer();
  frame->AddSample(Video(1, 2, 0xA1));
  frame->AddSample(ServerAudio(12));
  EXPECT_EQ(w.WriteOneFrame(frame), -1);
  EXPECT_TRUE(w.calls.empty());
}

TEST(FormatWriterAncillary, QueueKeepsDeepCopiesUpToItsLimit) {
  TestWriter w;
  zok::ISampleContainer::AncillarySamples one{Anc(7)};
  EXPECT_EQ(w.QueueAncillaryData(one), 0);
  EXPECT_EQ(w.Queued(), 0u) << "ancillary disabled keeps nothing";

  WriterInit init;
  init.ancillaryEnabled = true;
  w.Initialize(init);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(w.QueueAncillaryData(one), 0);
  EXPECT_EQ(w.Queued(), 1000u);
  EXPECT_EQ(w.QueueAncillaryData(one), 0);  // 1000 queued: still appends
  EXPECT_EQ(w.Queued(), 1001u);
  EXPECT_EQ(w.QueueAncillaryData(one), -1);  // 1001 queued: emptied, given dropped
  EXPECT_EQ(w.Queued(), 0u);
}

TEST(FormatWriterAncillary, WriteFrameQueuesACopy) {
  TestWriter w;
  WriterInit init;
  init.ancillaryEnabled = true;
  w.Initialize(init);
  auto anc = Anc(9);
  auto frame = zok::CreateSampleContainer();
  frame->AddSample(anc);
  frame->AddSample(Video(1, 2, 0xA1));
  w.WriteFrame(frame);
  ASSERT_EQ(w.Queued(), 1u);
  anc->GetData()->GetInnerBuffer()[0] = 0x55;  // the queued copy must not follow
  EXPECT_EQ(w.QueuedFirstByte(0), 9);
  EXPECT_EQ(w.calls.size(), 1u);
}

TEST(FormatWriterReports, MasterFilePaths) {
  qvn::testsupport::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  RecordingHandler h;
  TestWriter::ReportMasterFile("clip.mxf", &h);
  TestWriter::ReportMasterFile("\\\\srv\\share\\clip.mxf", &h);
  TestWriter::ReportMasterFile("D:\\media\\clip.mxf", &h);
  TestWriter::ReportMasterFile("ftp://user:secret@127.0.0.1/clip.mxf", &h);
  TestWriter::ReportMasterFile("clip.mxf", nullptr);
  std::filesystem::current_path(previous);

  const std::vector<std::string> want{(std::filesystem::path(dir.Path()) / "clip.mxf").string(),
                                      "\\\\srv\\share\\clip.mxf", "D:\\media\\clip.mxf",
                                      "ftp://user:*****@127.0.0.1/clip.mxf"};
  ASSERT_EQ(h.texts.size(), want.size());
  ASSERT_EQ(h.reports.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(h.texts[i], std::make_pair(17, want[i]));
    EXPECT_EQ(h.reports[i], std::make_tuple(0, "Master file: " + want[i], 0));
  }
}

TEST(FormatWriterReports, WriterInitValuesInOrder) {
  TestWriter w(50);
  w.mapChannels = true;
  RecordingHandler h;
  w.SetReportHandler(&h);
  WriterInit init;
  init.startTimecode = CTimeCode(250u, VrkTbx::VS_PAL);
  init.audioChannels = 9;
  init.aspectRatio = 3;
  init.progressive = false;
  EXPECT_EQ(w.Initialize(init), 0);
  const std::vector<std::pair<int, long long>> want{{26, 250}, {1, 12}, {16, 50}, {0, 3}, {10, 0}};
  EXPECT_EQ(h.values, want);
}

TEST(FormatWriterReports, ReportForwardsAndMasks) {
  TestWriter w;
  RecordingHandler h;
  w.SetReportHandler(&h);
  w.Report(2, "upload to ftp://u:pw@127.0.0.1/x failed", 7);
  ASSERT_EQ(h.reports.size(), 1u);
  EXPECT_EQ(h.reports[0], std::make_tuple(2, std::string("upload to ftp://u:*****@127.0.0.1/x failed"), 7));
  TestWriter none;
  none.Report(0, "no handler", 1);  // logs only
}

TEST(FormatWriterDefaults, SlotDefaults) {
  ServerWriter server(3);
  EXPECT_EQ(server.GetFileFormat(), 100);
  TestWriter w(5);
  EXPECT_EQ(w.GetFileFormat(), 5);
  EXPECT_EQ(w.SetMaxTransferRate(1000), -1);
  EXPECT_EQ(w.MapAudioChannelCount(3), 3);
  EXPECT_TRUE(w.GetWriterInfoXml().empty());
  EXPECT_FALSE(w.IsAncillaryEnabled());
}

}  // namespace

// The first clip record's marks reach the writer with the record's start
// offset; equal, negative or absent marks do not.
TEST(FormatWriterMarks, TheFirstClipsMarksPlusItsOffset) {
  struct Case {
    const char* name;
    int clips;
    std::int32_t in, out, offset;
    bool handed;
  } cases[] = {
      {"marks", 2, 100, 250, 90000, true},
      {"no offset", 1, 0, 50, 0, true},
      {"equal marks", 1, 100, 100, 90000, false},
      {"no clip", 0, 0, 0, 0, false},
      {"below zero", 1, -200, 50, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VrkMXFInfo info;
    for (int i = 0; i < c.clips; ++i) {
      VrkMXFClipInfo clip;
      clip.m_nShortIn = c.in + i;  // a later clip's marks are not the first's
      clip.m_nShortOut = c.out + 7 * i;
      clip.m_nOffsetTc = c.offset;
      info.AddClipInfo(clip);
    }
    TestWriter w;
    EXPECT_EQ(w.HandClipMarks(info), c.handed);
    if (c.handed) {
      ASSERT_EQ(w.marks.size(), 1u);
      EXPECT_EQ(w.marks[0].first, static_cast<std::uint32_t>(c.in + c.offset));
      EXPECT_EQ(w.marks[0].second, static_cast<std::uint32_t>(c.out + c.offset));
    } else {
      EXPECT_TRUE(w.marks.empty());
    }
  }
}
