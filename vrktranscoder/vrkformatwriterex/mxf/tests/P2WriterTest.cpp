// P2 card writers: clip name and card root, silence cadences, the thumbnail,
// and whole clips (DVCPRO 25, 50 and HD) read back by the readers' P2 parser
// and OP-Atom readers, ffprobe and mediainfo.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/paths/paths.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/opatom/OPAtomReaders.h"
#include "vrkdatareader/p2/P2Readers.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/P2WriterTrimlock.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"

namespace {

namespace ts = qvn::testsupport;
using mxftest::Frame;
using mxftest::ReadAll;

// Checks how a target path is split into card root and clip name, and which names count as P2 clip
// names.
TEST(P2Writer, ClipNameAndCardRoot) {
  struct Case {
    std::string path, root, clip;
    bool valid;
  };
  // The root ends before the last contents/clip pair, in either letter case; without such a pair
  // it is the file's folder, or "./" for a bare name. Clip names come out in upper case. The
  // refused names have number 0000, a fifth digit, only five characters or an underscore, while
  // the plus sign in +001AB passes.
  const std::vector<Case> cases = {
      {"/d/card/contents/clip/0002XY.mxf", "/d/card/", "0002XY", true},
      {"/d/card/CONTENTS/CLIP/0002XY.MXF", "/d/card/", "0002XY", true},
      {"/e/clips/0001AB.MXF", "/e/clips/", "0001AB", true},
      {"0001AB.MXF", "./", "0001AB", true},
      {"/x/contents/clip/a/contents/clip/0003ZZ.mxf", "/x/contents/clip/a/", "0003ZZ", true},
      {"/c/0001ab.mxf", "/c/", "0001AB", true},
      {"/c/+001AB.mxf", "/c/", "+001AB", true},
      {"/c/0000AB.mxf", "/c/", "0000AB", false},
      {"/c/10000A.mxf", "/c/", "10000A", false},
      {"/c/0001A.mxf", "/c/", "0001A", false},
      {"/c/0001A_.mxf", "/c/", "0001A_", false},
  };
  // Root and clip name are compared for refused names as well, because the split is filled in even
  // when valid is false.
  for (const Case& c : cases) {
    const auto t = P2Writer::ClipTargetOf(c.path);
    EXPECT_EQ(c.root, t.cardRoot) << c.path;
    EXPECT_EQ(c.clip, t.clipName) << c.path;
    EXPECT_EQ(c.valid, t.valid) << c.path;
  }
}

TEST(P2Writer, SilenceCadencesAndFormats) {
  // Frames count from 1; five frames of each 29.97/59.94 cadence sum to 48 kHz.
  std::vector<std::uint32_t> ntsc, ntscP;
  // One frame at 29.97 Hz lasts 48000 * 1001 / 30000 = 1601.6 samples. The pattern 1602, 1602,
  // 1601, 1602, 1601 adds up to 8008, exactly five frames, so sound does not drift from picture.
  // Ten frames show that the pattern starts again at frame 6.
  for (int f = 1; f <= 10; ++f) ntsc.push_back(P2Writer::SilenceSamples(4, f));
  EXPECT_EQ((std::vector<std::uint32_t>{1602, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601}), ntsc);
  // At 59.94 Hz a frame is 800.8 samples long, so four frames of 801 and one of 800 make 4004,
  // again exact after five frames.
  for (int f = 1; f <= 5; ++f) ntscP.push_back(P2Writer::SilenceSamples(7, f));
  EXPECT_EQ((std::vector<std::uint32_t>{801, 801, 801, 801, 800}), ntscP);
  // These rates divide 48 kHz evenly and need no cadence, for example 48000 / 25 = 1920 for system
  // 3. The numbers 0 and 9 lie outside the known systems and give 0 samples.
  const std::vector<std::pair<int, std::uint32_t>> fixed = {{1, 2002}, {2, 2000}, {3, 1920}, {6, 960}, {0, 0}, {9, 0}};
  for (const auto& [vs, n] : fixed) EXPECT_EQ(n, P2Writer::SilenceSamples(static_cast<std::uint8_t>(vs), 1)) << vs;
  // Systems 4 and 5 share one cadence, as do 7 and 8. Frame 5 is compared for the second pair
  // because it is the frame with the odd count, 800.
  EXPECT_EQ(P2Writer::SilenceSamples(4, 1), P2Writer::SilenceSamples(5, 1));
  EXPECT_EQ(P2Writer::SilenceSamples(7, 5), P2Writer::SilenceSamples(8, 5));

  // Each entry holds bit rate, video system and expected P2 format code. The same rate maps to
  // different codes by system, so neither value is enough alone.
  const std::vector<std::tuple<std::int32_t, int, std::int32_t>> dv = {
      {25000000, 3, 14}, {25000000, 4, 2}, {50000000, 3, 15}, {50000000, 4, 3},
      {100000000, 3, 31}, {100000000, 6, 24}, {100000000, 7, 19}, {100000000, 4, 27}};
  for (const auto& [rate, vs, code] : dv) {
    EXPECT_EQ(code, P2Writer::DvcproFormat(rate, static_cast<std::uint8_t>(vs))) << rate << " " << vs;
    // A code is of use only if the format table knows it, so the lookup is checked along with the
    // mapping.
    ASSERT_NE(nullptr, qvn::platform::mxftk::P2FormatOf(code)) << code;
  }
  const std::vector<std::tuple<std::int32_t, int, std::int32_t>> avc = {
      {100000000, 3, 51}, {50000000, 3, 41}, {100000000, 4, 52}, {50000000, 4, 42},
      {100000000, 6, 46}, {50000000, 6, 36}, {100000000, 7, 47}, {50000000, 7, 37}};
  for (const auto& [rate, vs, code] : avc) {
    // AVC-Intra takes two steps: rate and system give a helper index, and the index gives the P2
    // format code. Only the final code is compared, so the index values themselves are not fixed
    // by this test.
    const int index = P2Writer::AvcIntraHelperIndex(rate, static_cast<std::uint8_t>(vs));
    EXPECT_EQ(code, P2Writer::AvcIntraP2Format(index)) << rate << " " << vs;
    EXPECT_NE(nullptr, qvn::platform::mxftk::P2FormatOf(code)) << code;
  }
  // A pair without a format gives -1, which is what makes Initialize refuse such a clip.
  EXPECT_EQ(-1, P2Writer::AvcIntraHelperIndex(100000000, 5));
}

TEST(P2Writer, ThumbnailDecodesToTheWrittenPixels) {
  ts::TempDir dir;
  // A width of 90 gives rows of 270 bytes, which is not a multiple of 4, so the bitmap needs two
  // padding bytes per row. A width such as 80 would leave the padding untested.
  const int w = 90, h = 60;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 3));
  // A byte differs from the one a row below by 13 * 270 + 1 = 3511, or 183 modulo 256, so rows in
  // the wrong order show up in the comparison.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 13 + i / 270);
  const auto bmp = P2Writer::Bitmap(pixels.data(), w, h);
  const std::uint32_t row = (w * 3 + 3) / 4 * 4;
  // The 54 bytes are the 14-byte file header and the 40-byte info header. With rows of 272 bytes
  // the file has 54 + 272 * 60 = 16374 bytes.
  ASSERT_EQ(54u + row * h, bmp.size()) << "rows padded to 4 bytes";
  // The file size is stored little-endian from byte 2. Three of its four bytes are enough for a
  // picture this small.
  EXPECT_EQ(bmp.size(), static_cast<std::size_t>(bmp[2] | bmp[3] << 8 | bmp[4] << 16));
  const auto file = dir.File("t.bmp");
  ts::WriteFile(file, std::string(bmp.begin(), bmp.end()));
  const auto raw = dir.File("t.raw");
  // Decoding to raw bgr24 drops the row padding and delivers the top row first, so the result has
  // 16200 bytes again, like the input.
  ts::Ffmpeg("-i '" + file.string() + "' -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'");
  const auto got = ReadAll(raw);
  ASSERT_EQ(pixels.size(), got.size());
  // Rows are stored bottom-up (BMP), pixels as blue, green, red.
  std::size_t wrong = 0;
  for (int y = 0; y < h; ++y)
    wrong += std::memcmp(&got[static_cast<std::size_t>(y * w * 3)], &pixels[static_cast<std::size_t>((h - 1 - y) * w * 3)],
                         static_cast<std::size_t>(w * 3)) != 0;
  // Whole rows are counted, not bytes, so a failure tells how many of the 60 rows differ.
  EXPECT_EQ(0u, wrong);
}

// One clip to write and what the tools should report for it. channels is the number declared to
// the writer, while the test feeds two in each case. frameBytes is 0 for AVC-Intra, whose frames
// are found by scanning. rate is text because it is searched for in ffprobe's output.
struct P2Case {
  const char* name;
  bool avc;
  std::uint8_t videoSystem;
  std::int32_t bitRate;
  int channels;
  bool audio24;
  const char* ffmpeg;  // picture options
  std::uint32_t frameBytes;
  int width;
  const char* rate;
};

// GoogleTest finds this by argument type and prints the case name in place of a dump of the
// struct's bytes.
void PrintTo(const P2Case& c, std::ostream* os) { *os << c.name; }

class P2Clips : public ::testing::TestWithParam<P2Case> {};

// Encodes a test picture with ffmpeg, cuts the stream into frames, writes them with a known audio
// signal, and then reads the card back through the P2 parser, the OP-Atom and P2 readers, ffprobe
// and mediainfo. The source frames and the fed samples are kept as the reference for the later
// comparisons.
TEST_P(P2Clips, WritesACardClipThatReadersAndToolsRead) {
  const P2Case& c = GetParam();
  ts::TempDir dir;
  const int count = 6;
  const auto source = dir.File(c.avc ? "src.h264" : "src.dv");
  ts::Ffmpeg(std::string("-f lavfi -i testsrc=") + c.ffmpeg + " -frames:v " + std::to_string(count) +
             (c.avc ? " -f h264 '" : " -c:v dvvideo -f dv '") + source.string() + "'");
  const auto es = ReadAll(source);
  std::vector<Frame> frames;
  if (c.avc) {
    // Access units start at their delimiter (00 00 00 01 09).
    std::vector<std::size_t> starts;
    // The mask keeps the NAL unit type and drops the reference bits; type 9 is the access unit
    // delimiter. The bound i + 5 keeps the read of es[i + 4] inside the buffer.
    for (std::size_t i = 0; i + 5 <= es.size(); ++i)
      if (!es[i] && !es[i + 1] && !es[i + 2] && es[i + 3] == 1 && (es[i + 4] & 0x1F) == 9) starts.push_back(i);
    // A frame runs up to the next delimiter, and the last one to the end of the stream.
    for (std::size_t k = 0; k < starts.size(); ++k)
      frames.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                          k + 1 < starts.size() ? es.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]) : es.end());
  } else {
    ASSERT_EQ(static_cast<std::size_t>(count) * c.frameBytes, es.size());
    for (int i = 0; i < count; ++i)
      frames.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(i) * c.frameBytes,
                          es.begin() + static_cast<std::ptrdiff_t>(i + 1) * c.frameBytes);
  }
  // A missed or false delimiter would merge or split frames, so the count is checked before
  // anything is written.
  ASSERT_EQ(static_cast<std::size_t>(count), frames.size());

  const auto card = dir.Path() / "card";
  // The target is in lower case on purpose of the check: the files looked for below are named
  // 0001AB.
  const std::string target = (card / "CONTENTS" / "CLIP" / "0001ab.mxf").string();
  mxftest::RecordingHandler handler;
  std::unique_ptr<CP2WriterTrimlock> writer;
  if (c.avc) writer = std::make_unique<CP2AVCIWriterTrimlock>(c.audio24);
  else writer = std::make_unique<CP2DVCProWriterTrimlock>(c.audio24);
  CP2WriterTrimlock& w = *writer;
  w.SetReportHandler(&handler);
  ASSERT_EQ(0, w.Open(target));
  WriterInit init;
  init.videoSystem = c.videoSystem;
  init.bitRate = c.bitRate;
  init.audioChannels = c.channels;
  init.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(c.videoSystem));
  ASSERT_EQ(0, w.Initialize(init)) << (handler.reports.empty() ? "" : handler.reports.back().text);
  EXPECT_EQ(card.string() + "/", w.CardRoot());
  const auto xml = card / "CONTENTS" / "CLIP" / "0001AB.XML";
  bool master = false;
  // The handler collects texts of several kinds, so the loop looks for one with code 17 and the
  // XML path wherever it stands in the list.
  for (const auto& t : handler.texts) master |= t.first == 17 && t.second == xml.string();
  EXPECT_TRUE(master) << "the clip XML is the master file";

  const std::uint32_t bytes = c.audio24 ? 3 : 2;
  std::vector<std::vector<float>> fed(2);
  // n counts samples across frames, so the signal runs on without a jump and a lost or repeated
  // block shifts what follows.
  std::int64_t n = 0;
  for (int i = 0; i < count; ++i) {
    // Audio is fed in the writer's own cadence, counted from 1. In the 525-line case the six
    // frames carry 1602, 1602, 1601, 1602, 1601 and 1602 samples, 9610 in all.
    const std::uint32_t s = P2Writer::SilenceSamples(c.videoSystem, i + 1);
    std::vector<float> a(s), b(s);
    for (std::uint32_t k = 0; k < s; ++k) {
      a[k] = mxftest::Sample(0, n + k);
      b[k] = mxftest::Sample(1, n + k);
    }
    fed[0].insert(fed[0].end(), a.begin(), a.end());
    fed[1].insert(fed[1].end(), b.begin(), b.end());
    n += s;
    // Audio is passed as one plane per channel. Two planes are given even when four channels are
    // declared, which leaves channels 2 and 3 for the writer to fill with silence.
    float* ptrs[2] = {a.data(), b.data()};
    const Frame& fr = frames[static_cast<std::size_t>(i)];
    ASSERT_EQ(0, w.WriteVideoFrame(fr.data(), static_cast<std::uint32_t>(fr.size()), ptrs, s, 2)) << i;
  }
  w.CloseWriter();

  const auto contents = card / "CONTENTS";
  const auto video = contents / "VIDEO" / "0001AB.MXF";
  ASSERT_TRUE(std::filesystem::exists(video));
  ASSERT_TRUE(std::filesystem::exists(contents / "ICON" / "0001AB.bmp"));
  // The names are tried up to index 3, so with two channels the test also proves that no third or
  // fourth audio file appears.
  for (int a = 0; a < 4; ++a)
    EXPECT_EQ(a < std::max(2, c.channels), std::filesystem::exists(contents / "AUDIO" / ("0001AB0" + std::to_string(a) + ".MXF")))
        << a;

  // The readers' P2 parser: clip, duration, timecode, audio count, card tree.
  CP2XMLParser parser;
  ASSERT_EQ(0, parser.OpenXmlFile(xml.string()));
  EXPECT_EQ("0001AB", parser.clipName);
  EXPECT_TRUE(parser.structuredLayout);
  EXPECT_EQ(std::max(2, c.channels), parser.audioCount);
  EXPECT_EQ(10, parser.startHours);
  EXPECT_EQ(0, parser.startFrames);
  // In this table only system 6 is progressive. Its duration counts frames, 6 here, while the
  // interlaced systems count fields, 12 for the same six frames.
  const bool progressive = c.videoSystem >= 6;
  EXPECT_EQ(static_cast<std::uint32_t>(progressive ? count : 2 * count), parser.duration);
  if (c.videoSystem == 3 || c.videoSystem == 6) {
    EXPECT_EQ(c.videoSystem, parser.videoSystem);
  }
  // The bit rate alone would not do: AVC-Intra 50 is HD at exactly 50 Mbit/s, so the codec is
  // tested too.
  EXPECT_EQ(c.bitRate > 50000000 || c.avc ? 3 : 2, parser.aspectCode) << "16:9 for HD, else 4:3";
  EXPECT_NE(std::string::npos, parser.codec.find(c.avc ? "AVC-I" : "DVCPRO")) << parser.codec;
  EXPECT_NEAR(c.videoSystem == 4 ? 59.94 : 50.0, parser.frameRate, 0.01) << "field rate of 50i, frame rate of 50p";

  // The OP-Atom video reader (DVCPRO; P2 AVC-Intra's longer first unit is
  // for the P2 reader below).
  if (!c.avc) {
    COPAtomVideoReader vr;
    auto* local = new CLocalFileReader();
    ASSERT_EQ(0, local->OpenFile(video.c_str(), 0));
    ASSERT_EQ(0, vr.Open(local, 1));
    EXPECT_EQ(count, vr.Duration());
    EXPECT_EQ(c.frameBytes, vr.GetEditUnitSize());
    std::vector<std::uint8_t> unit(c.frameBytes);
    std::uint8_t* data = unit.data();
    std::uint32_t size = 0;
    double time = 0;
    // The call takes the address of the pointer and may change it, so the bytes are compared
    // through data and not through unit.
    ASSERT_EQ(0, vr.GetNextData(&data, c.frameBytes, &size, &time));
    ASSERT_EQ(c.frameBytes, size);
    EXPECT_EQ(0, std::memcmp(data, frames[0].data(), size));
  }

  // ffprobe and mediainfo.
  const std::string fmt = mxftest::Probe(video, "-show_format -show_streams");
  EXPECT_NE(fmt.find(c.avc ? "codec_name=h264" : "codec_name=dvvideo"), std::string::npos) << fmt;
  EXPECT_NE(fmt.find("width=" + std::to_string(c.width)), std::string::npos) << fmt;
  EXPECT_NE(fmt.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << fmt;
  EXPECT_NE(fmt.find("timecode=10:00:00"), std::string::npos) << fmt;
  if (!c.avc) {
    // Compares the hashes of the decoded frames from the source and from the card, which covers
    // every picture and not just the first one read above.
    EXPECT_EQ(mxftest::Hashes(ts::Ffmpeg("-i '" + source.string() + "' -f framemd5 -")),
              mxftest::Hashes(ts::Ffmpeg("-i '" + video.string() + "' -map 0:v -f framemd5 -")));
  }
  const auto mi = ts::RunShell("mediainfo --Output=XML '" + video.string() + "'");
  ASSERT_TRUE(mi.Ok()) << mi.err;
  EXPECT_NE(mi.out.find("OP-Atom"), std::string::npos) << mi.out;

  for (int a = 0; a < std::max(2, c.channels); ++a) {
    const auto file = contents / "AUDIO" / ("0001AB0" + std::to_string(a) + ".MXF");
    const auto pcm = dir.File("a" + std::to_string(a) + ".raw");
    ts::Ffmpeg("-i '" + file.string() + "' -map 0:a -f " + std::string(c.audio24 ? "s24le" : "s16le") + " '" + pcm.string() + "'");
    const auto got = ReadAll(pcm);
    // Both fed channels have the same length, so it also holds for the silent files: 6 * 1920 * 2
    // = 23040 bytes in the first case.
    ASSERT_EQ(fed[0].size() * bytes, got.size()) << a;
    std::vector<std::uint8_t> want(got.size(), 0);
    if (a < 2) {
      // The fed floats go through ConvertSample to get the exact bytes expected, two or three per
      // sample. For channels 2 and 3 the buffer stays zero, which is the silence they must
      // contain.
      for (std::size_t k = 0; k < fed[0].size(); ++k) MxfPcmSamples::ConvertSample(fed[static_cast<std::size_t>(a)][k], bytes, &want[k * bytes]);
    }
    EXPECT_TRUE(want == got) << "channel " << a << (a < 2 ? " differs from the input" : " is not silent");
    CP2AudioReader ar;
    auto* f = new CLocalFileReader();
    ASSERT_EQ(0, f->OpenFile(file.c_str(), 0));
    ASSERT_EQ(0, ar.Open(f, 1)) << a;
    std::int32_t rate = 0, bits = 0;
    ASSERT_EQ(0, ar.GetPictureFormat(&rate, &bits, nullptr));
    EXPECT_EQ(48000, rate);
    EXPECT_EQ(c.audio24 ? 24 : 16, bits);
  }

  // The readers' P2 video reader.
  CP2VideoReader p2;
  auto* f = new CLocalFileReader();
  ASSERT_EQ(0, f->OpenFile(video.c_str(), 0));
  ASSERT_EQ(0, p2.Open(f, 1));
  if (!c.avc) {
    EXPECT_EQ(c.frameBytes, p2.EditUnitSize());
  } else {
    EXPECT_GT(p2.EditUnitSize(), 0u);
    // The size applies to the regular units; the first unit's surplus is kept apart, so a reader
    // can still compute where later units start.
    EXPECT_GT(p2.FirstUnitExtra(), 0) << "parameter sets in the first unit only";
  }
  EXPECT_EQ(count, p2.Duration());
}

// Frame sizes follow the rate: 144000 bytes at 25 Mbit/s become 576000 at 100 Mbit/s with 25
// frames per second, and half of that, 288000, at 50 frames. The case names also become test
// names, so they must keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, P2Clips,
    ::testing::Values(P2Case{"dvcpro25_625", false, 3, 25000000, 2, false, "size=720x576:rate=25 -pix_fmt yuv411p", 144000, 720, "25/1"},
                      P2Case{"dvcpro50_525_4ch", false, 4, 50000000, 4, true, "size=720x480:rate=30000/1001 -pix_fmt yuv422p", 240000, 720, "30000/1001"},
                      P2Case{"dvcprohd_1080i50", false, 3, 100000000, 4, false, "size=1440x1080:rate=25 -pix_fmt yuv422p", 576000, 1440, "25/1"},
                      P2Case{"dvcprohd_720p50", false, 6, 100000000, 2, true, "size=960x720:rate=50 -pix_fmt yuv422p", 288000, 960, "50/1"},
                      P2Case{"avcintra100_1080i50", true, 3, 100000000, 4, true,
                             "size=1920x1080:rate=25 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -flags +ildct+ilme",
                             0, 1920, "25/1"},
                      P2Case{"avcintra50_1080i50", true, 3, 50000000, 2, false,
                             "size=1440x1080:rate=25 -c:v libx264 -avcintra-class 50 -pix_fmt yuv420p10le -flags +ildct+ilme",
                             0, 1440, "25/1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
