// Movies made by ffmpeg, read unit by unit and compared with ffmpeg's own
// packets (framemd5 of a stream copy) and ffprobe's packet times.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"

namespace ts = qvn::testsupport;

namespace {

// A packet filled in two passes: framemd5 gives stream, size and md5, then ffprobe gives pts in
// seconds and the key flag. The two are paired by position, so both must list the packets in the
// same order.
struct Packet {
  int stream = 0;
  uint32_t size = 0;
  std::string md5;
  double pts = 0;
  bool key = false;
};

// Feeds the bytes to md5sum on standard input. Its output line starts with 32 hex digits followed
// by a file name marker, so the cut leaves just the digits, in the form framemd5 prints.
std::string Md5(const uint8_t* p, size_t n) {
  const auto r = ts::RunCommand({"md5sum"}, std::string(reinterpret_cast<const char*>(p), n));
  EXPECT_TRUE(r.Ok());
  return r.out.substr(0, 32);
}

// The arguments reach the shell unquoted, so one string can carry many options and its own
// quoting. The output path sits in single quotes and must not contain one. The return type is void
// because gtest's ASSERT macros need that.
void MakeMovie(const std::string& args, const std::string& out) {
  ASSERT_TRUE(ts::HaveProgram("ffmpeg")) << "ffmpeg is needed";
  const auto r = ts::RunShell("ffmpeg -v error -y " + args + " '" + out + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
}

// Stream STREAM's packets in file order: framemd5 sizes and hashes, ffprobe
// presentation times and key flags.
std::vector<Packet> Packets(const std::string& path, int stream) {
  std::vector<Packet> out;
  // With -c copy nothing is decoded, so the hashes cover the bytes as stored in the movie, which
  // is what the reader hands out. As one stream is mapped, the index framemd5 prints is that of
  // the output stream, 0, and not the argument.
  const auto f = ts::RunShell("ffmpeg -v error -i '" + path + "' -map 0:" + std::to_string(stream) +
                              " -c copy -f framemd5 -");
  EXPECT_TRUE(f.Ok()) << f.err;
  std::istringstream in(f.out);
  std::string line;
  while (std::getline(in, line)) {
    // framemd5 begins its output with header lines marked by '#'.
    if (line.empty() || line[0] == '#') continue;
    Packet p;
    long long dts = 0, pts = 0, dur = 0;
    unsigned size = 0;
    char hash[64] = {};
    // The dts, pts and duration are in time base ticks and are parsed only to get to the size and
    // hash; the times in seconds come from ffprobe below. %63s leaves room in hash for the closing
    // zero.
    if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %u, %63s", &p.stream, &dts, &pts, &dur, &size, hash) == 6) {
      p.size = size;
      p.md5 = std::string(hash).substr(0, 32);
      out.push_back(p);
    }
  }
  // csv=p=0 drops the section name, so a line holds just the time and the flags, such as
  // "0.040000,K__".
  const auto pr = ts::RunShell("ffprobe -v error -select_streams " + std::to_string(stream) +
                               " -show_entries packet=pts_time,flags -of csv=p=0 '" + path + "'");
  EXPECT_TRUE(pr.Ok()) << pr.err;
  std::istringstream pin(pr.out);
  size_t i = 0;
  while (std::getline(pin, line) && i < out.size()) {
    if (line.empty()) continue;
    const size_t comma = line.find(',');
    out[i].pts = std::stod(line.substr(0, comma));
    // The search starts at the comma, so only the flags column can mark a key packet; a line
    // without a comma counts as not key.
    out[i].key = comma != std::string::npos && line.find('K', comma) != std::string::npos;
    ++i;
  }
  // Every hashed packet must have been given a time, otherwise the later ones would keep pts 0 and
  // compare wrongly.
  EXPECT_EQ(i, out.size());
  return out;
}

// The tests pass kind 1 to read the video track and 3 for the sound. The file object is handed to
// the reader and not deleted here. The checks are EXPECTs because ASSERT cannot be used in a
// function that returns a value.
std::unique_ptr<CQTDataReader> Open(const std::string& path, int32_t kind) {
  auto reader = std::make_unique<CQTDataReader>(kind, "qt");
  auto* file = new CLocalFileReader();
  EXPECT_EQ(file->OpenFile(path.c_str(), 0), 0);
  EXPECT_EQ(reader->Open(file, 1), 0);
  return reader;
}

// Holds its own copy of the bytes, since ReadAll reuses one buffer for all reads.
struct Unit {
  std::vector<uint8_t> bytes;
  double time = 0;
};

// Reads from the current position until the reader answers 100, the end of the data, and leaves it
// there; the backward reads in the ProRes test start from that position. A 0 means a unit was
// delivered, and 101 that the buffer was too small, with the needed size in size.
std::vector<Unit> ReadAll(CQTDataReader& r) {
  std::vector<Unit> units;
  std::vector<uint8_t> buf(1 << 20);
  for (;;) {
    uint8_t* p = buf.data();
    uint32_t size = 0;
    double t = 0;
    int32_t rc = r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &size, &t);
    if (rc == 101) {
      buf.resize(size);
      // Steps back one unit so that the retry asks for the unit that did not fit, not the one
      // after it.
      EXPECT_EQ(r.SkipPrevData(), 0);
      // The resize may have moved the storage, so the old pointer must not be used again.
      p = buf.data();
      rc = r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &size, &t);
    }
    if (rc == 100) break;
    EXPECT_EQ(rc, 0);
    // Any other code ends the loop, which could otherwise repeat the same failure forever; the
    // units read so far are still returned.
    if (rc != 0) break;
    units.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + size), t});
  }
  return units;
}

// gtest builds a new fixture for each test, so each gets its own directory and file names need to
// differ only within a test.
class QTFfmpegMovies : public ::testing::Test {
 protected:
  ts::TempDir dir;
};

TEST_F(QTFfmpegMovies, ProResMovReadsEveryPacketForwardAndBackwardWithTimecode) {
  const std::string path = dir.File("prores.mov");
  MakeMovie("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=r=48000 -t 1 -c:v prores_ks -profile:v 3 "
            "-timecode 10:00:00:00 -c:a pcm_s16le",
            path);
  const auto packets = Packets(path, 0);
  ASSERT_EQ(packets.size(), 25u);
  auto r = Open(path, 1);
  EXPECT_EQ(r->GetVideoDataType(), qvn::media::VideoDataType::kProResHigh);  // ProRes HQ
  EXPECT_FALSE(r->IsLongGop());
  EXPECT_EQ(r->GetVideoSystem(), VrkTbx::VS_PAL);
  // Timecode is counted in fields: 10 h * 3600 s * 25 frames = 900000 frames, doubled to 1800000.
  EXPECT_EQ(r->StartTimecode(), 10u * 3600 * 25 * 2);
  VrkDataReader::VideoInfo info;
  ASSERT_TRUE(r->GetVideoInfo(&info));
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(info.height, 240u);
  EXPECT_EQ(qvn::media::Code(info.resolution), 1);

  const auto units = ReadAll(*r);
  ASSERT_EQ(units.size(), packets.size());
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].bytes.size(), packets[i].size) << i;
    EXPECT_EQ(Md5(units[i].bytes.data(), units[i].bytes.size()), packets[i].md5) << i;
    EXPECT_NEAR(units[i].time, packets[i].pts, 1e-6) << i;
  }
  // Backwards from the end: the same units in reverse order.
  std::vector<uint8_t> buf(1 << 20);
  // The decrement happens after the comparison, so with 25 units the body sees 24, 23 and 22 and
  // then stops.
  for (size_t i = units.size(); i-- > units.size() - 3;) {
    uint8_t* p = buf.data();
    uint32_t size = 0;
    double t = -1;
    ASSERT_EQ(r->GetPrevData(&p, static_cast<uint32_t>(buf.size()), &size, &t), 0);
    EXPECT_EQ(Md5(buf.data(), size), packets[i].md5);
    EXPECT_NEAR(t, packets[i].pts, 1e-6);
  }
  // Too small a destination: 101 with the size needed.
  double at = 0.4;
  // 0.4 s at 25 fps is exactly the start of frame 10, so the offset comes back unchanged and the
  // next read is about packets[10].
  ASSERT_EQ(r->GoToTimeOffset(&at), 0);
  EXPECT_NEAR(at, 0.4, 1e-9);
  uint8_t small[16];
  uint8_t* p = small;
  uint32_t size = 0;
  EXPECT_EQ(r->GetNextData(&p, sizeof small, &size, nullptr), 101);
  EXPECT_EQ(size, packets[10].size);
}

TEST_F(QTFfmpegMovies, Mp4H264UnitsAreGopsAndAacUnitsArePackets) {
  const std::string path = dir.File("avc.mp4");
  MakeMovie("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=r=44100 -t 2 -c:v libx264 -g 12 -bf 2 "
            "-pix_fmt yuv420p -c:a aac -ac 2",
            path);
  const auto video = Packets(path, 0);
  auto r = Open(path, 1);
  EXPECT_EQ(r->GetVideoDataType(), qvn::media::VideoDataType::kH264);
  EXPECT_TRUE(r->IsLongGop());
  const auto units = ReadAll(*r);
  // Group the packets: a GOP runs from a key packet up to the next.
  std::vector<std::vector<size_t>> gops;
  for (size_t i = 0; i < video.size(); ++i) {
    // The second condition opens a group for the first packet even if it is not flagged as key, so
    // back() below is never called on an empty list.
    if (video[i].key || gops.empty()) gops.emplace_back();
    gops.back().push_back(i);
  }
  ASSERT_EQ(units.size(), gops.size());
  size_t pos = 0;
  for (size_t g = 0; g < gops.size(); ++g) {
    size_t total = 0;
    for (size_t i : gops[g]) {
      // Checked before hashing, so that Md5 never reads beyond the unit's bytes.
      ASSERT_LE(total + video[i].size, units[g].bytes.size());
      EXPECT_EQ(Md5(units[g].bytes.data() + total, video[i].size), video[i].md5) << i;
      total += video[i].size;
    }
    // The packets must fill the unit exactly, with nothing added between or after them.
    EXPECT_EQ(total, units[g].bytes.size());
    // A GOP carries the presentation time of its first stored packet, the key packet.
    EXPECT_NEAR(units[g].time, video[gops[g][0]].pts, 1e-6) << g;
    pos += gops[g].size();
  }
  EXPECT_EQ(pos, video.size());

  const auto audio = Packets(path, 1);
  auto a = Open(path, 3);
  std::vector<VrkDataReader::AudioFormat> formats;
  EXPECT_EQ(a->GetAudioFormats(formats), 2);
  ASSERT_FALSE(formats.empty());
  EXPECT_EQ(formats[0].sampleRate, 44100);
  EXPECT_EQ(formats[0].formatCode, 3);
  const auto start = a->GetStartOffset();
  EXPECT_EQ(start.count, 2112);
  EXPECT_EQ(start.rate.denominator, 44100u);
  const auto aunits = ReadAll(*a);
  ASSERT_EQ(aunits.size(), audio.size());
  for (size_t i = 0; i < aunits.size(); ++i) {
    EXPECT_EQ(Md5(aunits[i].bytes.data(), aunits[i].bytes.size()), audio[i].md5) << i;
    // The reader's sound times are ffprobe's less the start offset checked above: 2112 / 44100,
    // about 47.9 ms.
    EXPECT_NEAR(aunits[i].time, audio[i].pts - 2112.0 / 44100, 1e-6) << i;
  }
}

TEST_F(QTFfmpegMovies, FragmentedMp4ReadsEveryFragment) {
  const std::string path = dir.File("frag.mp4");
  MakeMovie("-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -g 12 -bf 0 -pix_fmt yuv420p "
            "-movflags frag_keyframe+empty_moov",
            path);
  const auto video = Packets(path, 0);
  auto r = Open(path, 1);
  ASSERT_TRUE(r->IsFragmented());
  // An H.264 MP4 is otherwise read a GOP at a time, as the test above shows; switched off, each
  // unit is one packet and compares one to one. As empty_moov leaves the moov without samples, all
  // units have to come from the fragments.
  r->SetLongGop(false);
  const auto units = ReadAll(*r);
  ASSERT_EQ(units.size(), video.size());
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(Md5(units[i].bytes.data(), units[i].bytes.size()), video[i].md5) << i;
    EXPECT_NEAR(units[i].time, video[i].pts, 1e-6) << i;
  }
}

TEST_F(QTFfmpegMovies, IntraAndHdvEssencesGiveOnePacketPerUnit) {
  const struct {
    const char* args;
    int32_t type;
  } cases[] = {
      {"-s 1920x1080 -c:v dnxhd -b:v 120M -pix_fmt yuv422p", 14},
      {"-s 720x576 -c:v dvvideo -pix_fmt yuv420p", 3},
      {"-s 1920x1080 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le", 23},
      {"-s 1920x1080 -c:v mpeg2video -g 12 -bf 2 -pix_fmt yuv422p -flags +ildct+ilme -top 1 -vtag xd5c", 13},
  };
  // The last case has B frames and a GOP of 12, yet is still expected packet by packet. Its units
  // come in stored order, so their times do not rise steadily.
  for (const auto& c : cases) {
    // The index comes from the element's address, so c must stay a reference into the array; a
    // copy would give a meaningless number.
    const std::string path = dir.File(std::string("essence") + std::to_string(&c - cases) + ".mov");
    MakeMovie(std::string("-f lavfi -i testsrc=rate=25 -t 1 ") + c.args, path);
    const auto packets = Packets(path, 0);
    auto r = Open(path, 1);
    EXPECT_EQ(r->GetVideoDataType(), qvn::media::VideoDataTypeOf(c.type)) << c.args;
    EXPECT_FALSE(r->IsLongGop()) << c.args;
    const auto units = ReadAll(*r);
    ASSERT_EQ(units.size(), packets.size()) << c.args;
    for (size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(Md5(units[i].bytes.data(), units[i].bytes.size()), packets[i].md5) << c.args << " " << i;
      EXPECT_NEAR(units[i].time, packets[i].pts, 1e-6) << c.args << " " << i;
    }
  }
}

TEST_F(QTFfmpegMovies, VideoSystemFollowsTheFrameRate) {
  const struct {
    const char* rate;
    VrkTbx::VideoSystem system;
  } cases[] = {{"24", VrkTbx::VS_24}, {"24000/1001", VrkTbx::VS_23_976}, {"30000/1001", VrkTbx::VS_NTSC_DROP},
               {"50", VrkTbx::VS_FIELD_PAL}, {"25", VrkTbx::VS_PAL}};
  // No timecode is written here, so the system, drop-frame for 30000/1001 included, has to follow
  // from the frame rate alone.
  for (const auto& c : cases) {
    const std::string path = dir.File(std::string("rate") + std::to_string(&c - cases) + ".mov");
    MakeMovie(std::string("-f lavfi -i testsrc=size=64x48:rate=") + c.rate + " -frames:v 3 -c:v mjpeg", path);
    auto r = Open(path, 1);
    EXPECT_EQ(r->GetVideoSystem(), c.system) << c.rate;
  }
}

TEST_F(QTFfmpegMovies, NonDropTimecodeKeepsItsDigitsInTheDropFrameSystem) {
  // 01:00:00:00 counted without drop (108000 frames) and with drop (107892
  // frames) both show 01:00:00 in the 29.97 system: 107892 frames, doubled.
  for (const char* tc : {"01:00:00:00", "01:00:00;00"}) {
    SCOPED_TRACE(tc);
    const std::string path = dir.File("ntsc.mov");
    // The single quotes are needed: the semicolon that marks drop-frame timecode would otherwise
    // end the shell command.
    MakeMovie(std::string("-f lavfi -i testsrc=size=64x48:rate=30000/1001 -frames:v 3 -c:v mjpeg -timecode '") + tc + "'", path);
    auto r = Open(path, 1);
    EXPECT_EQ(r->GetVideoSystem(), VrkTbx::VS_NTSC_DROP);
    // An hour has 30 * 3600 = 108000 frame numbers; drop-frame skips 2 in 54 of the 60 minutes,
    // 108 in all, leaving 107892.
    EXPECT_EQ(r->StartTimecode(), 107892u * 2);
  }
  // Outside the drop-frame systems the count stays as stored.
  const std::string pal = dir.File("pal.mov");
  MakeMovie("-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v mjpeg -timecode 01:00:00:00", pal);
  EXPECT_EQ(Open(pal, 1)->StartTimecode(), 90000u * 2);
}

}  // namespace
// PCM sound is read a chunk at a time: every chunk in turn, forwards and
// backwards, the bytes ffmpeg decodes.
TEST_F(QTFfmpegMovies, PcmSoundReadsEveryChunkInTurn) {
  const std::string path = dir.File("pcm.mov");
  MakeMovie("-f lavfi -i testsrc=size=320x240:rate=25:d=1.2 -f lavfi -i sine=r=48000:d=1.2 -c:v libx264 "
            "-preset ultrafast -pix_fmt yuv420p -c:a pcm_s24le",
            path);
  const std::string raw = dir.File("pcm.raw");
  ts::Ffmpeg("-i '" + path + "' -map 0:a -f s24le -c:a copy '" + raw + "'");
  const std::string want = ts::ReadFile(raw);
  // 1.2 s * 48000 = 57600 mono samples of 3 bytes, 172800 bytes.
  ASSERT_EQ(want.size(), 57600u * 3);
  auto a = Open(path, 3);
  std::string got;
  std::vector<uint8_t> buf(1 << 20);
  std::vector<size_t> sizes;
  for (;;) {
    uint8_t* p = buf.data();
    uint32_t size = 0;
    const int rc = a->GetNextData(&p, static_cast<uint32_t>(buf.size()), &size, nullptr);
    if (rc == 100) break;
    ASSERT_EQ(rc, 0);
    // An empty chunk would add nothing to the sound and hide a reader that stops advancing, so it
    // ends the test at once.
    ASSERT_GT(size, 0u) << "chunk " << sizes.size();
    sizes.push_back(size);
    got.append(reinterpret_cast<const char*>(buf.data()), size);
  }
  // With a single chunk the order of chunks would not be tested at all.
  EXPECT_GT(sizes.size(), 1u);
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both long binary strings on failure.
  EXPECT_TRUE(got == want);
  // Backwards: the last chunk first.
  uint8_t* p = buf.data();
  uint32_t size = 0;
  ASSERT_EQ(a->GetPrevData(&p, static_cast<uint32_t>(buf.size()), &size, nullptr), 0);
  EXPECT_EQ(size, sizes.back());
  // The last chunk must equal the tail of the raw sound, starting size bytes before its end.
  EXPECT_EQ(std::memcmp(buf.data(), want.data() + want.size() - size, size), 0);
}

// An SD movie's aspect by the display ratio its "pasp" gives: ffmpeg's
// pairs (64:45, 16:15 PAL; 32:27, 8:9 NTSC) and the standard's (118:81,
// 59:54; 40:33, 10:11) alike, and square pixels by the stored size.
TEST_F(QTFfmpegMovies, PixelAspectGivesTheAspectByTheDisplayRatio) {
  // The display ratio is width / height * sar. For 720x576 with 64/45 that is 1.25 * 1.422 =
  // 1.778, or 16:9, expected as 3; with 16/15 it is 1.333, or 4:3, expected as 2. Ratios only near
  // these, such as 1.821 from 118/81, must land on the same values.
  struct Case {
    const char* size;
    const char* sar;
    uint8_t aspect;
  };
  const Case cases[] = {{"720x576", "64/45", 3},  {"720x576", "118/81", 3}, {"720x576", "16/15", 2},
                        {"720x576", "59/54", 2},  {"720x480", "32/27", 3},  {"720x480", "40/33", 3},
                        {"720x480", "8/9", 2},    {"720x480", "10/11", 2},  {"1024x576", "1/1", 3},
                        {"720x576", "1/1", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " " + c.sar);
    const std::string path = dir.File("pasp.mov");
    // max=1000 lets setsar keep 118/81 exactly; its default limit of 100 for numerator and
    // denominator would round it to another fraction.
    MakeMovie(std::string("-f lavfi -i testsrc=size=") + c.size + ":rate=25 -frames:v 1 -vf setsar=sar=" + c.sar +
                  ":max=1000 -c:v mjpeg -pix_fmt yuvj422p",
              path);
    auto r = Open(path, 1);
    ASSERT_TRUE(r);
    VrkDataReader::VideoInfo info;
    ASSERT_TRUE(r->GetVideoInfo(&info));
    EXPECT_EQ(info.aspect, c.aspect);
  }
}
