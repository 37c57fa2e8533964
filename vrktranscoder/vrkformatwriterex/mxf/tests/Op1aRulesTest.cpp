// The OP1a writer's rules that need no file: channel contexts, cadences and
// edit rates per video system, PCM conversion and padding, D-10 sizes, the
// stream layouts the toolkit is told, and the output task's failures.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFStreamTask.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OutputMxfStreamTask.h"

namespace {

namespace mxftk = qvn::platform::mxftk;

WriterParameter Max(std::optional<uint8_t> v) { return {"MaxAudiosOut", 16, v}; }

TEST(Op1aAudioContext, DecidesTheChannelCountPerCodec) {
  struct Row {
    int codec;
    int requested;
    std::optional<uint8_t> max;
    int channels;
    const char* warning;  // part of it, or "" for none
  };
  const Row rows[] = {
      {4, 0, std::nullopt, 8, "NO audio channels provided. 8 blank channels will be used (D10)."},
      {4, 12, std::nullopt, 8, "D10 is limited to 8 audio output but 12 provided"},
      {4, 4, std::nullopt, 4, ""},
      {31, 4, std::nullopt, 8, "Force to 8 audio channels"},
      {31, 4, uint8_t{4}, 4, ""},
      {31, 4, uint8_t{8}, 8, "Force to 8 audio channels"},
      {31, 12, std::nullopt, 8, "Force to 8 audio channels12 provided"},
      {5, 12, uint8_t{6}, 6, ""},
      {5, 3, std::nullopt, 3, ""},
      {9, 0, std::nullopt, 0, ""},
  };
  for (const Row& r : rows) {
    std::string warning;
    EXPECT_EQ(r.channels, COP1AMXFWriter::MakeAudioContext(qvn::media::OvxVideoCodecOf(r.codec))->Decide(r.requested, Max(r.max), &warning))
        << r.codec << " " << r.requested;
    if (*r.warning) EXPECT_NE(warning.find(r.warning), std::string::npos) << warning;
    else EXPECT_EQ("", warning) << r.codec << " " << r.requested;
  }
  for (const int codec : {4, 5, 31}) {
    try {
      COP1AMXFWriter::MakeAudioContext(qvn::media::OvxVideoCodecOf(codec))->Decide(17, Max(std::nullopt), nullptr);
      ADD_FAILURE() << "17 channels accepted for codec " << codec;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("Invalid audio channels count, currently:17", e.what());
    }
  }
}

TEST(Op1aCadence, EveryVideoSystemHasItsRateAndItsSamplesPerUnit) {
  struct Row {
    uint8_t system;
    int num, den;
    bool drop;
  };
  const Row rates[] = {{0, 25, 1, false},     {1, 24000, 1001, false}, {2, 24, 1, false},
                       {3, 25, 1, false},     {4, 30000, 1001, true},  {5, 30000, 1001, false},
                       {6, 50, 1, false},     {7, 60000, 1001, true},  {8, 60000, 1001, false},
                       {9, 25, 1, false}};
  for (const Row& r : rates) {
    const auto er = Op1aMxf::EditRateOf(r.system);
    EXPECT_EQ(r.num, er.num) << int(r.system);
    EXPECT_EQ(r.den, er.den) << int(r.system);
    EXPECT_EQ(r.drop, er.drop) << int(r.system);
    // Over a whole cadence every codec's samples match 48 kHz at that rate.
    for (const int codec : {4, 5, 7, 9, 10, 31}) {
      const auto p = Op1aMxf::SamplesPattern(qvn::media::OvxVideoCodecOf(codec), r.system);
      const uint32_t perFrame = codec == 5 ? Op1aMxf::DnxhdEntriesPerFrame(r.system) : 1;
      uint64_t total = 0;
      for (size_t i = 0; i < p.size() * perFrame; ++i) total += p[i % p.size()];
      const uint64_t frames = p.size();
      EXPECT_EQ(total * static_cast<uint64_t>(er.num), 48000ull * frames * static_cast<uint64_t>(er.den))
          << "codec " << codec << " system " << int(r.system);
    }
  }
  EXPECT_EQ((std::vector<uint32_t>{1602, 1601, 1602, 1601, 1602}), Op1aMxf::SamplesPattern(qvn::media::OvxVideoCodec::kXdcamHd, 4));
  EXPECT_EQ((std::vector<uint32_t>{801, 801, 800, 801, 801}), Op1aMxf::SamplesPattern(qvn::media::OvxVideoCodec::kXdcamHd, 7));
  EXPECT_EQ((std::vector<uint32_t>{1602, 1602, 1601, 1602, 1601}), Op1aMxf::SamplesPattern(qvn::media::OvxVideoCodec::kAvcIntra100P, 4));
  EXPECT_EQ((std::vector<uint32_t>{801, 801, 801, 801, 800}), Op1aMxf::SamplesPattern(qvn::media::OvxVideoCodec::kDnxhd, 4));
  EXPECT_EQ(std::vector<uint32_t>{960}, Op1aMxf::SamplesPattern(qvn::media::OvxVideoCodec::kDnxhd, 3));
  EXPECT_EQ(std::vector<uint32_t>{1920}, Op1aMxf::SamplesPattern(qvn::media::OvxVideoCodec::kImx, 3));
}

TEST(Op1aPcm, ConvertsClampsAndPads) {
  struct Row {
    float x;
    uint32_t width;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {0.0f, 2, {0x00, 0x00}},          {0.0f, 3, {0x00, 0x00, 0x00}},        {1.0f, 2, {0xFF, 0x7F}},
      {1.0f, 3, {0xFF, 0xFF, 0x7F}},    {2.5f, 3, {0xFF, 0xFF, 0x7F}},        {-1.0f, 2, {0x01, 0x80}},
      {-1.0f, 3, {0x00, 0x00, 0x80}},   {-7.0f, 2, {0x01, 0x80}},             {0.5f, 2, {0x00, 0x40}},
      {-0.5f, 3, {0x00, 0x00, 0xC0}},   {std::numeric_limits<float>::quiet_NaN(), 2, {0x00, 0x00}},
  };
  for (const Row& r : rows) {
    uint8_t b[3] = {0xAA, 0xAA, 0xAA};
    MxfPcmSamples::ConvertSample(r.x, r.width, b);
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(b, b + r.width)) << r.x << " width " << r.width;
  }
  std::vector<uint8_t> buf = {1, 2, 3, 4, 5, 6};  // two 24-bit samples
  MxfPcmSamples::AdjustPCMSamplesInBuffer(4, buf, 2, 3);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6}), buf);
  MxfPcmSamples::AdjustPCMSamplesInBuffer(1, buf, 4, 3);  // enough already
  EXPECT_EQ(12u, buf.size());
  EXPECT_THROW(MxfPcmSamples::AdjustPCMSamplesInBuffer(2671, buf, 4, 3), std::runtime_error);
}

TEST(Op1aImx, FrameSizeFollowsBitRateAndSystem) {
  EXPECT_EQ(150000, Op1aMxf::ImxFrameSize(30000000, 3));
  EXPECT_EQ(125125, Op1aMxf::ImxFrameSize(30000000, 4));
  EXPECT_EQ(200000, Op1aMxf::ImxFrameSize(40000000, 6));
  EXPECT_EQ(166834, Op1aMxf::ImxFrameSize(40000000, 5));
  EXPECT_EQ(250000, Op1aMxf::ImxFrameSize(50000000, 3));
  EXPECT_EQ(208541, Op1aMxf::ImxFrameSize(50000000, 4));
  EXPECT_EQ(-1, Op1aMxf::ImxFrameSize(45000000, 3));
}

TEST(Op1aWriter, MapsChannelsAndNamesItsFileWithoutThePassword) {
  COP1AMXFWriter imx(qvn::media::OvxVideoCodec::kImx, {"AudioBits", 24, std::nullopt}, nullptr, 1);
  EXPECT_EQ(8, imx.MapAudioChannelCount(12));
  EXPECT_EQ(8, imx.MapAudioChannelCount(8));
  EXPECT_EQ(7, imx.MapAudioChannelCount(7));
  COP1AMXFWriter dv(qvn::media::OvxVideoCodec::kDvcPro50, {"AudioBits", 24, std::nullopt}, nullptr, 1);
  EXPECT_EQ(12, dv.MapAudioChannelCount(12));

  COP1AMXFWriter w(qvn::media::OvxVideoCodec::kXdcamHd, {"AudioBits", 16, std::nullopt}, nullptr, 1);
  EXPECT_EQ(3u, w.SampleWidth());  // XDCAM HD at the default is 24-bit
  COP1AMXFWriter w16(qvn::media::OvxVideoCodec::kXdcamHd, {"AudioBits", 16, uint8_t{16}}, nullptr, 1);
  EXPECT_EQ(2u, w16.SampleWidth());
  w.Open("ftp://user:secret@127.0.0.1/clip.mxf");
  const std::string xml = w.GetWriterInfoXml();
  EXPECT_EQ(std::string::npos, xml.find("secret"));
  EXPECT_NE(xml.find("<VideoFileName>ftp://user:"), std::string::npos) << xml;
  const char* order[] = {"VideoCodec", "VideoBitRate", "VideoFileName", "AudioTracks", "IsStereo", "AudioOrigin",
                         "VideoOrigin", "VideoSystem", "VideoDuration", "VideoWidth", "VideoHeight",
                         "AudioBitsPerSample", "PrerollFields"};
  size_t at = xml.find("<FormatWriterInfo>");
  ASSERT_NE(std::string::npos, at);
  for (const char* name : order) {
    const size_t next = xml.find(std::string("<") + name + ">", at);
    EXPECT_NE(std::string::npos, next) << name;
    at = next;
  }
  EXPECT_NE(xml.find("<VideoCodec>31</VideoCodec>"), std::string::npos);
  EXPECT_NE(xml.find("<AudioBitsPerSample>24</AudioBitsPerSample>"), std::string::npos);
}

TEST(Op1aStreamTask, DescribesTheStreamsAsTheToolkitPullsThem) {
  {
    COP1AMXFStreamTask t(mxftk::kEssenceDnxhd, true, 10, 3, 100);
    ASSERT_EQ(10, t.stream_count());
    for (int i = 0; i < 10; ++i) {
      int32_t kind = -1, extra = -1;
      bool video = false;
      t.get_stream_info(i, kind, video, extra);
      EXPECT_EQ(i == 0 ? mxftk::kEssenceAnc436 : i == 1 ? mxftk::kEssenceDnxhd : mxftk::kEssenceAes3, kind) << i;
      EXPECT_EQ(i == 1, video) << i;
      EXPECT_EQ(0, extra);
      EXPECT_EQ(i == 0 ? 96u : 0u, t.stream_size(i)) << i;
      EXPECT_EQ(i >= 2, t.get_audio_mxf_file_descriptor(i) != nullptr) << i;
    }
    EXPECT_EQ(t.get_audio_mxf_file_descriptor(2), t.get_audio_mxf_file_descriptor(9));
    EXPECT_EQ(nullptr, t.get_audio_mxf_file_descriptor(10));
    const auto* d = t.get_audio_mxf_file_descriptor(5);
    EXPECT_EQ(24u, d->QuantizationBits());
    EXPECT_EQ(3u, d->BlockAlign());
    EXPECT_EQ(144000u, d->AverageBytesPerSecond());
    EXPECT_EQ(1u, d->ChannelCount());
    EXPECT_NE(nullptr, t.get_data_mxf_file_descriptor(0));
    EXPECT_EQ(nullptr, t.get_data_mxf_file_descriptor(1));
    EXPECT_EQ(100, t.duration());
  }
  {
    COP1AMXFStreamTask t(mxftk::kEssenceD10, true, 10, 2, 5);
    ASSERT_EQ(3, t.stream_count());
    EXPECT_EQ(8u, t.get_audio_mxf_file_descriptor(2)->ChannelCount());
    EXPECT_EQ(2u, t.get_audio_mxf_file_descriptor(2)->BlockAlign());
  }
  {
    COP1AMXFStreamTask t(mxftk::kEssenceD10, true, 2, 3, 5);  // no channels
    EXPECT_EQ(2, t.stream_count());
    COP1AMXFStreamTask plain(mxftk::kEssenceD10, false, 9, 3, 5);
    EXPECT_EQ(2, plain.stream_count());
    int32_t kind = 0, extra = 0;
    bool video = false;
    plain.get_stream_info(0, kind, video, extra);
    EXPECT_TRUE(video);
    EXPECT_EQ(mxftk::kEssenceD10, kind);
  }
}

class FailingWriter : public IVrkDataWriter {
 public:
  int Open(const std::string&, std::uint32_t) override { return 0; }
  int Close() override { return closeResult; }
  int WriteData(const void*, std::uint32_t, std::uint32_t& written) override {
    written = 0;
    return 5;
  }
  int SeekPos(std::uint64_t) override { return 7; }
  bool IsOpen() const override { return true; }
  void DeleteFile(const std::string&) override {}
  std::string GetFileName() const override { return "x"; }
  void SetReportHandler(VrkCommon::IReportHandler*) override {}
  int closeResult = 0;
};

class OneWriterFactory : public IVrkFormatDataWriterFactory {
 public:
  std::unique_ptr<IVrkDataWriter> writer;
  std::string path;
  std::uint32_t minimum = 0;
  std::unique_ptr<IVrkDataWriter> Give(const std::string& p, std::uint32_t m) {
    path = p;
    minimum = m;
    return std::move(writer);
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, VrkCommon::IReportHandler*) override { return Give(p, 0); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t m, std::uint32_t,
                                                   VrkCommon::IReportHandler*, std::uint32_t) override { return Give(p, m); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t m, std::uint32_t,
                                                   VrkCommon::IReportHandler*) override { return Give(p, m); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t m, std::uint32_t) override {
    return Give(p, m);
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t m, VrkCommon::IReportHandler*,
                                                   std::uint32_t) override { return Give(p, m); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t m,
                                                   VrkCommon::IReportHandler*) override { return Give(p, m); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t m) override { return Give(p, m); }
  void AddAlias(const std::string&, const std::string&) override {}
  int GetLastError() const override { return 0; }
};

TEST(Op1aOutputTask, FailuresSetTheFlagAndNeverThrow) {
  COutputMxfStreamTask idle;
  EXPECT_EQ(-1, idle.seekpos_request(10));
  EXPECT_FALSE(idle.Failed());
  const uint8_t byte = 1;
  idle.data_to_read(&byte, 1);
  EXPECT_FALSE(idle.Failed());

  OneWriterFactory none;
  COutputMxfStreamTask noWriter;
  EXPECT_EQ(-1, noWriter.open("ftp://u:pw@127.0.0.1/a.mxf", nullptr, &none));
  EXPECT_TRUE(noWriter.Failed());

  OneWriterFactory f;
  auto w = std::make_unique<FailingWriter>();
  w->closeResult = 9;
  f.writer = std::move(w);
  COutputMxfStreamTask t;
  ASSERT_EQ(0, t.open("/tmp/a.mxf", nullptr, &f));
  EXPECT_EQ(0x80000u, f.minimum);
  EXPECT_FALSE(t.Failed());
  EXPECT_EQ(-1, t.seekpos_request(4));
  EXPECT_TRUE(t.Failed());
  COutputMxfStreamTask t2;
  f.writer = std::make_unique<FailingWriter>();
  ASSERT_EQ(0, t2.open("/tmp/b.mxf", nullptr, &f));
  t2.data_to_read(&byte, 1);
  EXPECT_TRUE(t2.Failed());
  COutputMxfStreamTask t3;
  auto w3 = std::make_unique<FailingWriter>();
  w3->closeResult = 9;
  f.writer = std::move(w3);
  ASSERT_EQ(0, t3.open("/tmp/c.mxf", nullptr, &f));
  EXPECT_EQ(9, t3.close());
  EXPECT_TRUE(t3.Failed());
}

}  // namespace
