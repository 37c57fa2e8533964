// ProRes movies: level choice from the bit rate and the frames, interlaced
// pictures assembled into frames, padding to the level's size.

#include "QTCodecMovie.h"

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTProResWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

using namespace qttest;

namespace {

// Noise keeps every frame near its profile's size.
std::string ProResSource(ts::TempDir& dir, const std::string& name, int profile, const std::string& extra = "",
                         const char* size = "1920x1080") {
  // The caller's extra options go after the profile, where ffmpeg applies them to the encoder.
  // Five frames are made, and the tests count on that number.
  const std::string path = dir.File(name + ".mov");
  ts::Ffmpeg(std::string("-f lavfi -i testsrc2=size=") + size + ":rate=25,noise=alls=60:allf=t -frames:v 5 -c:v prores_ks -profile:v " +
             std::to_string(profile) + " " + extra + " -an '" + path + "'");
  return path;
}

// Frame header plus one picture per unit, as interlaced material arrives.
std::vector<std::string> SplitPictures(const std::string& frame) {
  // A frame opens with a 4-byte size and "icpf", so the frame header, led by its own 2-byte
  // length, starts at byte 8 and the first picture at 8 + h.
  const std::uint32_t h = BE16(frame, 8);
  std::vector<std::string> units;
  std::size_t at = 8 + h;
  // A picture begins with one byte and then its 4-byte size, so five bytes must remain before the
  // size can be read.
  while (at + 5 <= frame.size()) {
    const std::uint32_t p = BE32(frame, at + 1);
    // The unit leaves out the size word and "icpf" and repeats the frame header before each
    // picture, so the writer has to supply the first eight bytes itself.
    units.push_back(frame.substr(8, h) + frame.substr(at, p));
    at += p;
  }
  return units;
}

// Gives all the sound of a frame to its first unit and none to the others: 5 frames of 2 units
// give 1920, 0, 1920, 0 and so on, ten entries.
std::vector<std::uint32_t> AudioPerFrame(std::size_t frames, std::size_t unitsPerFrame) {
  std::vector<std::uint32_t> a(frames * unitsPerFrame, 0);
  for (std::size_t f = 0; f < frames; ++f) a[f * unitsPerFrame] = 1920;
  return a;
}

TEST(QTProRes, LevelFromBitRateAndChunking) {
  // A level of -1 marks a bit rate that Initialize must refuse, and the chunk value is then not
  // looked at. Otherwise the chunk is 4194304 divided by the level's frame size, rounded down:
  // 212992 gives 19 and 1032192 gives 4.
  struct Case {
    std::uint8_t vs;
    int width, height, mbps, level;
    std::uint32_t chunk;
  } cases[] = {
      {3, 1920, 1080, 38, 0, 4194304 / 212992},  {3, 1920, 1080, 85, 1, 4194304 / 479232},
      {3, 1920, 1080, 122, 2, 4194304 / 688128}, {3, 1920, 1080, 184, 3, 4194304 / 1032192},
      {3, 1920, 1080, 220, -1, 0},               {3, 1440, 1080, 184, 3, 4},
      // 720 lines at 50 frames a second: the 1280-wide thresholds, the
      // limits of the width.
      {6, 1280, 720, 80, 1, 4194304 / 237568},   {6, 960, 720, 80, 1, 4194304 / 204800},
      {6, 960, 720, 210, -1, 0},
  };
  ts::TempDir dir;
  // At 80 both 720-line cases reach level 1, yet their chunks differ, 17 for 1280 wide and 20 for
  // 960 wide, because the frame size limit depends on the width.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.mbps));
    RecordingHandler handler;
    CQTProResWriter w(kQTSelfContained);
    w.SetReportHandler(&handler);
    ASSERT_EQ(w.Open(dir.File("level.mov")), 0);
    const int r = w.Initialize(CodecInit(c.vs, c.width, c.height, c.mbps));
    if (c.level < 0) {
      // A refusal must show in the return value and in a reported error. CloseWriter still
      // follows, so closing has to work after a failed Initialize.
      EXPECT_EQ(r, -1);
      EXPECT_TRUE(handler.HasError());
    } else {
      ASSERT_EQ(r, 0);
      EXPECT_EQ(w.ProresLevel(), c.level);
      EXPECT_EQ(w.VideoChunkLength(), c.chunk);
    }
    w.CloseWriter();
  }
}

// Every profile through the writer factory, starting at Proxy: the frames
// raise the level and name the sample description.
TEST(QTProRes, ProgressiveProfilesThroughTheFactory) {
  ts::TempDir dir;
  // Indexed by the encoder's profile number, which is also the level expected from the writer, so
  // the order matters.
  const char* tags[] = {"apco", "apcs", "apcn", "apch"};
  for (int profile = 0; profile < 4; ++profile) {
    SCOPED_TRACE(profile);
    const auto packets = Packets(ProResSource(dir, "p" + std::to_string(profile), profile), "v:0");
    ASSERT_EQ(packets.size(), 5u);
    VrkMXFInfoEx info;
    info.m_nVideoBitrate = 38;
    FrameFormatWriterConfig config;
    config.wrapper = qvn::media::WrapperType::kQuickTime;
    config.allFrames = false;
    RecordingHandler handler;
    auto holder = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kProRes, &info, config, &handler);
    ASSERT_TRUE(holder);
    auto* writer = dynamic_cast<CQTProResWriter*>(holder->FormatWriter());
    ASSERT_NE(writer, nullptr);
    writer->SetReportHandler(&handler);
    const std::string out = dir.File("out" + std::to_string(profile) + ".mov");
    ASSERT_EQ(writer->Open(out), 0);
    ASSERT_EQ(writer->Initialize(CodecInit(3, 1920, 1080, 38)), 0);
    // Starting at level 0 gives the later check its meaning: for profiles 1 to 3 the level must
    // have risen while the frames were written.
    ASSERT_EQ(writer->ProresLevel(), 0);
    ASSERT_EQ(WriteUnits(*writer, packets, AudioPerFrame(5, 1), 2), 0);
    EXPECT_EQ(writer->ProresLevel(), profile);
    EXPECT_EQ(writer->FrameFields(), 1);
    writer->CloseWriter();
    EXPECT_FALSE(handler.HasError());

    const std::string file = ts::ReadFile(out);
    const auto entry = VideoEntry(file);
    EXPECT_EQ(entry.type, tags[profile]);
    EXPECT_EQ(entry.payload.size(), 166u);
    // The literal is split because "\x0af" would be read as one hex escape, and the length is
    // given because the text holds zero bytes. The atom follows 78 bytes of fixed fields and 18
    // more; its last two bytes say one field and no field order.
    EXPECT_EQ(entry.payload.substr(78 + 18, 10), std::string("\0\0\0\x0a" "fiel\x01\x00", 10));
    const std::string v = Probe(out, "stream=codec_tag_string,width,height", "v:0");
    EXPECT_NE(v.find(std::string("codec_tag_string=") + tags[profile]), std::string::npos) << v;
    EXPECT_NE(v.find("width=1920\nheight=1080"), std::string::npos) << v;
    const auto md5 = FrameMd5(out, "0:v");
    ASSERT_EQ(md5.size(), packets.size());
    // Samples in a self-contained movie are the source frames byte for byte, without padding.
    for (std::size_t i = 0; i < md5.size(); ++i) EXPECT_EQ(md5[i], Md5(packets[i])) << "frame " << i;
    const auto decoded = ts::RunShell("ffmpeg -nostdin -v error -i '" + out + "' -map 0:v -f null -");
    EXPECT_TRUE(decoded.Ok());
    EXPECT_EQ(decoded.err, "");
  }
}

TEST(QTProRes, InterlacedPicturesAssembleIntoFrames) {
  ts::TempDir dir;
  const std::string src = ProResSource(dir, "il", 2, "-flags +ildct+ilme");
  const auto packets = Packets(src, "v:0");
  ASSERT_EQ(packets.size(), 5u);
  // Byte 20 is byte 12 of the frame header, where bits 2 and 3 hold the interlace mode: 0
  // progressive, 1 top field first, 2 bottom field first.
  const std::uint8_t mode = (static_cast<std::uint8_t>(packets[0][20]) >> 2) & 3;
  ASSERT_NE(mode, 0) << "ffmpeg made progressive frames";
  std::vector<std::string> units;
  for (const auto& p : packets) {
    const auto u = SplitPictures(p);
    ASSERT_EQ(u.size(), 2u);
    units.insert(units.end(), u.begin(), u.end());
  }

  RecordingHandler handler;
  const std::string out = dir.File("il_out.mov");
  {
    CQTProResWriter w(kQTSelfContained | kQTLittleEndianAudio);
    w.SetReportHandler(&handler);
    ASSERT_EQ(w.Open(out), 0);
    ASSERT_EQ(w.Initialize(CodecInit(3, 1920, 1080, 122)), 0);
    // The first picture alone writes no video sample yet.
    ASSERT_EQ(WriteUnits(w, {units[0]}, {1920}, 2), 0);
    EXPECT_EQ(w.FramesWritten(), 0u);
    // A picture whose size runs past the data is refused and changes nothing.
    const std::string cut = units[1].substr(0, units[1].size() - 100);
    // The writer already holds the first picture here. It must keep it through the refusal, since
    // the whole second picture sent next has to complete that same frame.
    EXPECT_EQ(WriteUnits(w, {cut}, {0}, 2), -1);
    EXPECT_TRUE(handler.HasError());
    EXPECT_EQ(w.FramesWritten(), 0u);
    const auto audio = AudioPerFrame(5, 2);
    // Both lists skip the entry already sent, so the nine units left begin with the second picture
    // of the first frame, which brings no sound.
    ASSERT_EQ(WriteUnits(w, std::vector<std::string>(units.begin() + 1, units.end()),
                         std::vector<std::uint32_t>(audio.begin() + 1, audio.end()), 2),
              0);
    EXPECT_EQ(w.FramesWritten(), 5u);
    EXPECT_EQ(w.FrameFields(), 2);
    w.CloseWriter();
  }
  bool truncatedReported = false;
  // The message must start with the size of the whole unit, frame header included, as that is the
  // buffer the writer was given.
  for (const auto& e : handler.entries)
    if (e.text.find("Not enough data in buffer ( DataSz: " + std::to_string(units[1].size() - 100)) == 0)
      truncatedReported = true;
  EXPECT_TRUE(truncatedReported);

  // Size word, "icpf", frame header and both pictures: the source frames.
  const auto md5 = FrameMd5(out, "0:v");
  ASSERT_EQ(md5.size(), packets.size());
  for (std::size_t i = 0; i < md5.size(); ++i) EXPECT_EQ(md5[i], Md5(packets[i])) << "frame " << i;
  const std::string decodedOut =
      Shell("ffmpeg -nostdin -v error -i '" + out + "' -map 0:v -f framemd5 - | grep -v '^#'");
  const std::string decodedSrc =
      Shell("ffmpeg -nostdin -v error -i '" + src + "' -map 0:v -f framemd5 - | grep -v '^#'");
  // Two failed decodes would both give empty text and compare equal, so emptiness is ruled out
  // first.
  EXPECT_FALSE(decodedOut.empty());
  EXPECT_EQ(decodedOut, decodedSrc);
  const auto entry = VideoEntry(ts::ReadFile(out));
  EXPECT_EQ(entry.type, "apcn");
  // Skips the 8-byte header of the "fiel" atom to reach its two values: two fields, then the
  // order, 9 for top field first and 14 for the other mode.
  EXPECT_EQ(entry.payload.substr(78 + 18 + 8, 2), std::string({2, static_cast<char>(mode == 1 ? 9 : 14)}));
  // Sound given with first pictures reached the movie: 5 frames of 1920.
  const std::string a = Probe(out, "stream=duration_ts", "a:0");
  EXPECT_NE(a.find("duration_ts=9600"), std::string::npos) << a;
}

TEST(QTProRes, PaddingToTheLevelSize) {
  ts::TempDir dir;
  RecordingHandler handler;
  CQTProResWriter w(kQTSelfContained);
  w.SetReportHandler(&handler);
  ASSERT_EQ(w.Open(dir.File("pad.mov")), 0);
  ASSERT_EQ(w.Initialize(CodecInit(3, 1440, 1080, 38)), 0);
  std::string frame(1000, '\x5a');
  // The first four bytes stay 0x5a, which is no valid size, so the check on the size word shows
  // that padding rewrites it.
  frame.replace(4, 4, "icpf");

  // Pointer and length are passed by reference and changed by the call, so the result is read
  // through them and not from the input. It is copied at once, which keeps it apart from later
  // calls.
  const auto pad = [&w](const std::string& f) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(f.data());
    auto n = static_cast<std::uint32_t>(f.size());
    const bool ok = w.PadProResFrame(p, n);
    return std::make_pair(ok, std::string(reinterpret_cast<const char*>(p), n));
  };
  // Proxy of 1440 x 1080.
  auto [ok, padded] = pad(frame);
  ASSERT_TRUE(ok);
  ASSERT_EQ(padded.size(), 0x2C000u);
  EXPECT_EQ(BE32(padded, 0), 0x2C000u);
  EXPECT_EQ(padded.substr(4, 996), frame.substr(4));
  EXPECT_EQ(padded.find_first_not_of('\0', 1000), std::string::npos);
  // 4194304 / 180224 gives 23. At the HQ size of 884736 it would be 4, which is how the later
  // check can tell that the value was kept.
  EXPECT_EQ(w.VideoChunkLength(), 4194304u / 0x2C000u);

  // A rise to HQ pads to the HQ size; the chunk length stays.
  w.DetectProresType(0x90000 + 1);
  ASSERT_EQ(w.ProresLevel(), 3);
  std::tie(ok, padded) = pad(frame);
  ASSERT_TRUE(ok);
  EXPECT_EQ(padded.size(), 0xD8000u);
  EXPECT_EQ(BE32(padded, 0), 0xD8000u);
  EXPECT_EQ(w.VideoChunkLength(), 4194304u / 0x2C000u);
  // This has to come before the refused frame, because the handler keeps its entries for the whole
  // test.
  EXPECT_FALSE(handler.HasError());

  // Above HQ the frame would lose its end: refused.
  std::string large(0xD8000 + 16, '\x11');
  large.replace(4, 4, "icpf");
  EXPECT_FALSE(pad(large).first);
  EXPECT_TRUE(handler.HasError());
  w.CloseWriter();
}

TEST(QTProRes, ReferenceFramesHaveTheLevelSize) {
  ts::TempDir dir;
  const auto packets = Packets(ProResSource(dir, "lt", 1), "v:0");
  ASSERT_EQ(packets.size(), 5u);
  const std::string folder = dir.MakeDir("ref");
  RecordingHandler handler;
  {
    // Without kQTSelfContained the video goes to a side file, here clip.prores, and each frame
    // there takes the full size of the level.
    CQTProResWriter w(kQTAssociatedAudio);
    w.SetReportHandler(&handler);
    ASSERT_EQ(w.Open(folder + "/clip.mov"), 0);
    ASSERT_EQ(w.Initialize(CodecInit(3, 1920, 1080, 38)), 0);
    ASSERT_EQ(WriteUnits(w, packets, AudioPerFrame(5, 1), 2), 0);
    EXPECT_EQ(w.ProresLevel(), 1);
    EXPECT_EQ(w.VideoChunkLength(), 4194304u / 479232u);
    w.CloseWriter();
  }
  EXPECT_FALSE(handler.HasError());
  const std::string side = ts::ReadFile(folder + "/clip.prores");
  // Writing starts at level 0, yet the first frame already has the level 1 size, so the level must
  // rise before that frame is padded.
  ASSERT_EQ(side.size(), 5u * 479232u);
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string f = side.substr(i * 479232, 479232);
    EXPECT_EQ(BE32(f, 0), 479232u) << i;
    // The comparison starts at byte 4 because the size word now holds the padded size. From the
    // end of the source frame on, only zeros may follow.
    EXPECT_EQ(f.substr(4, packets[i].size() - 4), packets[i].substr(4)) << i;
    EXPECT_EQ(f.find_first_not_of('\0', packets[i].size()), std::string::npos) << i;
  }
  const auto r = ts::RunShell("ffmpeg -nostdin -v error -enable_drefs 1 -i '" + folder +
                              "/clip.mov' -map 0:v -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::string line;
  // Header lines of framemd5 start with '#' and frame lines of stream 0 with "0,", so adding up
  // the matches counts decoded frames.
  int decoded = 0;
  while (std::getline(lines, line)) decoded += line.rfind("0,", 0) == 0;
  EXPECT_EQ(decoded, 5);
  const std::string pcm =
      Shell("ffmpeg -nostdin -v error -enable_drefs 1 -i '" + folder + "/clip.mov' -map 0:a -f s16be -");
  // Four bytes per sample: two channels of 16 bits.
  EXPECT_EQ(pcm.size(), 5u * 1920u * 4u);
}

TEST(QTProRes, LevelOnlyRises) {
  ts::TempDir dir;
  CQTProResWriter w(kQTSelfContained);
  ASSERT_EQ(w.Open(dir.File("rise.mov")), 0);
  ASSERT_EQ(w.Initialize(CodecInit(3, 1920, 1080, 85)), 0);
  ASSERT_EQ(w.ProresLevel(), 1);
  // The steps run in order on one writer. 0x75000 is the level 1 frame size, 479232: exactly that
  // size stays, one byte more goes to level 2. The smaller sizes after a rise show that the level
  // never falls back.
  const struct {
    std::uint32_t size;
    int level;
  } steps[] = {{1000, 1}, {0x75000, 1}, {0x75001, 2}, {0x34000, 2}, {0xA8001, 3}, {10, 3}};
  for (const auto& s : steps) {
    w.DetectProresType(s.size);
    EXPECT_EQ(w.ProresLevel(), s.level) << s.size;
  }
  w.CloseWriter();
}

}  // namespace
