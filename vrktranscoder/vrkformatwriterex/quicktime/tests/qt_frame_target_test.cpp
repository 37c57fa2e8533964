// A DNxHD movie written through the frame target, the writer factory and the
// default constructor table, as a job writes it.

#include "QTTestSupport.h"

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/video_parameters.h"

using namespace qttest;

namespace {

// FIELD counts fiftieths of a second since midnight.
std::shared_ptr<zok::ISampleContainer> DnxFrame(const std::string& bytes, std::int64_t field) {
  // One track object, made on the first call, serves every frame, so all samples of the movie
  // refer to the same track.
  static auto track = zok::CreateTrack("video", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  // As a server delivers it: the frame target turns it into the standard form.
  auto p = zok::CreateVideoParameters(zok::VCodecFamily_VC3);
  p->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  p->SetScanMode(zok::scan_mode_Progressive);
  p->SetVideoSystem(VrkTbx::VS_PAL);
  p->SetVideoWidth(1920);
  p->SetVideoHeight(1080);
  auto container = zok::CreateSampleContainer();
  // The time counts in fields of 1/50 s and a 25 fps frame covers two of them, which is why the
  // caller moves FIELD on by 2 for each frame.
  container->AddSample(zok::CreateVideoSample(
      p, zok::CreateChannelInfo(track, {0}),
      zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())),
      {field, 1, 50, 2}));
  return container;
}

TEST(QTFrameTarget, DnxhdMovieThroughTheFrameTarget) {
  ts::TempDir dir;
  const std::string src = dir.File("src.mov");
  ts::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 12 -c:v dnxhd -b:v 115M -pix_fmt yuv422p -an '" +
             src + "'");
  // These packets are both the input and the reference: their MD5 sums are compared with the
  // finished movie's frames below.
  const auto packets = Packets(src, "v:0");
  ASSERT_EQ(packets.size(), 12u);

  const std::string out = dir.File("target.mov");
  VrkMXFInfoEx info;
  info.SetTarget(out, 0);
  // Agrees with the 115M at which the source was encoded.
  info.m_nVideoBitrate = 115;
  FrameFormatWriterConfig config;
  config.wrapper = qvn::media::WrapperType::kQuickTime;
  config.allFrames = false;
  RecordingHandler handler;
  // The handler is declared before the writer and the target, so it is destroyed after both and
  // can still take reports while they go away.
  auto writer = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kDnxhd, &info, config, &handler);
  ASSERT_TRUE(writer);
  // Proves that the factory chose the DNxHD writer from the codec and the wrapper type alone.
  ASSERT_NE(dynamic_cast<CQTDNxHDWriter*>(writer->FormatWriter()), nullptr);
  writer->FormatWriter()->SetReportHandler(&handler);
  ASSERT_TRUE(writer->OpenAndConfigure("<Config><ClipName>target</ClipName></Config>"));

  auto target = CreateFrameTarget(qvn::media::OvxVideoCodec::kDnxhd);
  ASSERT_TRUE(target);
  // The target takes the writer over here and the local pointer is empty afterwards, so opening
  // and configuring it has to come first.
  ASSERT_TRUE(target->AddAsyncWriter(std::move(writer)));
  const CTimeCode start(10, 0, 0, 0, false, VrkTbx::VS_PAL);
  // The length is in fields: 12 packets give 24.
  ASSERT_TRUE(target->Configure(static_cast<std::int32_t>(packets.size() * 2), start, 0, 0));
  // 10:00:00:00 is field 10 * 3600 * 50 = 1800000, so the twelve frames carry 1800000, 1800002 and
  // so on up to 1800022.
  for (std::size_t i = 0; i < packets.size(); ++i)
    ASSERT_EQ(target->WriteFrame(DnxFrame(packets[i], start.GetFieldCount() + 2 * static_cast<std::int64_t>(i))), 0)
        << i;
  // The movie is probed after this call, since the file is complete once its writer has closed.
  target->CloseWriters();
  EXPECT_EQ(target->FailedCount(), 0u);
  EXPECT_FALSE(handler.HasError());

  const std::string v = Probe(out, "stream=codec_tag_string,width,height,nb_frames:stream_tags=timecode", "v:0");
  EXPECT_NE(v.find("codec_tag_string=AVdn"), std::string::npos) << v;
  EXPECT_NE(v.find("nb_frames=12"), std::string::npos) << v;
  EXPECT_NE(v.find("timecode=10:00:00:00"), std::string::npos) << v;
  const auto md5 = FrameMd5(out, "0:v");
  ASSERT_EQ(md5.size(), packets.size());
  for (std::size_t i = 0; i < md5.size(); ++i) EXPECT_EQ(md5[i], Md5(packets[i])) << i;
  // The writer information reached the destination at close.
  bool info10 = false;
  // One matching entry is enough: a later entry that does not match cannot clear the flag.
  for (const auto& e : handler.entries) info10 |= e.code == 10 && e.text.find("<VideoCodec>5</VideoCodec>") != std::string::npos;
  EXPECT_TRUE(info10);
}

}  // namespace
