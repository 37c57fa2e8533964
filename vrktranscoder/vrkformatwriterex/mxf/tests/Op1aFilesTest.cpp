// OP1a files written from ffmpeg-made essence, checked with ffprobe, ffmpeg,
// mediainfo and our toolkit reader.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/mxftk/mxftk.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/mxf/IMXReaders.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"

namespace {

using namespace mxftest;
namespace ts = qvn::testsupport;

struct Essence {
  std::filesystem::path source;  // what ffmpeg made
  std::vector<Frame> frames;     // as fed to the writer
};

struct Case {
  const char* name;
  int codec;
  uint8_t videoSystem;
  int bitRate;
  bool progressive;
  int channels;
  int audioBits;
  int outputMode;
  std::string ffmpegArgs;  // makes the source
  std::string format;      // raw format of the source file
  bool dnxhdFields;        // fed one DNxHD field picture per call
  std::string probeCodec;
  int width, height;
  const char* rate;
  std::string mediainfo = {};  // words mediainfo shows besides OP-1a
  uint32_t frameSize = 0;      // of raw DV sources
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Essence MakeEssence(const ts::TempDir& dir, const Case& c) {
  Essence e;
  e.source = dir.File(std::string(c.name) + "." + c.format);
  ts::Ffmpeg(c.ffmpegArgs + " -f " + c.format + " '" + e.source.string() + "'");
  const auto bytes = ReadAll(e.source);
  if (c.format == "mpeg2video") e.frames = SplitMpeg2(bytes);
  else if (c.format == "dnxhd") e.frames = SplitDnxhd(bytes, false);
  else if (c.format == "h264") {
    // Access units start at their delimiter (00 00 00 01 09).
    std::vector<size_t> starts;
    for (size_t i = 0; i + 5 <= bytes.size(); ++i)
      if (!bytes[i] && !bytes[i + 1] && !bytes[i + 2] && bytes[i + 3] == 1 && (bytes[i + 4] & 0x1F) == 9) starts.push_back(i);
    for (size_t k = 0; k < starts.size(); ++k)
      e.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                            k + 1 < starts.size() ? bytes.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]) : bytes.end());
  } else if (c.format == "dv" && c.frameSize) {
    for (size_t at = 0; at + c.frameSize <= bytes.size(); at += c.frameSize)
      e.frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + c.frameSize));
  } else {
    ADD_FAILURE() << "no splitter for " << c.format;
  }
  return e;
}

// Feeds every frame with CHANNELS tones; gives the 32-bit float samples fed.
std::vector<std::vector<float>> Feed(COP1AMXFWriter& w, const std::vector<Frame>& frames, const Case& c,
                                     const std::vector<uint32_t>& perCall) {
  std::vector<std::vector<float>> fed(static_cast<size_t>(c.channels));
  std::vector<std::vector<float>> now(static_cast<size_t>(c.channels));
  std::vector<float*> ptrs(static_cast<size_t>(c.channels));
  int64_t n = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const uint32_t samples = perCall[i % perCall.size()];
    for (int ch = 0; ch < c.channels; ++ch) {
      now[ch].resize(samples);
      for (uint32_t s = 0; s < samples; ++s) now[ch][s] = Sample(ch, n + s);
      fed[ch].insert(fed[ch].end(), now[ch].begin(), now[ch].end());
      ptrs[ch] = now[ch].data();
    }
    n += samples;
    EXPECT_EQ(0, w.WriteVideoFrame(frames[i].data(), static_cast<uint32_t>(frames[i].size()),
                                   c.channels ? ptrs.data() : nullptr, samples, static_cast<uint32_t>(c.channels)))
        << c.name << " frame " << i;
  }
  return fed;
}

std::string FrameMd5(const std::filesystem::path& file, const std::string& args) {
  return ts::Ffmpeg("-i '" + file.string() + "' " + args + " -f framemd5 -");
}

std::vector<uint8_t> ExpectedPcm(const std::vector<std::vector<float>>& fed, uint32_t width, size_t samples) {
  std::vector<uint8_t> out;
  for (size_t s = 0; s < samples; ++s)
    for (const auto& ch : fed) {
      uint8_t b[3];
      MxfPcmSamples::ConvertSample(s < ch.size() ? ch[s] : 0.0f, width, b);
      out.insert(out.end(), b, b + width);
    }
  return out;
}

class Op1aFiles : public ::testing::TestWithParam<Case> {};

TEST_P(Op1aFiles, WritesAFileThatToolsAndOurReaderRead) {
  const Case& c = GetParam();
  ts::TempDir dir;
  const Essence e = MakeEssence(dir, c);
  ASSERT_GE(e.frames.size(), 10u);
  const auto out = dir.File(std::string(c.name) + ".mxf");

  RecordingHandler handler;
  COP1AMXFWriter w(qvn::media::OvxVideoCodecOf(c.codec), WriterParameter{"AudioBits", 24, static_cast<uint8_t>(c.audioBits)},
                   std::make_shared<VrkFormatDataWriterFactoryImpl>(false), c.outputMode);
  w.SetReportHandler(&handler);
  ASSERT_EQ(0, w.Open(out.string()));
  WriterInit init;
  init.videoSystem = c.videoSystem;
  init.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(c.videoSystem));
  init.bitRate = c.bitRate;
  init.width = c.width;
  init.height = c.height;
  init.progressive = c.progressive;
  init.audioChannels = c.channels;
  const size_t frames = c.dnxhdFields ? e.frames.size() / 2 : e.frames.size();
  init.length = static_cast<uint32_t>(frames * (c.videoSystem >= 6 && c.videoSystem <= 8 ? 1 : 2));
  ASSERT_EQ(0, w.Initialize(init)) << (handler.reports.empty() ? "" : handler.reports.back().text);
  const int channels = w.ChannelCount();
  Case fedCase = c;
  fedCase.channels = channels;
  const auto pattern = Op1aMxf::SamplesPattern(qvn::media::OvxVideoCodecOf(c.codec), c.videoSystem);
  std::vector<uint32_t> perCall = pattern;
  if (c.codec == 5 && !c.dnxhdFields && Op1aMxf::DnxhdEntriesPerFrame(c.videoSystem) == 2) {
    perCall.clear();
    for (size_t i = 0; i < pattern.size() * 2; i += 2)
      perCall.push_back(pattern[i % pattern.size()] + pattern[(i + 1) % pattern.size()]);
  }
  const auto fed = Feed(w, e.frames, fedCase, perCall);
  w.CloseWriter();

  // ffprobe: the label, codec, size, rate, channels, timecode.
  const std::string fmt = Probe(out, "-show_format -show_streams");
  EXPECT_NE(fmt.find("operational_pattern_ul=060e2b34.04010101.0d010201.01010900"), std::string::npos) << fmt;
  EXPECT_NE(fmt.find("codec_name=" + c.probeCodec), std::string::npos) << fmt;
  EXPECT_NE(fmt.find("width=" + std::to_string(c.width)), std::string::npos) << fmt;
  EXPECT_NE(fmt.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << fmt;
  EXPECT_NE(fmt.find("timecode=10:00:00"), std::string::npos) << fmt;
  if (channels) {
    EXPECT_NE(fmt.find("codec_name=pcm_s" + std::to_string(w.SampleWidth() * 8) + "le"), std::string::npos) << fmt;
  }

  // mediainfo: OP-1a, closed complete, frame wrapping, the profile, timecode.
  const auto mi = ts::RunShell("mediainfo --Output=XML '" + out.string() + "'");
  EXPECT_TRUE(mi.Ok()) << mi.err;
  for (const char* word : {"OP-1a", "Closed / Complete", "Frame", "10:00:00"}) {
    EXPECT_NE(mi.out.find(word), std::string::npos) << word << "\n" << mi.out;
  }
  if (!c.mediainfo.empty()) {
    EXPECT_NE(mi.out.find(c.mediainfo), std::string::npos) << c.mediainfo << "\n" << mi.out;
  }

  // Every frame decodes to the source's pictures.
  const auto srcHashes = Hashes(FrameMd5(e.source, "-map 0:v"));
  const auto outHashes = Hashes(FrameMd5(out, "-map 0:v"));
  EXPECT_EQ(srcHashes, outHashes);
  if (c.codec != 4) {  // D-10 pictures are padded to the edit unit
    EXPECT_EQ(Hashes(FrameMd5(e.source, "-map 0:v -c copy")), Hashes(FrameMd5(out, "-map 0:v -c copy")));
  }

  // The audio equals the clamped input.
  if (channels) {
    const auto pcm = dir.File("audio.raw");
    const std::string fmtName = w.SampleWidth() == 2 ? "s16le" : "s24le";
    ts::Ffmpeg("-i '" + out.string() + "' -map 0:a -filter_complex amerge=inputs=" + std::to_string(c.codec == 4 ? 1 : channels) +
               " -f " + fmtName + " '" + pcm.string() + "'");
    const auto got = ReadAll(pcm);
    const size_t samples = got.size() / (w.SampleWidth() * static_cast<size_t>(channels));
    ASSERT_GT(samples, 0u);
    const auto want = ExpectedPcm(fed, w.SampleWidth(), samples);
    ASSERT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got) << "PCM differs";
  }

  // The readers' IMX reader: in, out (fields from the start timecode) and system.
  if (c.codec == 4) {
    CIMXVideoReader reader{"op1a"};
    auto* local = new CLocalFileReader();
    ASSERT_EQ(0, local->OpenFile(out.c_str(), 0));
    ASSERT_EQ(0, reader.Open(local, 1));
    EXPECT_FALSE(reader.IsGrowing());
    uint32_t in = 9, outPoint = 0;
    int32_t system = -1;
    ASSERT_EQ(0, reader.GetInOut(&in, &outPoint, &system));
    EXPECT_EQ(init.startTimecode.GetFieldCount(), in);
    EXPECT_EQ(in + 2 * frames, outPoint);
    if (c.videoSystem == 3 || c.videoSystem == 6) EXPECT_EQ(c.videoSystem, system);
    else EXPECT_TRUE(system == 4 || system == 5) << system;
  }

  // Our toolkit reader: OP1a, the units and the pictures.
  auto tk = qvn::platform::mxftk::CreateMxfToolkit();
  auto file = tk->Open(out.string(), {});
  ASSERT_TRUE(file) << (tk->TakeErrors().empty() ? "" : tk->TakeErrors().front());
  EXPECT_EQ("OP1a", file->OperationalPatternName());
  EXPECT_FALSE(file->IsGrowing());
  if (c.format == "dv") return;  // the reader takes picture items only, not DV's compound item
  ASSERT_EQ(static_cast<int64_t>(frames), file->EditUnitCount());
  std::vector<uint8_t> unit;
  ASSERT_EQ(0, file->ReadEditUnit(3, unit));
  if (c.codec == 4) {
    ASSERT_GE(unit.size(), e.frames[3].size());
    EXPECT_TRUE(std::equal(e.frames[3].begin(), e.frames[3].end(), unit.begin()));
  } else if (!c.dnxhdFields) {
    EXPECT_TRUE(unit == e.frames[3]);
  } else {
    Frame both = e.frames[6];
    both.insert(both.end(), e.frames[7].begin(), e.frames[7].end());
    EXPECT_TRUE(unit == both);
  }
}

const std::string kTestsrc = "-f lavfi -i testsrc=size=";

INSTANTIATE_TEST_SUITE_P(
    Mappings, Op1aFiles,
    ::testing::Values(
        Case{"imx50", 4, 3, 50000000, false, 8, 24, 1,
             kTestsrc + "720x608:rate=25 -frames:v 12 " + ts::Mpeg2CbrVideo() +
                        "-pix_fmt yuv422p -intra_vlc 1 -g 1 -b:v 50M "
                        "-minrate 50M -maxrate 50M -bufsize 2000000 -flags +ildct+ilme -top 1",
             "mpeg2video", false, "mpeg2video", 720, 608, "25/1"},
        Case{"dnxhd1237", 5, 3, 120000000, true, 4, 16, 0,
             kTestsrc + "1920x1080:rate=25 -frames:v 12 -c:v dnxhd -b:v 120M -pix_fmt yuv422p", "dnxhd", false, "dnxhd",
             1920, 1080, "25/1"},
        Case{"dnxhd1243_fields", 5, 3, 185000000, false, 2, 24, 1,
             kTestsrc + "1920x1080:rate=25 -frames:v 12 -c:v dnxhd -b:v 185M -pix_fmt yuv422p -flags +ildct", "dnxhd",
             true, "dnxhd", 1920, 1080, "25/1"},
        Case{"imx30_ntsc", 4, 4, 30000000, false, 4, 16, 1,
             kTestsrc + "720x512:rate=30000/1001 -frames:v 12 " + ts::Mpeg2CbrVideo() +
                        "-pix_fmt yuv422p -intra_vlc 1 -g 1 "
                        "-b:v 30M -minrate 30M -maxrate 30M -bufsize 1001000 -flags +ildct+ilme -top 0",
             "mpeg2video", false, "mpeg2video", 720, 512, "30000/1001", "IMX"},
        Case{"xdcamhd_1080i_open_gop", 31, 3, 50000000, false, 8, 24, 1,
             kTestsrc + "1920x1080:rate=25 -frames:v 30 " + ts::Mpeg2CbrVideo() +
                        "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 3000000 -g 12 -bf 2 "
                        "-sc_threshold 1000000000 -flags +ildct+ilme -top 1",
             "mpeg2video", false, "mpeg2video", 1920, 1080, "25/1", "<Format_Profile>4:2:2</Format_Profile>"},
        Case{"xdcamhd_720p_closed_gop", 31, 6, 50000000, true, 8, 24, 0,
             kTestsrc + "1280x720:rate=50 -frames:v 30 " + ts::Mpeg2CbrVideo() +
                        "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 3000000 -g 12 -bf 2 "
                        "-sc_threshold 1000000000 -flags +cgop",
             "mpeg2video", false, "mpeg2video", 1280, 720, "50/1", "<Format_Profile>4:2:2</Format_Profile>"},
        Case{"dvcpro50", 9, 3, 50000000, false, 4, 16, 1,
             kTestsrc + "720x576:rate=25 -frames:v 12 -c:v dvvideo -pix_fmt yuv422p", "dv", false, "dvvideo", 720, 576,
             "25/1", "", 288000},
        Case{"avcintra100", 10, 3, 100000000, false, 4, 24, 1,
             kTestsrc + "1920x1080:rate=25 -frames:v 12 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le "
                        "-flags +ildct+ilme",
             "h264", false, "h264", 1920, 1080, "25/1"},
        Case{"avcintra50", 12, 3, 50000000, false, 2, 16, 0,
             kTestsrc + "1440x1080:rate=25 -frames:v 12 -c:v libx264 -avcintra-class 50 -pix_fmt yuv420p10le "
                        "-flags +ildct+ilme",
             "h264", false, "h264", 1440, 1080, "25/1"},
        Case{"dnxhd1252_720p50", 5, 6, 75000000, true, 2, 24, 1,
             kTestsrc + "1280x720:rate=50 -frames:v 12 -c:v dnxhd -b:v 75M -pix_fmt yuv422p", "dnxhd", false, "dnxhd",
             1280, 720, "50/1"},
        Case{"dvcprohd_1080i", 7, 3, 100000000, false, 4, 16, 1,
             kTestsrc + "1440x1080:rate=25 -frames:v 12 -c:v dvvideo -pix_fmt yuv422p", "dv", false, "dvvideo", 1440, 1080,
             "25/1", "", 576000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
