// Movies written from ffmpeg-made essence through the format-writer
// interface, checked with ffprobe, ffmpeg, mediainfo and our QuickTime reader.

#include "QTCodecMovie.h"

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/media.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

#include <cmath>
#include <filesystem>
#include <regex>

using namespace qttest;

namespace {

// One movie to write and what the readers must say about it: the encoder arguments, the values for
// WriterInit, the sound format, and the expected tag, size and rate.
struct MovieCase {
  const char* name;
  std::string source;  // ffmpeg input and encoder arguments
  const char* sourceFormat;
  int codec;   // writer factory codec; 0: a DV writer built directly
  int dvKind;  // for codec 0
  std::uint8_t vs;
  int width, height, mbps;
  bool progressive;
  int channels;
  bool stereo;
  int bits;
  bool bigEndian;
  const char* tag;
  const char* size;  // ffprobe's width x height
  const char* rate;
  // Hands each interlaced frame over in two halves, one call for each picture.
  bool byPicture = false;
  std::uint8_t aspect = 3;
  bool async = false;
};

// Float audio with full-scale and out-of-range values.
float AudioValue(int channel, std::uint64_t sample) {
  // Four of every eleven samples are at or beyond full scale, so clamping is exercised in every
  // frame. The sine has another frequency for each channel, which makes swapped channels show up.
  switch (sample % 11) {
    case 0: return 1.0f;
    case 1: return -1.0f;
    case 2: return 1.75f;
    case 3: return -3.0f;
    default: return static_cast<float>(std::sin(0.01 * static_cast<double>(sample) * (channel + 1)) * 0.9);
  }
}

// The test's own conversion from float to PCM, independent of the writer's.
std::string Encode(float x, int bits, bool bigEndian) {
  const double full = bits == 24 ? 8388608.0 : 32768.0;
  // The order counts: clamp, scale, cut towards zero, then cap the positive end. With 16 bits, 1.0
  // and 1.75 both scale to 32768 and are capped at 32767, while -3.0 becomes -32768, which fits.
  const double v = std::min(std::trunc(std::clamp(static_cast<double>(x), -1.0, 1.0) * full), full - 1);
  const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  const int n = bits / 8;
  std::string out(n, '\0');
  // The loop goes from the lowest byte up, so for big-endian output it fills the string from its
  // end.
  for (int i = 0; i < n; ++i) out[bigEndian ? n - 1 - i : i] = static_cast<char>(u >> (8 * i));
  return out;
}

// Spreads a fractional number of samples over the frames without drift, as the difference of two
// running totals. At 60000/1001 fps a frame lasts 800.8 samples: the first five frames get 800,
// 801, 801, 801 and 801, together exactly 4004. The small addend keeps a product that lands just
// below a whole number from losing a sample.
std::uint32_t SamplesOfFrame(std::uint8_t vs, std::uint32_t frame) {
  const double d = TcGetFrameDuration(static_cast<VrkTbx::VideoSystem>(vs));
  return static_cast<std::uint32_t>(std::floor((frame + 1) * 48000.0 * d + 1e-6) - std::floor(frame * 48000.0 * d + 1e-6));
}

// The result of one Write call: the movie's path, the sound its tracks must contain, and the
// reports the writer made.
struct Written {
  std::string path;
  std::vector<std::string> samples;  // video samples as stored
  std::vector<std::string> pcm;      // expected bytes per sound track
  RecordingHandler handler;
};

// Run takes a case through the fixture: SourcePackets encodes it, Write puts the packets and
// generated sound into a movie, and CheckMovie reads that movie back with several independent
// tools.
class QTMovies : public ::testing::Test {
 protected:
  ts::TempDir dir;

  // The case name becomes the file name, so the cases of one test need different names.
  std::vector<std::string> SourcePackets(const MovieCase& c) {
    const std::string src = dir.File(std::string(c.name) + "." + c.sourceFormat);
    ts::Ffmpeg(c.source + " '" + src + "'");
    return Packets(src, "v:0");
  }

  // Drives a writer through the format-writer interface.
  void Write(const MovieCase& c, const std::vector<std::string>& frames, const std::string& path, Written& out) {
    // One of these two owns the writer, depending on the case; the plain pointer below borrows it
    // for the rest of the function.
    std::unique_ptr<CFrameFormatWriter> holder;
    std::unique_ptr<CVrkFormatWriter> direct;
    CVrkFormatWriter* writer = nullptr;
    // A directly built writer gets these flags. For one from the factory they are the expectation
    // that the flags derived from the configuration are compared with.
    const std::uint8_t flags = static_cast<std::uint8_t>(kQTSelfContained | (c.bits == 24 ? kQT24BitAudio : 0) |
                                                         (c.bigEndian ? 0 : kQTLittleEndianAudio) |
                                                         (c.async ? kQTAsyncDataWriter : 0));
    if (c.codec == 0) {
      direct = std::make_unique<CQTDVWriter>(flags, c.dvKind);
      writer = direct.get();
    } else {
      VrkMXFInfoEx info;
      info.m_nVideoBitrate = c.mbps;
      FrameFormatWriterConfig config;
      config.wrapper = qvn::media::WrapperType::kQuickTime;
      config.allFrames = false;
      config.audioBits.value = static_cast<std::uint8_t>(c.bits);
      config.bigEndianAudio = c.bigEndian;
      config.asynchronous = c.async;
      holder = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodecOf(c.codec), &info, config, &out.handler);
      ASSERT_TRUE(holder) << c.name;
      writer = holder->FormatWriter();
      ASSERT_EQ(QuickTimeWriterFlags(config), flags) << c.name;
    }
    writer->SetReportHandler(&out.handler);
    writer->ConfigWriter("<Config><ClipName>clip</ClipName></Config>", nullptr);
    ASSERT_EQ(writer->Open(path), 0) << c.name;
    WriterInit init;
    init.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(c.vs));
    const int fpf = TcGetFieldsPerFrame(static_cast<VrkTbx::VideoSystem>(c.vs));
    // The length is in fields, so the frame count is multiplied by the fields per frame of the
    // video system.
    init.length = static_cast<std::uint32_t>(frames.size() * fpf);
    init.videoSystem = c.vs;
    init.bitRate = c.mbps * 1000000;
    init.aspectRatio = c.aspect;
    init.width = c.width;
    init.height = c.height;
    init.audioChannels = c.channels;
    init.stereo = c.stereo;
    init.progressive = c.progressive;
    ASSERT_EQ(writer->Initialize(init), 0) << c.name;

    // A stereo track takes two channels: 8 channels make 4 tracks in stereo and 8 in mono.
    const int tracks = c.stereo ? c.channels / 2 : c.channels;
    out.pcm.assign(tracks, std::string());
    // Counts samples across the whole movie, so the sine runs on from one frame to the next and a
    // lost or repeated block would show.
    std::uint64_t at = 0;
    for (std::uint32_t f = 0; f < frames.size(); ++f) {
      const std::uint32_t n = SamplesOfFrame(c.vs, f);
      // All channel buffers exist before their addresses are collected, so the pointers stay valid
      // for the calls below.
      std::vector<std::vector<float>> audio(c.channels, std::vector<float>(n));
      std::vector<float*> ptrs;
      for (int ch = 0; ch < c.channels; ++ch) {
        for (std::uint32_t s = 0; s < n; ++s) audio[ch][s] = AudioValue(ch, at + s);
        ptrs.push_back(audio[ch].data());
      }
      // Builds the expected bytes in file order: in stereo, track 1 takes channels 2 and 3, one
      // sample of each in turn.
      for (int t = 0; t < tracks; ++t)
        for (std::uint32_t s = 0; s < n; ++s)
          for (int k = 0; k < (c.stereo ? 2 : 1); ++k)
            out.pcm[t] += Encode(audio[c.stereo ? 2 * t + k : t][s], c.bits, c.bigEndian);
      at += n;
      const auto* data = reinterpret_cast<const std::uint8_t*>(frames[f].data());
      if (c.byPicture) {
        // Interlaced DNxHD picture by picture: the audio comes with the first.
        const auto half = static_cast<std::uint32_t>(frames[f].size() / 2);
        // Two calls make up one frame. The expected sample is still the whole packet, so the
        // writer has to join the halves.
        ASSERT_EQ(writer->WriteVideoFrame(data, half, ptrs.data(), n, c.channels), 0) << c.name << " " << f;
        ASSERT_EQ(writer->WriteVideoFrame(data + half, half, nullptr, 0, 0), 0) << c.name << " " << f;
      } else {
        ASSERT_EQ(writer->WriteVideoFrame(data, static_cast<std::uint32_t>(frames[f].size()), ptrs.data(), n,
                                          c.channels),
                  0)
            << c.name << " " << f;
      }
    }
    // The movie atom reaches its final place at close, so nothing may read the file before this.
    writer->CloseWriter();
    EXPECT_FALSE(out.handler.HasError()) << c.name;
    out.path = path;
  }

  // Goes from structure to content: atoms and chunk offsets, what ffprobe and mediainfo report,
  // the stored samples, decoding, the sound, and last the project's own reader.
  void CheckMovie(const MovieCase& c, const Written& w, const std::vector<std::string>& expectedSamples) {
    SCOPED_TRACE(c.name);
    const std::string& path = w.path;
    // Container: one media-data atom from the start up to the final movie atom.
    const std::string file = ts::ReadFile(path);
    const auto top = TopAtoms(file);
    // The next checks index these three atoms, so a different count ends the function here.
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].type, "wide");
    EXPECT_EQ(top[1].type, "mdat");
    EXPECT_EQ(top[2].type, "moov");
    // The movie atom must end exactly at the end of the file.
    EXPECT_EQ(top[2].offset + top[2].size, file.size());
    // Every media chunk starts on a 512-byte boundary (timecode samples are
    // not padded).
    int mediaTracks = 0;
    for (const auto& trak : Find(top[2].payload, "trak")) {
      const auto hdlr = Find(trak.payload, "mdia/hdlr");
      ASSERT_EQ(hdlr.size(), 1u);
      if (hdlr[0].payload.substr(8, 4) == "tmcd") continue;
      ++mediaTracks;
      const auto stco = Find(trak.payload, "mdia/minf/stbl/stco");
      ASSERT_EQ(stco.size(), 1u);
      // Four bytes of version and flags, then the count at 4 and the chunk offsets from 8 on, four
      // bytes each.
      const std::uint32_t n = BE32(stco[0].payload, 4);
      EXPECT_GT(n, 0u);
      for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(BE32(stco[0].payload, 8 + 4 * i) % 512, 0u) << "chunk " << i;
    }
    // A stereo case with 16 channels has 1 + 8 media tracks.
    EXPECT_EQ(mediaTracks, 1 + (c.stereo ? c.channels / 2 : c.channels));

    // ffprobe: tag, size, rate, timecode.
    const std::string v = Probe(path, "stream=codec_tag_string,width,height,r_frame_rate:stream_tags=timecode", "v:0");
    EXPECT_NE(v.find(std::string("codec_tag_string=") + c.tag), std::string::npos) << v;
    const std::string size(c.size);
    // ffprobe prints the two values on consecutive lines, so "720x576" is looked for as width=720,
    // a line break and height=576.
    EXPECT_NE(v.find("width=" + size.substr(0, size.find('x')) + "\nheight=" + size.substr(size.find('x') + 1)),
              std::string::npos)
        << v;
    EXPECT_NE(v.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << v;
    // Systems 4 and 7 count timecode in drop-frame form, which ffprobe shows by a semicolon before
    // the frames.
    const bool drop = c.vs == 4 || c.vs == 7;
    EXPECT_NE(v.find(drop ? "timecode=10:00:00;00" : "timecode=10:00:00:00"), std::string::npos) << v;

    // mediainfo: video, sound and timecode tracks of one duration.
    const std::string mi = Shell("mediainfo --Output=XML '" + path + "'");
    // The lazy middle part stops at the first duration after the track's opening tag. The General
    // section is not among the listed types and is left out.
    const std::regex track(R"re(<track type="(Video|Audio|Other)"[^>]*>[\s\S]*?<Duration>([0-9.]+)</Duration>)re");
    std::map<std::string, std::vector<double>> durations;
    for (auto it = std::sregex_iterator(mi.begin(), mi.end(), track); it != std::sregex_iterator(); ++it)
      durations[(*it)[1]].push_back(std::stod((*it)[2]));
    ASSERT_EQ(durations["Video"].size(), 1u) << mi;
    EXPECT_EQ(durations["Audio"].size(), static_cast<std::size_t>(c.stereo ? c.channels / 2 : c.channels));
    ASSERT_FALSE(durations["Other"].empty()) << mi;
    const double video = durations["Video"][0];
    // 21 ms is about half a frame at 25 fps, which leaves room for rounding but not for a whole
    // missing frame.
    for (double a : durations["Audio"]) EXPECT_NEAR(a, video, 0.021);
    EXPECT_NEAR(durations["Other"][0], video, 0.021);

    // Stream copy gives exactly the samples; every frame decodes.
    const auto md5 = FrameMd5(path, "0:v");
    ASSERT_EQ(md5.size(), expectedSamples.size());
    // The samples are copied without decoding, so equal sums mean equal bytes.
    for (std::size_t i = 0; i < md5.size(); ++i) EXPECT_EQ(md5[i], Md5(expectedSamples[i])) << "frame " << i;
    // A separate pass, because a stream copy succeeds on data that no decoder could read.
    const auto decoded = ts::RunShell("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f null -");
    EXPECT_TRUE(decoded.Ok());
    EXPECT_EQ(decoded.err, "");

    // PCM of every sound track is the clamped input.
    const std::string fmt = std::string(c.bits == 24 ? "s24" : "s16") + (c.bigEndian ? "be" : "le");
    for (std::size_t t = 0; t < w.pcm.size(); ++t) {
      const std::string pcm =
          Shell("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:" + std::to_string(t) + " -f " + fmt + " -");
      EXPECT_EQ(pcm.size(), w.pcm[t].size()) << "track " << t;
      // Compared inside EXPECT_TRUE, so that a mismatch does not print the whole sound track; the
      // size check above tells a wrong length from wrong content.
      EXPECT_TRUE(pcm == w.pcm[t]) << "track " << t;
    }

    // Our reader reads the same samples back.
    auto reader = std::make_unique<CQTDataReader>(1, "qt");
    auto* local = new CLocalFileReader();
    ASSERT_EQ(local->OpenFile(path.c_str(), 0), 0);
    ASSERT_EQ(reader->Open(local, 1), 0);
    std::vector<std::uint8_t> buf(4 << 20);
    for (std::size_t i = 0; i < expectedSamples.size(); ++i) {
      // Set again for every frame, because the call gets the address of the pointer and may change
      // it. The sample is read from p for the same reason.
      std::uint8_t* p = buf.data();
      std::uint32_t n = 0;
      ASSERT_EQ(reader->GetNextData(&p, static_cast<std::uint32_t>(buf.size()), &n, nullptr), 0) << "frame " << i;
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(p), n) == expectedSamples[i]) << "frame " << i;
    }
  }

  void Run(const MovieCase& c) {
    const auto packets = SourcePackets(c);
    ASSERT_FALSE(packets.empty()) << c.name;
    Written w;
    Write(c, packets, dir.File(std::string(c.name) + ".mov"), w);
    // A failed ASSERT leaves Write but not this function, so without this line a half-written
    // movie would be checked.
    if (HasFatalFailure()) return;
    std::vector<std::string> expected = packets;
    // For this codec the stored sample differs from the encoder's packet: it is wrapped to the
    // picture size that belongs to the bit rate and video system, so the expected samples go
    // through the same step.
    if (c.codec == 4)
      for (auto& e : expected) e = Wrapped(e, CQTIMXWriter::PictureSizeFor(c.mbps * 1000000, c.vs));
    CheckMovie(c, w, expected);
  }
};

// The common start of the ffmpeg arguments, a generated test picture. The size option has to
// follow directly after the equals sign.
const char* kSine = "-f lavfi -i testsrc=";

// The default of 0.6 s gives 15 frames at 25 fps.
std::string Dv(const char* size, const char* rate, const char* pix, const char* t = "0.6") {
  return std::string(kSine) + "size=" + size + ":rate=" + rate + " -t " + t + " -c:v dvvideo -pix_fmt " + pix + " -an";
}

// Covers writers built directly (codec 0) and through the factory. In the two HD cases the
// configured width is larger than the coded one, 1920 against 1440 and 1280 against 960, and
// ffprobe must report the coded width.
TEST_F(QTMovies, DvFamily) {
  const MovieCase cases[] = {
      {"dv25", Dv("720x576", "25", "yuv420p"), "mov", 0, 0, 3, 720, 576, 25, false, 2, true, 16, false, "dvcp",
       "720x576", "25/1"},
      {"dvcpro", Dv("720x576", "25", "yuv411p"), "mov", 0, 1, 3, 720, 576, 25, false, 8, false, 24, true, "dvpp",
       "720x576", "25/1"},
      {"dvcpro50", Dv("720x576", "25", "yuv422p"), "mov", 9, 0, 3, 720, 576, 50, false, 16, true, 24, false, "dv5p",
       "720x576", "25/1"},
      {"dvcprohd1080i50", Dv("1440x1080", "25", "yuv422p"), "mov", 8, 0, 3, 1920, 1080, 100, false, 8, true, 16, true,
       "dvh5", "1440x1080", "25/1"},
      {"dvcprohd720p60", Dv("960x720", "60000/1001", "yuv422p"), "mov", 7, 0, 8, 1280, 720, 100, true, 2, false, 16,
       false, "dvhp", "960x720", "60000/1001"},
  };
  for (const auto& c : cases) Run(c);
}

// 0.2 s are 5 frames at 25 fps and 10 at 50.
std::string Dnx(const char* size, const char* rate, const char* args) {
  return std::string(kSine) + "size=" + size + ":rate=" + rate + " -t 0.2 -c:v dnxhd " + args + " -an";
}

// The cases differ in bit rate, bit depth, scan mode and picture size. The interlaced one is
// written picture by picture.
TEST_F(QTMovies, DnxhdCompressionIds) {
  const MovieCase cases[] = {
      {"dnx1235", Dnx("1920x1080", "25", "-b:v 175M -pix_fmt yuv422p10"), "mov", 5, 0, 3, 1920, 1080, 175, true, 2,
       true, 24, false, "AVdn", "1920x1080", "25/1"},
      {"dnx1237", Dnx("1920x1080", "25", "-b:v 115M -pix_fmt yuv422p"), "mov", 5, 0, 3, 1920, 1080, 115, true, 16,
       false, 16, true, "AVdn", "1920x1080", "25/1"},
      {"dnx1243", Dnx("1920x1080", "25", "-b:v 185M -pix_fmt yuv422p -flags +ildct"), "mov", 5, 0, 3, 1920, 1080,
       185, false, 8, true, 16, false, "AVdn", "1920x1080", "25/1", true},
      {"dnx1250", Dnx("1280x720", "50", "-b:v 180M -pix_fmt yuv422p10"), "mov", 5, 0, 6, 1280, 720, 180, true, 2,
       true, 16, false, "AVdn", "1280x720", "50/1"},
      {"dnx1251", Dnx("1280x720", "50", "-b:v 180M -pix_fmt yuv422p"), "mov", 5, 0, 6, 1280, 720, 180, true, 2, true,
       24, true, "AVdn", "1280x720", "50/1"},
      {"dnx1252", Dnx("1280x720", "50", "-b:v 120M -pix_fmt yuv422p"), "mov", 5, 0, 6, 1280, 720, 120, true, 2, true,
       16, false, "AVdn", "1280x720", "50/1"},
  };
  for (const auto& c : cases) Run(c);
}

// Every video system gives the DNxHD movie its own frame rate.
TEST_F(QTMovies, DnxhdRateOfEveryVideoSystem) {
  // One set of packets, encoded at 50 fps, serves all eight systems, so the rate in each movie can
  // come only from the video system given to the writer.
  const std::string src = dir.File("rates.mov");
  ts::Ffmpeg(Dnx("1280x720", "50", "-b:v 120M -pix_fmt yuv422p") + " '" + src + "'");
  const auto packets = Packets(src, "v:0");
  const struct {
    std::uint8_t vs;
    const char* rate;
  } systems[] = {{1, "24000/1001"}, {2, "24/1"},    {3, "25/1"},       {4, "2997/100"},
                 {5, "30000/1001"}, {6, "50/1"},    {7, "2997/50"},    {8, "60000/1001"}};
  for (const auto& s : systems) {
    SCOPED_TRACE(static_cast<int>(s.vs));
    CQTDNxHDWriter w(kQTSelfContained);
    const std::string path = dir.File("rate" + std::to_string(s.vs) + ".mov");
    ASSERT_EQ(w.Open(path), 0);
    WriterInit init;
    init.startTimecode = CTimeCode(1, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(s.vs));
    // Size, bit rate and length keep their defaults here.
    init.videoSystem = s.vs;
    ASSERT_EQ(w.Initialize(init), 0);
    for (const auto& p : packets)
      ASSERT_EQ(w.WriteVideoFrame(reinterpret_cast<const std::uint8_t*>(p.data()), static_cast<std::uint32_t>(p.size()),
                                  nullptr, 0, 0),
                0);
    w.CloseWriter();
    const std::string v = Probe(path, "stream=r_frame_rate,nb_frames:stream_tags=timecode", "v:0");
    EXPECT_NE(v.find(std::string("r_frame_rate=") + s.rate), std::string::npos) << v;
    // 0.2 s at 50 fps gives ten packets, and each of them must be counted at every rate.
    EXPECT_NE(v.find("nb_frames=" + std::to_string(packets.size())), std::string::npos) << v;
    EXPECT_NE(v.find(s.vs == 4 || s.vs == 7 ? "timecode=01:00:00;00" : "timecode=01:00:00:00"), std::string::npos) << v;
  }
}

// The encoder writes a bare H.264 stream, so the packets come without a container's framing.
// Interlaced classes are coded top field first.
std::string Avci(const char* size, const char* rate, const char* pix, int cls, bool interlaced) {
  return std::string(kSine) + "size=" + size + ":rate=" + rate + " -t 0.2 -pix_fmt " + pix +
         " -c:v libx264 -avcintra-class " + std::to_string(cls) + (interlaced ? " -flags +ildct+ilme -x264opts tff=1" : "") +
         " -an -f h264";
}

// Each combination of class, size and scan mode must get a sample entry tag of its own.
TEST_F(QTMovies, AvcIntraClasses) {
  const MovieCase cases[] = {
      {"avci50i", Avci("1440x1080", "25", "yuv420p10le", 50, true), "h264", 13, 0, 3, 1440, 1080, 50, false, 2, true,
       16, false, "ai55", "1440x1080", "25/1"},
      {"avci100i", Avci("1920x1080", "25", "yuv422p10le", 100, true), "h264", 11, 0, 3, 1920, 1080, 100, false, 8,
       false, 24, false, "ai15", "1920x1080", "25/1"},
      {"avci100p", Avci("1280x720", "50", "yuv422p10le", 100, false), "h264", 10, 0, 6, 1280, 720, 100, true, 2, true,
       16, true, "ai1q", "1280x720", "50/1"},
  };
  for (const auto& c : cases) Run(c);
}

std::string Imx(int mbps) {
  // The rate buffer holds the bits of one picture at 25 fps: 50 Mbit/s gives 50 * 40000 = 2000000
  // bits, or 1/25 s. With equal minimum and maximum rates, the stream is held at a constant rate.
  const std::string b = std::to_string(mbps) + "M", buf = std::to_string(mbps * 40000);
  return std::string(kSine) + "size=720x608:rate=25 -t 0.4 " + qvn::testsupport::Mpeg2CbrVideo() +
         "-pix_fmt yuv422p -g 1 -b:v " + b +
         " -minrate " + b + " -maxrate " + b + " -bufsize " + buf + " -rc_init_occupancy " + buf +
         " -flags +ildct+low_delay -dc 10 -intra_vlc 1 -non_linear_quant 1 -ps 1 -qmin 1 -qmax 3 -top 1 -an "
         "-f mpeg2video";
}

// The two cases also differ in aspect ratio: the second passes 2, the first keeps the default of
// 3.
TEST_F(QTMovies, ImxRates) {
  const MovieCase cases[] = {
      {"imx30", Imx(30), "m2v", 4, 0, 3, 720, 608, 30, false, 8, false, 16, false, "mx3p", "720x608", "25/1"},
      {"imx50", Imx(50), "m2v", 4, 0, 3, 720, 608, 50, false, 2, true, 24, true, "mx5p", "720x608", "25/1", false,
       2},
  };
  for (const auto& c : cases) Run(c);
}

// The same movie through an FTP data writer on vsftpd has the same bytes.
TEST_F(QTMovies, FtpDestinationGetsTheSameBytes) {
  const MovieCase c{"ftpdv", Dv("720x576", "25", "yuv422p", "1"), "mov", 9, 0, 3, 720, 576, 50, false, 2, true, 16,
                    false, "dv5p", "720x576", "25/1"};
  const auto packets = SourcePackets(c);
  Written local;
  Write(c, packets, dir.File("local.mov"), local);
  // Declared before the server, so the directory outlives the process that serves from it.
  ts::TempDir serverDir;
  qvn::testpeers::VsftpdPeer server(serverDir.Path());
  Written remote;
  // The same packets and settings as the local movie; the destination alone is different.
  Write(c, packets, "ftp://anonymous:guest@" + server.Address() + "/data/remote.mov", remote);
  const std::string uploaded = ts::ReadFile(server.Root() / "data" / "remote.mov");
  EXPECT_EQ(uploaded.size(), ts::ReadFile(local.path).size());
  // A writer goes back to patch sizes once they are known, so equal bytes also show that such
  // later writes arrive at the right offsets over FTP.
  EXPECT_TRUE(uploaded == ts::ReadFile(local.path));
  // The password stays out of the writer information.
  for (const auto& e : remote.handler.entries) EXPECT_EQ(e.text.find("guest"), std::string::npos) << e.text;
}

// The asynchronous file writer gives the same movie.
TEST_F(QTMovies, AsynchronousFileWriterGivesTheSameBytes) {
  MovieCase c{"asyncdv", Dv("720x576", "25", "yuv422p", "1"), "mov", 9, 0, 3, 720, 576, 50, false, 2, true, 16,
              false, "dv5p", "720x576", "25/1"};
  const auto packets = SourcePackets(c);
  // The asynchronous writer takes the program's Windows paths.
  ts::ScopedRoot root;
  // C:\qt leads to C/qt below the scoped root, and the directory must exist before a writer opens
  // a file in it.
  std::filesystem::create_directories(root.Root() / "C" / "qt");
  Written plain, async;
  Write(c, packets, "C:\\qt\\plain.mov", plain);
  // Changed between the two calls, so both movies come from one case and differ in this setting
  // alone.
  c.async = true;
  Write(c, packets, "C:\\qt\\async.mov", async);
  const std::string a = ts::ReadFile(root.Root() / "C" / "qt" / "async.mov");
  const std::string p = ts::ReadFile(root.Root() / "C" / "qt" / "plain.mov");
  // Two empty files would be equal as well, so the plain movie has to have content for the
  // comparison to mean anything.
  EXPECT_GT(p.size(), 0u);
  EXPECT_EQ(a.size(), p.size());
  EXPECT_TRUE(a == p);
}

}  // namespace
