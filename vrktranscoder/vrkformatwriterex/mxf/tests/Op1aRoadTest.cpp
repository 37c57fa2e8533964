// The whole road: an XDCAM HD clip in the servers' layout through the frame
// target and the writer factory's OP1a writer, to a file and to vsftpd; and
// ancillary packets through the frame path into the 436M track.

#include <gtest/gtest.h>

#include "platform/mxftk/mxftk.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"
#include "vrktranscoder/vrkformatwriterex/raw/tests/XdcamClip.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/anc/smpte436m.h"
#include "zok/core/params/video_parameters.h"

namespace {

namespace ts = qvn::testsupport;


std::vector<std::string> PacketHashes(const std::filesystem::path& file) {
  return mxftest::Hashes(ts::Ffmpeg("-i '" + file.string() + "' -map 0:v -c copy -f framemd5 -"));
}

// Writes the clip through the factory and the frame target to TARGET.
void WriteClip(const xdcamclip::Clip& clip, int frames, const std::string& target, mxftest::RecordingHandler* handler) {
  VrkMXFInfoEx info;
  info.SetTarget(target, 0);
  FrameFormatWriterConfig config;
  config.wrapper = qvn::media::WrapperType::kMxfXdcam;
  auto writer = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kXdcamHd, &info, config, handler);
  ASSERT_TRUE(writer);
  ASSERT_NE(nullptr, dynamic_cast<COP1AMXFWriter*>(writer->FormatWriter()));
  writer->FormatWriter()->SetReportHandler(handler);
  ASSERT_TRUE(writer->OpenAndConfigure(""));
  auto frameTarget = CreateFrameTarget(qvn::media::OvxVideoCodec::kXdcamHd);
  ASSERT_TRUE(frameTarget);
  frameTarget->AddAsyncWriter(std::move(writer));
  ASSERT_TRUE(frameTarget->Configure(frames * 2, CTimeCode(), 0, frames * 2));
  for (int i = 0; i < frames; ++i) ASSERT_EQ(0, frameTarget->WriteFrame(xdcamclip::ServerFrame(clip, static_cast<size_t>(i)))) << i;
  frameTarget->CloseWriters();
  EXPECT_EQ(0u, frameTarget->FailedCount());
}

void CheckClipFile(const xdcamclip::Clip& clip, const ts::TempDir& dir, const std::filesystem::path& file, int frames) {
  // The pictures as the source's packets.
  const auto es = dir.File("clip-src.m2v");
  ts::WriteFile(es, std::string(clip.elementaryStream.begin(), clip.elementaryStream.end()));
  EXPECT_EQ(PacketHashes(es), PacketHashes(file));
  const std::string probe = mxftest::Probe(file, "-show_streams");
  EXPECT_NE(probe.find("codec_name=mpeg2video"), std::string::npos);
  EXPECT_NE(probe.find("channels=1"), std::string::npos);
  // The eight channels as 24-bit PCM of the float input.
  for (int ch : {0, 3, 7}) {
    const auto f32 = xdcamclip::ChannelAsFloat(clip, dir, ch);
    const auto out = dir.File("ch" + std::to_string(ch) + ".s24");
    ts::Ffmpeg("-i '" + file.string() + "' -map 0:a:" + std::to_string(ch) + " -f s24le '" + out.string() + "'");
    const std::string got = ts::ReadFile(out);
    const size_t samples = static_cast<size_t>(frames) * 1920;
    ASSERT_EQ(samples * 3, got.size()) << ch;
    std::string want;
    for (size_t s = 0; s < samples; ++s) {
      float x = 0;
      if (s * 4 + 4 <= f32.size()) std::memcpy(&x, f32.data() + s * 4, 4);
      uint8_t b[3];
      MxfPcmSamples::ConvertSample(x, 3, b);
      want.append(reinterpret_cast<char*>(b), 3);
    }
    EXPECT_TRUE(want == got) << "channel " << ch;
  }
  auto tk = qvn::platform::mxftk::CreateMxfToolkit();
  auto mxf = tk->Open(file.string(), {});
  ASSERT_TRUE(mxf);
  EXPECT_EQ("OP1a", mxf->OperationalPatternName());
  EXPECT_FALSE(mxf->IsGrowing());
  EXPECT_EQ(frames, mxf->EditUnitCount());
  EXPECT_EQ(8u, mxf->SoundStreamCount());
}

TEST(Op1aRoad, XdcamHdClipThroughTheFactoryToAFile) {
  ts::TempDir dir;
  const int frames = 6;
  const auto clip = xdcamclip::MakeClip(dir, frames);
  mxftest::RecordingHandler handler;
  const auto file = dir.File("clip.mxf");
  WriteClip(clip, frames, file.string(), &handler);
  EXPECT_TRUE(std::any_of(handler.values.begin(), handler.values.end(),
                          [](const auto& v) { return v.first == COP1AMXFWriter::kStatusInitialized && v.second == 1; }));
  EXPECT_TRUE(handler.Has(0, "<FormatWriterInfo>"));
  CheckClipFile(clip, dir, file, frames);
}

TEST(Op1aRoad, XdcamHdClipToVsftpd) {
  ts::TempDir dir;
  const int frames = 6;
  const auto clip = xdcamclip::MakeClip(dir, frames);
  ts::TempDir ftpDir;
  qvn::testpeers::VsftpdPeer server{ftpDir.Path()};
  mxftest::RecordingHandler handler;
  const std::string url = "ftp://anonymous:guest@" + server.Address() + "/data/clip.mxf";
  WriteClip(clip, frames, url, &handler);
  for (const auto& r : handler.reports) EXPECT_EQ(std::string::npos, r.text.find("guest")) << r.text;
  for (const auto& t : handler.texts) EXPECT_EQ(std::string::npos, t.second.find("guest")) << t.second;
  const auto file = server.Root() / "data" / "clip.mxf";
  ASSERT_TRUE(std::filesystem::exists(file));
  const std::string bytes = ts::ReadFile(file);
  ASSERT_GT(bytes.size(), 16u);
  EXPECT_EQ(0x04, static_cast<uint8_t>(bytes[14])) << "the header is closed complete";
  CheckClipFile(clip, dir, file, frames);
}

// CEA-708 packets queued with each frame come back from the 436M track.
TEST(Op1aRoad, AncillaryPacketsReachThe436mTrack) {
  ts::TempDir dir;
  const auto file = dir.File("anc.mxf");
  COP1AMXFWriter w(qvn::media::OvxVideoCodec::kDnxhd, {"AudioBits", 24, std::nullopt}, std::make_shared<VrkFormatDataWriterFactoryImpl>(false), 1);
  ASSERT_EQ(0, w.Open(file.string()));
  WriterInit init;
  init.videoSystem = 3;
  init.length = 8;
  init.ancillaryEnabled = true;
  ASSERT_EQ(0, w.Initialize(init));
  const auto raw = dir.File("src.dnx");
  ts::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 4 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f dnxhd '" +
             raw.string() + "'");
  const auto pictures = mxftest::SplitDnxhd(mxftest::ReadAll(raw), false);
  ASSERT_EQ(4u, pictures.size());
  auto track = zok::CreateTrack("v", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier("t"));
  std::vector<std::vector<uint8_t>> sent;
  for (size_t i = 0; i < pictures.size(); ++i) {
    auto frame = zok::CreateSampleContainer();
    auto vp = std::make_shared<zok::VideoParameters>();
    vp->SetVideoSystem(VrkTbx::VS_PAL);
    frame->AddSample(zok::CreateVideoSample(vp, zok::CreateChannelInfo(track, {0}),
                                            zok::CreateBuffer(pictures[i].data(), static_cast<uint32_t>(pictures[i].size())),
                                            zok::TimeLimits(static_cast<int64_t>(i), 1, 25, 1)));
    const std::vector<uint8_t> cc = {0x96, 0x69, 0x10, static_cast<uint8_t>(i), 0x4F, 0x77, 0x00, 0xFC, 0x80, 0x80};
    sent.push_back(cc);
    zok::ISampleContainer::AncillarySamples anc = {zok::CreateAncillarySample(
        zok::CreateAncillaryParameters(0x61, 0x01, MediaTypes::VANC_Frame, 9), nullptr,
        zok::CreateBuffer(cc.data(), static_cast<uint32_t>(cc.size())), zok::TimeLimits(0, 1, 25, 1))};
    w.QueueAncillaryData(anc);
    ASSERT_EQ(0, w.WriteOneFrame(frame)) << i;
  }
  w.CloseWriter();

  const std::string probe = mxftest::Probe(file, "-show_streams");
  EXPECT_NE(probe.find("codec_type=data"), std::string::npos) << probe;
  // The ancillary elements in file order, read back as standard 436M.
  const std::string bytes = ts::ReadFile(file);
  const uint8_t key[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};
  std::vector<std::vector<uint8_t>> got;
  for (size_t at = bytes.find(std::string(reinterpret_cast<const char*>(key), 16)); at != std::string::npos;
       at = bytes.find(std::string(reinterpret_cast<const char*>(key), 16), at + 16)) {
    ASSERT_EQ(0x83, static_cast<uint8_t>(bytes[at + 16]));
    const size_t n = (size_t(uint8_t(bytes[at + 17])) << 16) | (size_t(uint8_t(bytes[at + 18])) << 8) | uint8_t(bytes[at + 19]);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at + 20);
    for (const auto& s : zok::Demux436m(p, static_cast<uint32_t>(n))) {
      const auto d = std::shared_ptr<const zok::IAncillarySample>(s)->GetData();
      got.emplace_back(d->GetInnerBuffer(), d->GetInnerBuffer() + d->GetDataSize());
    }
  }
  EXPECT_EQ(sent, got);
}

}  // namespace

namespace {

// A copy of the file taken while the writer is still at work.
TEST(Op1aRoad, ACopyTakenWhileWritingReadsAsGrowing) {
  ts::TempDir dir;
  const auto raw = dir.File("src.dnx");
  ts::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 6 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f dnxhd '" +
             raw.string() + "'");
  const auto pictures = mxftest::SplitDnxhd(mxftest::ReadAll(raw), false);
  ASSERT_EQ(6u, pictures.size());
  const auto file = dir.File("growing.mxf");
  COP1AMXFWriter w(qvn::media::OvxVideoCodec::kDnxhd, {"AudioBits", 24, std::nullopt}, nullptr, 0);
  ASSERT_EQ(0, w.Open(file.string()));
  WriterInit init;
  init.videoSystem = 3;
  init.length = 12;
  init.audioChannels = 2;
  ASSERT_EQ(0, w.Initialize(init));
  std::vector<float> tone(1920, 0.1f);
  float* ch[2] = {tone.data(), tone.data()};
  for (const auto& p : pictures)
    ASSERT_EQ(0, w.WriteVideoFrame(p.data(), static_cast<uint32_t>(p.size()), ch, 1920, 2));
  const auto copy = dir.File("copy.mxf");
  std::filesystem::copy_file(file, copy);
  w.CloseWriter();

  auto tk = qvn::platform::mxftk::CreateMxfToolkit();
  auto growing = tk->Open(copy.string(), {});
  ASSERT_TRUE(growing);
  EXPECT_TRUE(growing->IsGrowing());
  EXPECT_GE(growing->EstimatedDuration(), 5);
  const auto r = ts::RunShell("ffprobe -v error -show_entries stream=codec_name '" + copy.string() + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  EXPECT_NE(r.out.find("codec_name=dnxhd"), std::string::npos) << r.out;
  auto closed = tk->Open(file.string(), {});
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->IsGrowing());
  EXPECT_EQ(6, closed->EditUnitCount());
}

}  // namespace
