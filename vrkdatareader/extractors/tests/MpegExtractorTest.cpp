// The extractors against ffmpeg's own streams: kinds detected, units and
// positions as ffprobe dumps the packets, PIDs, a cut last packet and a stream
// read from a web server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/testpeers/lighttpd_peer.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/extractors/MpegExtractor.h"

namespace {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::RunShell;
using qvn::testsupport::TempDir;

struct Unit {
  uint64_t position;
  uint32_t size;
  double pts;
  bool operator==(const Unit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Unit& u) {
  return os << "{pos " << u.position << " size " << u.size << " pts " << u.pts << "}";
}

constexpr uint64_t kNoPosition = UINT64_MAX;

// The video packets of STREAM as ffprobe dumps them (key flag kept apart).
struct ProbePacket {
  uint64_t position;
  uint32_t size;
  double pts;
  bool key;
};

std::vector<ProbePacket> ProbePackets(const std::string& path, int stream = 0) {
  const auto r = RunShell("ffprobe -v error -select_streams v:" + std::to_string(stream) +
                          " -show_entries packet=pts_time,pos,size,flags -of csv=p=0 '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<ProbePacket> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string item;
    while (std::getline(ss, item, ',')) f.push_back(item);
    if (f.size() < 4) continue;
    ProbePacket p{};
    p.pts = f[0] == "N/A" ? -1.0 : std::stod(f[0]);
    p.size = static_cast<uint32_t>(std::stoul(f[1]));
    p.position = f[2] == "N/A" ? kNoPosition : std::stoull(f[2]);
    p.key = f[3].find('K') != std::string::npos;
    out.push_back(p);
  }
  return out;
}

std::vector<Unit> ReadAll(CExtractor& e, int sequence, int* last = nullptr) {
  std::vector<Unit> units;
  std::vector<uint8_t> buffer(4 << 20);
  while (true) {
    Unit u{};
    const int r = e.GetNextData(buffer.data(), static_cast<uint32_t>(buffer.size()), &u.size, &u.position, &u.pts,
                                nullptr, sequence, !sequence);
    if (r != 0) {
      if (last) *last = r;
      break;
    }
    units.push_back(u);
  }
  return units;
}

// Fixtures made once for the suite: MPEG-2 video with closed GOPs of 12 and
// two B pictures, GOP timecodes from 23:59:58:00.
class Extractors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir("qvn-mpegx-");
    const std::string src = "-f lavfi -i testsrc=size=320x240:rate=25:duration=2.4 ";
    const std::string video = "-c:v mpeg2video -g 12 -bf 2 -b:v 2M -timecode 23:59:58:00 ";
    Ffmpeg(src + video + "-f mpeg2video " + Path("es.m2v"));
    Ffmpeg(src + video + "-f mpegts " + Path("v.ts"));
    Ffmpeg(src + video + "-f dvd " + Path("v.mpg"));
    Ffmpeg(src + "-c:v mpeg1video -g 12 -bf 2 -f mpeg " + Path("v1.mpg"));
    Ffmpeg(src + "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2.4 -map 0:v -map 1:v " + video + "-f mpegts " +
           Path("two.ts"));
    Ffmpeg("-f lavfi -i sine=frequency=1000:duration=2 -c:a mp2 -f mp2 " + Path("a.mp2"));
    Ffmpeg("-f lavfi -i sine=frequency=1000:duration=2 -c:a ac3 -f ac3 " + Path("a.ac3"));
    // The same packets in 204-byte packets (16 parity bytes each).
    const std::string ts = qvn::testsupport::ReadFile(Path("v.ts"));
    std::string ts204;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) ts204 += ts.substr(at, 188) + std::string(16, '\xff');
    dir->WriteFile("v204.ts", ts204);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::string Path(const std::string& name) { return dir->FileString(name); }
  static std::unique_ptr<CExtractor> Video(const std::string& name, int container = -1) {
    return std::unique_ptr<CExtractor>(CreateExtractor(Path(name), kMpegExtractVideo, container, 0));
  }
  static TempDir* dir;
};
TempDir* Extractors::dir = nullptr;

TEST_F(Extractors, DetectsEachKindAndRefusesGarbage) {
  const std::string garbage(300000, 'q');
  dir->WriteFile("garbage.bin", garbage);
  dir->WriteFile("short.ts", qvn::testsupport::ReadFile(Path("v.ts")).substr(0, 1500));
  // A transport stream cut in the middle of a packet is found by its pattern.
  dir->WriteFile("offset.ts", qvn::testsupport::ReadFile(Path("v.ts")).substr(100));
  const struct {
    const char* file;
    int kind;
  } cases[] = {
      {"v.ts", kMpegKindTs188},    {"v204.ts", kMpegKindTs204}, {"offset.ts", kMpegKindTs188},
      {"v.mpg", kMpegKindPs2},     {"v1.mpg", kMpegKindPs1},    {"es.m2v", kMpegKindVideoEs},
      {"a.mp2", kMpegKindAudioEs}, {"a.ac3", kMpegKindAc3Es},   {"garbage.bin", kMpegKindUnknown},
      {"short.ts", kMpegKindTooShort}, {"missing.ts", kMpegKindTooShort},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectMpegStreamKind(Path(c.file)), c.kind) << c.file;
  EXPECT_EQ(Video("garbage.bin"), nullptr);
  // A video extractor of an audio stream, or audio of a video-only one, is refused.
  EXPECT_EQ(Video("a.mp2"), nullptr);
  EXPECT_EQ(CreateExtractor(Path("es.m2v"), kMpegExtractAudio, -1, 0), nullptr);
}

// Bytes between packets (stray sync bytes among them, across a block
// boundary of the reader) lose the sync; it is found again on the next packet
// and every picture unit comes out as in the clean stream.
TEST_F(Extractors, TransportStreamResyncsAfterJunkBetweenPackets) {
  const std::string ts = qvn::testsupport::ReadFile(Path("v.ts"));
  ASSERT_GT(ts.size(), 188u * 140);
  std::string junk(1000, 'j');
  for (size_t i = 0; i < junk.size(); i += 97) junk[i] = '\x47';
  const std::string damaged = ts.substr(0, 188 * 50) + junk + ts.substr(188 * 50, 188 * 70) + junk + junk +
                              ts.substr(188 * 120);
  dir->WriteFile("resync.ts", damaged);
  auto clean = Video("v.ts", kMpegKindTs188);
  auto e = Video("resync.ts", kMpegKindTs188);
  ASSERT_NE(clean, nullptr);
  ASSERT_NE(e, nullptr);
  e->SetBlockSize(4096);
  const std::vector<Unit> want = ReadAll(*clean, 0);
  const std::vector<Unit> got = ReadAll(*e, 0);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].size, want[i].size) << i;
    EXPECT_EQ(got[i].pts, want[i].pts) << i;
  }
}

// Every container's picture units are ffprobe's packets: sizes and PTS, and
// the packet positions of the multiplexed streams.
TEST_F(Extractors, PictureUnitsAgreeWithFfprobePackets) {
  const struct {
    const char* file;
    int kind;
    bool positions;
  } cases[] = {
      {"v.ts", kMpegKindTs188, true},
      {"v.mpg", kMpegKindPs2, true},
      {"v1.mpg", kMpegKindPs1, true},
      {"es.m2v", kMpegKindVideoEs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto e = Video(c.file);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Kind(), c.kind);
    int last = 0;
    const std::vector<Unit> units = ReadAll(*e, 0, &last);
    EXPECT_EQ(last, 2);
    const std::vector<ProbePacket> probe = ProbePackets(Path(c.file));
    ASSERT_EQ(units.size(), probe.size());
    uint64_t offset = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(units[i].size, probe[i].size);
      if (c.positions && probe[i].position != kNoPosition) {
        // A picture that starts a PES packet: its position and PTS.
        EXPECT_EQ(units[i].position, probe[i].position);
        EXPECT_NEAR(units[i].pts, probe[i].pts, 1e-4);
      } else if (c.positions) {
        // Later pictures of a packet carry no PTS of their own (ffprobe guesses one).
        EXPECT_EQ(units[i].pts, -1.0);
      } else {
        // An elementary stream's units follow each other byte for byte.
        EXPECT_EQ(units[i].position, offset);
        EXPECT_EQ(units[i].pts, -1.0);
      }
      offset += units[i].size;
    }
  }
}

// Sequence units start at the key pictures; a backward search from the end
// visits the same starts in reverse, and a read there gives the same unit.
TEST_F(Extractors, SequenceUnitsAndBackwardSearchMeetAtKeyPictures) {
  for (const char* file : {"v.ts", "v204.ts", "v.mpg", "es.m2v"}) {
    SCOPED_TRACE(file);
    auto e = Video(file);
    ASSERT_NE(e, nullptr);
    const std::vector<Unit> pictures = ReadAll(*e, 0);
    const std::vector<ProbePacket> probe = ProbePackets(Path("v.ts"));
    ASSERT_EQ(pictures.size(), probe.size());
    std::vector<uint64_t> keys;
    for (size_t i = 0; i < pictures.size(); ++i)
      if (probe[i].key) keys.push_back(pictures[i].position);
    ASSERT_GT(keys.size(), 3u);

    ASSERT_EQ(e->Seek(0), 0);
    std::vector<uint64_t> starts;
    for (const Unit& u : ReadAll(*e, 1)) starts.push_back(u.position);
    EXPECT_EQ(starts, keys);

    uint64_t size = 0;
    ASSERT_EQ(e->GetSize(&size), 0);
    ASSERT_EQ(e->Seek(size), 0);
    std::vector<uint64_t> back;
    uint64_t at = 0;
    double pts = 0;
    while (e->FindPrevData(&at, &pts) == 0) {
      back.push_back(at);
      std::vector<uint8_t> buffer(1 << 20);
      Unit u{};
      ASSERT_EQ(e->GetNextData(buffer.data(), 1 << 20, &u.size, &u.position, &u.pts, nullptr, 1, 0), 0);
      EXPECT_EQ(u.position, at);
      if (std::string(file) != "es.m2v") {
        EXPECT_NEAR(u.pts, pts, 1e-6);
      }
    }
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, keys);
  }
}

TEST_F(Extractors, TwoVideoPidsAreCountedAndSelected) {
  auto e = Video("two.ts");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->GetPidCount(), 2);
  const int first = e->GetPid();
  const std::vector<Unit> a = ReadAll(*e, 0);
  int second = -1;
  for (int pid : {0x100, 0x101, 0x102}) {
    if (pid != first && e->SelectPid(pid) == 0) {
      second = pid;
      break;
    }
  }
  ASSERT_NE(second, -1);
  EXPECT_EQ(e->GetPid(), second);
  const std::vector<Unit> b = ReadAll(*e, 0);
  const std::vector<ProbePacket> pa = ProbePackets(Path("two.ts"), 0), pb = ProbePackets(Path("two.ts"), 1);
  ASSERT_EQ(a.size(), pa.size());
  ASSERT_EQ(b.size(), pb.size());
  for (size_t i = 0; i < b.size(); ++i) {
    EXPECT_EQ(a[i].position, pa[i].position);
    EXPECT_EQ(b[i].position, pb[i].position);
    EXPECT_EQ(b[i].size, pb[i].size);
  }
  EXPECT_EQ(e->SelectPid(0x1FFF), -1);
  auto es = Video("es.m2v");
  EXPECT_EQ(es->GetPidCount(), -1);
  es->Close();
  EXPECT_EQ(es->GetPidCount(), -2);
  uint32_t length = 0;
  EXPECT_EQ(es->GetNextData(nullptr, 0, &length, nullptr, nullptr, nullptr, 0, 1), -1);
}

// A stream cut inside its last packet ends with the units before the cut, and
// a buffer too small for a unit is told so without losing the unit.
TEST_F(Extractors, CutLastPacketAndShortBufferLoseNothing) {
  const std::string ts = qvn::testsupport::ReadFile(Path("v.ts"));
  auto whole = Video("v.ts");
  const std::vector<Unit> all = ReadAll(*whole, 0);
  dir->WriteFile("cut.ts", ts.substr(0, ts.size() - 100));
  auto cut = Video("cut.ts");
  ASSERT_NE(cut, nullptr);
  int last = 0;
  const std::vector<Unit> units = ReadAll(*cut, 0, &last);
  EXPECT_EQ(last, 2);
  ASSERT_FALSE(units.empty());
  ASSERT_LE(units.size(), all.size());
  for (size_t i = 0; i + 1 < units.size(); ++i) EXPECT_EQ(units[i], all[i]);

  auto e = Video("v.ts");
  std::vector<uint8_t> small(16), big(1 << 20);
  Unit u{};
  ASSERT_EQ(e->GetNextData(small.data(), 16, &u.size, &u.position, &u.pts, nullptr, 0, 1), 101);
  EXPECT_EQ(u.size, all[0].size);
  ASSERT_EQ(e->GetNextData(big.data(), 1 << 20, &u.size, &u.position, &u.pts, nullptr, 0, 1), 0);
  EXPECT_EQ(u, all[0]);
  // A scan limit smaller than a unit stops the call without losing the unit.
  e->SetScanLimit(1000);
  int r = 0;
  for (int i = 0; i < 1000 && (r = e->GetNextData(big.data(), 1 << 20, &u.size, &u.position, &u.pts, nullptr, 0, 1)) == -2; ++i) {
  }
  ASSERT_EQ(r, 0);
  EXPECT_EQ(u, all[1]);
}

TEST_F(Extractors, AudioUnitsAreFramesAndPesPayloads) {
  std::unique_ptr<CExtractor> mp2(CreateExtractor(Path("a.mp2"), kMpegExtractAudio, -1, 0));
  ASSERT_NE(mp2, nullptr);
  EXPECT_EQ(mp2->GetStreamCount(), -1);
  const auto rate = RunShell("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 '" + Path("a.mp2") + "'");
  ASSERT_TRUE(rate.Ok());
  EXPECT_EQ(mp2->GetBitRate(), std::stoll(rate.out));
  const std::vector<Unit> frames = ReadAll(*mp2, 0);
  const auto r = RunShell("ffprobe -v error -show_entries packet=size -of csv=p=0 '" + Path("a.mp2") + "' | wc -l");
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(frames.size(), std::stoul(r.out));
  uint64_t size = 0;
  mp2->GetSize(&size);
  uint64_t sum = 0;
  for (const Unit& u : frames) sum += u.size;
  EXPECT_EQ(sum, size);

  Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=duration=2 -t 2 -c:v mpeg2video -c:a mp2 "
         "-f mpegts " + Path("av.ts"));
  std::unique_ptr<CExtractor> ts(CreateExtractor(Path("av.ts"), kMpegExtractAudio, -1, 0));
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(ts->GetStreamCount(), 1);
  const std::vector<Unit> pes = ReadAll(*ts, 0);
  ASSERT_FALSE(pes.empty());
  for (size_t i = 1; i < pes.size(); ++i) EXPECT_GT(pes[i].pts, pes[i - 1].pts);
}

// With the timestamp-offset option the audio of a transport or program
// stream is timed on its video's timecodes: the first GOP timecode less that
// picture's PTS is added. Where the timecodes start below the PTS (ffmpeg's
// 00:00:00:00 at 1.4 s) the sound ahead of the first picture is passed over;
// a file without video keeps its PTS.
TEST_F(Extractors, AudioOnTheVideosTimecodeBase) {
  struct Case {
    const char* name;
    const char* video;
    const char* format;
    double timecodeSeconds;  // -1: the PTS kept
  } cases[] = {
      {"tc.ts", "-timecode 10:00:00:12 ", "mpegts", 36000.48},
      {"tc.mpg", "-timecode 01:02:03:00 ", "mpeg", 3723.0},
      {"plain.ts", "", "mpegts", 0},
      {"plain.mpg", "", "mpeg", 0},
      {"sound.ts", nullptr, "mpegts", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    const std::string picture = c.video ? "-f lavfi -i testsrc=size=160x120:rate=25 " : "";
    Ffmpeg(picture + "-f lavfi -i sine=duration=1 -t 1 " + (c.video ? c.video : "") + "-c:v mpeg2video -c:a mp2 -f " +
           c.format + " " + path);
    std::unique_ptr<CExtractor> plain(CreateExtractor(path, kMpegExtractAudio, -1, 0));
    std::unique_ptr<CExtractor> based(CreateExtractor(path, kMpegExtractAudio, -1, 1));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(based, nullptr);
    const std::vector<Unit> a = ReadAll(*plain, 0);
    const std::vector<Unit> b = ReadAll(*based, 0);
    ASSERT_FALSE(a.empty());
    // The same bytes in memory are put on the same base.
    const std::string bytes = qvn::testsupport::ReadFile(path);
    std::unique_ptr<CExtractor> inMemory(CreateExtractorOverMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                                   bytes.size(), kMpegExtractAudio, -1, 1));
    ASSERT_NE(inMemory, nullptr);
    const std::vector<Unit> m = ReadAll(*inMemory, 0);
    ASSERT_EQ(m.size(), b.size());
    for (size_t i = 0; i < m.size(); ++i) {
      EXPECT_EQ(m[i].position, b[i].position) << i;
      EXPECT_DOUBLE_EQ(m[i].pts, b[i].pts) << i;
    }
    double offset = 0;
    if (c.timecodeSeconds >= 0) {
      const auto v = RunShell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path +
                              "' | head -1");
      ASSERT_TRUE(v.Ok());
      offset = c.timecodeSeconds - std::stod(v.out);
    }
    // Below zero: the units ahead of the first picture are gone.
    size_t skipped = 0;
    if (offset < 0)
      while (skipped < a.size() && !(a[skipped].pts >= 0 && a[skipped].pts + offset >= 0)) ++skipped;
    ASSERT_LT(skipped, a.size());
    ASSERT_EQ(b.size(), a.size() - skipped);
    if (offset < 0) {
      EXPECT_GT(skipped, 0u);  // ffmpeg starts the sound ahead of the picture
      EXPECT_LT(b[0].pts, 0.1);
    }
    // Units without a PTS stay untimed.
    for (size_t i = 0; i < b.size(); ++i) {
      const Unit& u = a[i + skipped];
      EXPECT_EQ(b[i].position, u.position) << i;
      EXPECT_NEAR(b[i].pts, u.pts < 0 ? u.pts : u.pts + offset, 1e-6) << i;
    }
  }
}

// The loader's thread reads blocks ahead of the parse; what comes out is the same.
TEST_F(Extractors, ReadAheadReadsTheSameUnits) {
  auto plain = Video("v.ts");
  const std::vector<Unit> expected = ReadAll(*plain, 0);
  for (const char* file : {"v.ts", "v.mpg", "es.m2v"}) {
    SCOPED_TRACE(file);
    auto e = Video(file);
    ASSERT_NE(e, nullptr);
    e->SetBlockSize(8192);
    e->SetPreloadCount(4);
    // The thread reads the blocks after the first one asked for (waited on, not timed).
    std::vector<uint8_t> buffer(1 << 20);
    Unit first{};
    ASSERT_EQ(e->GetNextData(buffer.data(), 1 << 20, &first.size, &first.position, &first.pts, nullptr, 0, 1), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (e->BlocksReadAhead() < 4 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(e->BlocksReadAhead(), 4u);
    ASSERT_EQ(e->Seek(0), 0);
    const std::vector<Unit> units = ReadAll(*e, 0);
    if (std::string(file) == "v.ts") {
      EXPECT_EQ(units, expected);
    } else {
      auto again = Video(file);
      EXPECT_EQ(units, ReadAll(*again, 0));
    }
    // Backward searches and a stop of the thread mid-stream lose nothing either.
    uint64_t size = 0;
    ASSERT_EQ(e->GetSize(&size), 0);
    ASSERT_EQ(e->Seek(size), 0);
    uint64_t at = 0;
    double pts = 0;
    EXPECT_EQ(e->FindPrevData(&at, &pts), 0);
    e->SetPreloadCount(0);
    ASSERT_EQ(e->Seek(0), 0);
    EXPECT_EQ(ReadAll(*e, 0).size(), units.size());
  }
}

TEST_F(Extractors, StreamFromWebServerReadsLikeTheFile) {
  TempDir peerDir("qvn-httpd-");
  qvn::testpeers::LighttpdPeer peer(peerDir.Path(), dir->Path());
  const std::string url = peer.Url("v.ts");
  EXPECT_EQ(DetectMpegStreamKind(url), kMpegKindTs188);
  std::unique_ptr<CExtractor> remote(CreateExtractor(url, kMpegExtractVideo, -1, 0));
  ASSERT_NE(remote, nullptr);
  remote->SetBlockSize(8192);  // many ranges
  auto local = Video("v.ts");
  EXPECT_EQ(ReadAll(*remote, 0), ReadAll(*local, 0));
  uint64_t a = 0, b = 0;
  ASSERT_EQ(remote->GetSize(&a), 0);
  ASSERT_EQ(local->GetSize(&b), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(CreateExtractor(peer.Url("missing.ts"), kMpegExtractVideo, -1, 0), nullptr);
}

}  // namespace
