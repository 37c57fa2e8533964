// The toolkit readers over ffmpeg MPEG-2 MXF files (long-GOP OP1a with PCM
// tracks, OP-Atom, D-10) and copies of them changed byte for byte: stored
// units equal ffmpeg's packets, display-order times, seeks on GOP starts,
// audio tracks and pairs, media types, refusals and growing files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/factory/tests/ReaderLogCapture.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/toolkit/MXFReaderTrimlock.h"

using qvn::media::MediaFile;

namespace {

using qvn::testsupport::RunShell;
using qvn::testsupport::TempDir;

struct Packet {
  std::string md5;
  int64_t pts = 0;
  uint32_t size = 0;
};

std::vector<Packet> Packets(const std::string& path, const std::string& map = "0:v") {
  auto r = RunShell("ffmpeg -v error -i '" + path + "' -map " + map + " -c copy -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<Packet> out;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    size_t from = 0;
    for (int i = 0; i < 6; ++i) {
      const size_t to = line.find(',', from);
      std::string v = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
      f.push_back(v.substr(v.find_first_not_of(' ')));
      from = to + 1;
    }
    out.push_back({f[5], std::stoll(f[2]), static_cast<uint32_t>(std::stoul(f[4]))});
  }
  return out;
}

// Stored indices of the key frames, from ffprobe.
std::vector<int64_t> KeyFrames(const std::string& path) {
  auto r = RunShell("ffprobe -v error -select_streams v -show_packets -show_entries packet=flags -of csv '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<int64_t> keys;
  int64_t i = 0;
  size_t at = 0;
  while ((at = r.out.find("packet,", at)) != std::string::npos) {
    at += 7;
    if (r.out[at] == 'K') keys.push_back(i);
    ++i;
  }
  return keys;
}

std::string Md5(const uint8_t* p, uint32_t n) {
  TempDir d;
  d.WriteFile("b", std::string(reinterpret_cast<const char*>(p), n));
  return RunShell("md5sum '" + d.FileString("b") + "'").out.substr(0, 32);
}

void Make(const std::string& args, const std::string& path) {
  auto r = RunShell("ffmpeg -v error -y " + args + " '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
}

std::string Slurp(const std::string& path) { return qvn::testsupport::ReadFile(path); }

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Replaces every occurrence of FROM (same length) in the file.
int Patch(const std::string& path, const std::string& from, const std::string& to) {
  std::string b = Slurp(path);
  int n = 0;
  for (size_t at = b.find(from); at != std::string::npos; at = b.find(from, at + to.size()), ++n)
    b.replace(at, from.size(), to);
  Spit(path, b);
  return n;
}

std::string Utf16Be(const std::string& s) {
  std::string out;
  for (char c : s) out += std::string(1, '\0') + c;
  return out;
}

std::string Hex(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

// The readers read their toolkit settings from the registry: every test runs
// under a private data root.
class PrivateRoot : public ::testing::Environment {
 public:
  void SetUp() override { m_root = std::make_unique<qvn::testsupport::ScopedRoot>(); }
  void TearDown() override { m_root.reset(); }

 private:
  std::unique_ptr<qvn::testsupport::ScopedRoot> m_root;
};
[[maybe_unused]] ::testing::Environment* const kPrivateRoot = ::testing::AddGlobalTestEnvironment(new PrivateRoot);

const char* kLongGop = "-c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 -bf 2";

class FakeClock : public VrkTrimlock::IClock {
 public:
  uint32_t NowMs() override { return now; }
  void SleepMs(uint32_t ms) override {
    now += ms;
    ++sleeps;
  }
  uint32_t now = 100000;
  int sleeps = 0;
};

TEST(MXFVideoReaderTrimlock, LongGopUnitsTimesSeeksAndInfo) {
  TempDir dir;
  const std::string path = dir.FileString("lg.mxf");
  Make("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 1 " + std::string(kLongGop) +
           " -timecode 10:00:00:00 -f mxf",
       path);
  const auto packets = Packets(path);
  ASSERT_EQ(packets.size(), 25u);

  CMXFVideoReaderTrimlock reader;
  ASSERT_EQ(reader.InitializePath(path), 0);
  EXPECT_EQ(reader.GetMediaFileType(), MediaFile::kHdXdcam);
  VrkDataReader::VideoInfo info;
  ASSERT_TRUE(reader.GetVideoInfo(&info));
  EXPECT_EQ(info.videoDataType, qvn::media::VideoDataType::kHdv);
  EXPECT_EQ(info.width, 1920u);
  EXPECT_EQ(info.height, 1080u);
  EXPECT_EQ(qvn::media::Code(info.resolution), 4);
  EXPECT_EQ(info.aspect, 3);
  int32_t rate = 0, unitSize = 0;
  uint8_t aspect = 0;
  reader.GetPictureFormat(&rate, &unitSize, &aspect);
  EXPECT_EQ(rate, 50);
  EXPECT_EQ(static_cast<uint32_t>(unitSize), packets[0].size);
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &system), 0);
  EXPECT_EQ(system, 3);
  EXPECT_EQ(in, 10u * 3600 * 25 * 2);
  EXPECT_EQ(out, in + 50);

  std::vector<uint8_t> buf(4 << 20);
  uint8_t* data = buf.data();
  uint32_t size = 0;
  double time = 0;
  std::vector<double> times;
  for (size_t i = 0; i < packets.size(); ++i) {
    ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0) << i;
    EXPECT_EQ(Md5(data, size), packets[i].md5) << i;
    EXPECT_DOUBLE_EQ(time, static_cast<double>(packets[i].pts - packets[0].pts) / 25.0) << i;
    times.push_back(time);
  }
  EXPECT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 100);
  std::sort(times.begin(), times.end());
  for (size_t i = 0; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i], i / 25.0);

  // Seeks snap to the GOP that holds the frame; field numbers come back.
  const auto keys = KeyFrames(path);
  ASSERT_EQ(keys.size(), 3u);
  ASSERT_LT(keys[1], 16);
  int32_t reached = -1;
  ASSERT_EQ(reader.GoToFieldOffset(2 * 16, &reached), 0);
  EXPECT_EQ(reader.Trimlock().Position(), keys[1]);
  EXPECT_EQ(reached, 2 * keys[1]);
  ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  EXPECT_EQ(Md5(data, size), packets[keys[1]].md5);
  ASSERT_EQ(reader.GoToFieldOffset(1, &reached), 0);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(reader.Trimlock().Position(), 0);

  // Backward reads go from GOP start to GOP start, and stop one before the
  // first stored unit.
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  EXPECT_EQ(reader.Trimlock().Position(), 24);
  // Decoding of a stored unit starts at the last key frame before it, or
  // the one before that for the leading B-frames of an open GOP.
  auto decodeStart = [&](int64_t s) {
    size_t k = keys.size();
    while (k > 0 && keys[k - 1] > s) --k;
    if (k > 1 && packets[s].pts < packets[keys[k - 1]].pts) --k;
    return keys[k - 1];
  };
  std::vector<int64_t> expected;
  for (int64_t p = 24; p - 1 >= 0;) expected.push_back(p = decodeStart(p - 1));
  ASSERT_GE(expected.size(), 2u);
  for (int64_t at : expected) {
    ASSERT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0) << at;
    EXPECT_EQ(Md5(data, size), packets[at].md5) << at;
    EXPECT_EQ(reader.Trimlock().Position(), at);
  }
  ASSERT_EQ(reader.GoToDataStart(), 0);
  EXPECT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 100);
  EXPECT_EQ(reader.Trimlock().Position(), -1);

  // A small or missing buffer gives 101 with the size needed.
  ASSERT_EQ(reader.GoToDataStart(), 0);
  std::vector<uint8_t> small(10);
  uint8_t* s = small.data();
  EXPECT_EQ(reader.GetNextData(&s, 10, &size, &time), 101);
  EXPECT_EQ(size, packets[0].size);
  uint8_t* none = nullptr;
  EXPECT_EQ(reader.GetNextData(&none, 0, &size, &time), 101);
  EXPECT_EQ(reader.Trimlock().Position(), 0);

  // Reads past the end (duration + 3 is tried, + 4 refused) or before the
  // first stored unit give 100 and no bytes.
  CVrkTrimlockReader& t = reader.Trimlock();
  for (int64_t unit : {25 + 3, 25 + 4, -1}) {
    uint32_t got = 1;
    int64_t f = unit * 2;
    t.GoToFieldOffset(&f, true, 0);
    EXPECT_EQ(t.ReadVideoData(buf.data(), static_cast<uint32_t>(buf.size()), &got, nullptr), 100) << unit;
    EXPECT_EQ(got, 0u);
  }
  uint32_t got = 0;
  EXPECT_EQ(t.GetTrackDataAtEU(nullptr, 0, buf.data(), 100, &got, nullptr), 1);

  // The file shrinks under the reader: a unit no longer all there gives 1.
  Spit(path, Slurp(path).substr(0, 1000));
  int64_t f = 20 * 2;
  t.GoToFieldOffset(&f, true, 0);
  EXPECT_EQ(t.ReadVideoData(buf.data(), static_cast<uint32_t>(buf.size()), &got, nullptr), 1);
  EXPECT_EQ(t.Position(), 20);
}

TEST(MXFVideoReaderTrimlock, MediaTypesAndRefusals) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string args;
    int32_t mediaType;
    int32_t dataType;
  } cases[] = {
      {"sd.mxf", "-f lavfi -i testsrc=size=720x576:rate=25 -t 1 " + std::string(kLongGop) + " -f mxf", 27, 16},
      {"atom.mxf", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 1 " + std::string(kLongGop) + " -f mxf_opatom", 45,
       13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.FileString(c.name);
    Make(c.args, path);
    CMXFVideoReaderTrimlock reader(2);
    ASSERT_EQ(reader.InitializePath(path), 0);
    EXPECT_EQ(qvn::media::Code(reader.GetMediaFileType()), c.mediaType);
    VrkDataReader::VideoInfo info;
    ASSERT_TRUE(reader.GetVideoInfo(&info));
    EXPECT_EQ(info.videoDataType, qvn::media::VideoDataTypeOf(c.dataType));
    const auto packets = Packets(path);
    std::vector<uint8_t> buf(4 << 20);
    uint8_t* data = buf.data();
    uint32_t size = 0;
    double time = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0) << i;
      EXPECT_EQ(Md5(data, size), packets[i].md5) << i;
    }
    EXPECT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 100);
  }

  // An application name holding "Mem " types the file 69, OP-Atom or not.
  const std::string mem = dir.FileString("mem.mxf");
  std::filesystem::copy_file(dir.File("atom.mxf"), mem);
  ASSERT_EQ(Patch(mem, Utf16Be("OPAtom Muxer"), Utf16Be("SxS Mem Clip")), 1);
  {
    CMXFVideoReaderTrimlock reader;
    ASSERT_EQ(reader.InitializePath(mem), 0);
    EXPECT_EQ(reader.GetMediaFileType(), MediaFile::kXdcamSxs);
  }

  // D-10 is SD intra-only: refused.
  const std::string d10 = dir.FileString("d10.mxf");
  Make("-f lavfi -i testsrc=size=720x608:rate=25 -t 0.2 " + qvn::testsupport::Mpeg2CbrVideo() +
       "-pix_fmt yuv422p -b:v 50M -minrate 50M "
       "-maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -g 1 -intra_vlc 1 -flags +ildct+low_delay -dc 10 "
       "-ps 1 -qmin 1 -qmax 3 -top 1 -f mxf_d10",
       d10);
  // Two timecode tracks: the sound tracks of a copy are relabelled as timecode.
  const std::string twoTc = dir.FileString("twotc.mxf");
  Make("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.2 -map 0 -map 1 " +
           std::string(kLongGop) + " -c:a pcm_s16le -f mxf",
       twoTc);
  ASSERT_GT(Patch(twoTc, Hex("060e2b34040101010103020202000000"), Hex("060e2b34040101010103020101000000")), 0);
  for (const std::string& p : {d10, twoTc, dir.FileString("clip.XML"), dir.FileString("missing.mxf")}) {
    SCOPED_TRACE(p);
    CMXFVideoReaderTrimlock reader;
    EXPECT_EQ(reader.InitializePath(p), -1);
    EXPECT_FALSE(reader.IsOpen());
  }
}

TEST(CVrkTrimlockReader, EditRatesGiveVideoSystems) {
  TempDir dir;
  struct Case {
    const char* rate;
    int32_t system;
    uint32_t fields;
    double editRate;
  } cases[] = {{"24000/1001", 1, 2, 23.97}, {"25", 3, 2, 25.0}, {"30000/1001", 4, 2, 29.97},
               {"30", 5, 2, 30.0},          {"50", 6, 1, 50.0}, {"60000/1001", 7, 1, 59.94}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = dir.FileString("r.mxf");
    Make(std::string("-f lavfi -i testsrc=size=352x288:rate=") + c.rate +
             " -frames:v 3 -c:v mpeg2video -g 12 -bf 2 -f mxf",
         path);
    CVrkTrimlockReader reader;
    ASSERT_TRUE(reader.Initialize(path));
    EXPECT_EQ(reader.VideoSystem(), c.system);
    EXPECT_EQ(reader.FieldsPerEditUnit(), c.fields);
    EXPECT_DOUBLE_EQ(reader.EditRate(), c.editRate);
    // Times go by the rounded rate of the table.
    double seconds = 2 / c.editRate;
    ASSERT_EQ(reader.GoToTimeOffset(&seconds), 0);
    EXPECT_EQ(reader.Position(), 2);
  }
}

// A toolkit that reports it did not start.
class NotStarted : public qvn::platform::mxftk::IMxfToolkit {
 public:
  int StartupState() const override { return 3; }
  bool IsError() const override { return real->IsError(); }
  bool SetBufferSize(uint32_t n) override { return real->SetBufferSize(n); }
  std::unique_ptr<qvn::platform::mxftk::IMxfOpAtomSet> CreateOpAtomSet() override { return real->CreateOpAtomSet(); }
  std::vector<std::string> TakeErrors() override { return real->TakeErrors(); }
  std::unique_ptr<qvn::platform::mxftk::IMxfFile> Open(const std::string& p,
                                                       const qvn::platform::mxftk::OpenParameters& o) override {
    ++opens;
    return real->Open(p, o);
  }
  std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> real = qvn::platform::mxftk::CreateMxfToolkit();
  int opens = 0;
};

TEST(CVrkTrimlockReader, OpensThroughTheFileReaderAndNotBeforeTheToolkitStarts) {
  TempDir dir;
  const std::string path = dir.FileString("v.mxf");
  Make("-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 3 -c:v mpeg2video -f mxf", path);
  auto tk = std::make_shared<NotStarted>();
  CVrkTrimlockReader reader(0, tk);
  EXPECT_FALSE(reader.Initialize(path));
  EXPECT_EQ(tk->opens, 0);
  EXPECT_FALSE(reader.HasData());

  // Mode 1 drops the file reader: the toolkit reads the file itself.
  CMXFVideoReaderTrimlock video;
  ASSERT_EQ(video.Open(VrkAccessHandler::CreateFileReaderWithSettings(path.c_str(), 0, "t"), 1), 0);
  EXPECT_EQ(video.FileReaderPtr(), nullptr);
  EXPECT_TRUE(video.IsOpen());
  EXPECT_EQ(video.GetMediaFileType(), MediaFile::kMxfMpegEs);
}

TEST(CVrkTrimlockReader, ToolkitLogFromTheRegistry) {
  qvn::testsupport::ScopedRoot root;
  TempDir dir;
  const std::string path = dir.FileString("v.mxf");
  Make("-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 3 -c:v mpeg2video -f mxf", path);
  const auto log = qvn::platform::mxftk::TrimlockLogPath();
  {
    CVrkTrimlockReader reader;
    ASSERT_TRUE(reader.Initialize(path));
    EXPECT_FALSE(std::filesystem::exists(log));
  }
  qvn::platform::Registry reg;
  auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key->SetDword("TrimlockEnableLogs", 1).ok());
  CVrkTrimlockReader reader;
  ASSERT_TRUE(reader.Initialize(path));
  EXPECT_NE(Slurp(log.string()).find(path), std::string::npos);
}

// The toolkit's errors and log name an address given to open with its
// password masked.
TEST(CVrkTrimlockReader, PasswordOfAnAddressReachesNoLog) {
  qvn::testsupport::ScopedRoot root;
  qvn::platform::Registry reg;
  auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key->SetDword("TrimlockEnableLogs", 1).ok());
  ReaderLogCapture capture;
  {
    CVrkTrimlockReader reader;
    EXPECT_FALSE(reader.Initialize("ftp://e2e:Pw-7f3a@127.0.0.1:1/in/src.mxf"));
  }
  const std::string log = Slurp(qvn::platform::mxftk::TrimlockLogPath().string());
  for (const std::string& text : {capture.Text(), log}) {
    EXPECT_EQ(text.find("Pw-7f3a"), std::string::npos) << text;
    EXPECT_NE(text.find("cannot open ftp://e2e:*****@127.0.0.1:1/in/src.mxf"), std::string::npos) << text;
  }
}

TEST(CVrkTrimlockReader, OpAtomClipMembersJoinTheSet) {
  TempDir dir;
  const std::string video = dir.FileString("NewsV01.mxf");
  Make("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 " + std::string(kLongGop) + " -f mxf_opatom", video);
  for (const char* a : {"NewsA01.mxf", "NewsA02.mxf"})
    Make("-f lavfi -i sine=r=48000 -t 0.4 -c:a pcm_s24le -ac 1 -f mxf_opatom", dir.FileString(a));
  CVrkTrimlockReader reader(2);
  ASSERT_TRUE(reader.Initialize(video));
  EXPECT_TRUE(reader.IsOpAtom());
  EXPECT_EQ(reader.OpAtomMemberCount(), 2u);
  EXPECT_EQ(reader.GetMediaFileType(), MediaFile::kOpAtom);
  EXPECT_EQ(reader.GetDuration(0), 10);

  // A member that is not MXF fails the clip.
  dir.WriteFile("NewsA02.mxf", std::string(4000, 'x'));
  CVrkTrimlockReader broken(2);
  EXPECT_FALSE(broken.Initialize(video));
}

TEST(MXFAudioReaderTrimlock, TracksAndPairs) {
  TempDir dir;
  const std::string path = dir.FileString("a.mxf");
  std::string args = "-f lavfi -i testsrc=size=720x576:rate=25";
  for (int f : {300, 500, 700, 900}) args += " -f lavfi -i sine=r=48000:f=" + std::to_string(f);
  Make(args + " -t 0.4 -map 0 -map 1 -map 2 -map 3 -map 4 " + kLongGop + " -c:a pcm_s24le -f mxf", path);
  std::vector<std::string> pcm;
  for (int t = 0; t < 4; ++t) {
    auto r = RunShell("ffmpeg -v error -i '" + path + "' -map 0:a:" + std::to_string(t) + " -f s24le -");
    ASSERT_TRUE(r.Ok()) << r.err;
    pcm.push_back(r.out);
  }

  CMXFAudioReaderTrimlock reader;
  ASSERT_EQ(reader.InitializePath(path), 0);
  std::vector<VrkDataReader::AudioFormat> formats;
  ASSERT_EQ(reader.GetAudioFormats(formats), 4);
  ASSERT_EQ(formats.size(), 4u);
  for (const auto& f : formats) {
    EXPECT_EQ(f.sampleRate, 48000);
    EXPECT_EQ(f.bitsPerSample, 24);
    EXPECT_EQ(f.channels, 1);
  }
  int32_t channels[8] = {};
  EXPECT_EQ(reader.GetAudioChannels(channels, 3), 3);
  int32_t rate = 0, bits = 0;
  reader.GetPictureFormat(&rate, &bits, nullptr);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(bits, 24);

  const size_t unit = 1920 * 3;
  std::vector<uint8_t> buf(4 * (unit + 718));
  uint8_t* data = buf.data();
  uint32_t size = 0;
  double time = -1;
  // Too small: the need of four tracks.
  EXPECT_EQ(reader.GetNextData(&data, 100, &size, &time), 101);
  EXPECT_EQ(size, buf.size());
  for (int u = 0; u < 2; ++u) {
    ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
    ASSERT_EQ(size, 4 * unit);
    EXPECT_DOUBLE_EQ(time, u / 25.0);
    for (int t = 0; t < 4; ++t)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()) + t * unit, unit), pcm[t].substr(u * unit, unit)) << t;
  }
  // Pair 1: tracks 2 and 3 only; a selection below -1 only reports.
  EXPECT_EQ(reader.SelectDataStream(1), 1);
  EXPECT_EQ(reader.SelectDataStream(-5), 1);
  ASSERT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0);
  ASSERT_EQ(size, 2 * unit);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), unit), pcm[2].substr(unit, unit));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()) + unit, unit), pcm[3].substr(unit, unit));
  EXPECT_EQ(reader.SelectDataStream(-1), -1);
}

// The toolkit, counting what its files' reads take from them.
class CountingToolkit : public qvn::platform::mxftk::IMxfToolkit {
 public:
  int StartupState() const override { return m_inner->StartupState(); }
  bool IsError() const override { return m_inner->IsError(); }
  bool SetBufferSize(uint32_t n) override { return m_inner->SetBufferSize(n); }
  std::unique_ptr<qvn::platform::mxftk::IMxfOpAtomSet> CreateOpAtomSet() override { return m_inner->CreateOpAtomSet(); }
  std::vector<std::string> TakeErrors() override { return m_inner->TakeErrors(); }
  std::unique_ptr<qvn::platform::mxftk::IMxfFile> Open(const std::string& path,
                                                       const qvn::platform::mxftk::OpenParameters& params) override {
    auto counted = params;
    counted.openSource = [this](const std::string& p) -> std::unique_ptr<qvn::platform::mxftk::IMxfByteSource> {
      auto s = qvn::platform::mxftk::OpenLocalByteSource(p);
      return s ? std::make_unique<Counting>(std::move(s), bytes, reads) : nullptr;
    };
    return m_inner->Open(path, counted);
  }
  uint64_t bytes = 0;
  uint64_t reads = 0;

 private:
  class Counting : public qvn::platform::mxftk::IMxfByteSource {
   public:
    Counting(std::unique_ptr<IMxfByteSource> inner, uint64_t& bytes, uint64_t& reads)
        : m_inner(std::move(inner)), m_bytes(bytes), m_reads(reads) {}
    int64_t Size() override { return m_inner->Size(); }
    size_t ReadAt(uint64_t nOffset, void* p, size_t n) override {
      const size_t got = m_inner->ReadAt(nOffset, p, n);
      m_bytes += got;
      ++m_reads;
      return got;
    }

   private:
    std::unique_ptr<IMxfByteSource> m_inner;
    uint64_t& m_bytes;
    uint64_t& m_reads;
  };
  std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> m_inner = qvn::platform::mxftk::CreateMxfToolkit();
};

// Opening a clip of small edit units (MPEG-2 at 1 Mbit/s, eight 24-bit
// tracks) reads its bytes about once, reading all its audio unit by unit
// about once more, and every sample is ffmpeg's.
TEST(MXFAudioReaderTrimlock, ReadingAClipReadsItsBytesAboutOnce) {
  TempDir dir;
  const std::string path = dir.FileString("eight.mxf");
  std::string args = "-f lavfi -i testsrc=size=720x576:rate=25", maps = " -map 0";
  for (int t = 0; t < 8; ++t) {
    args += " -f lavfi -i sine=r=48000:f=" + std::to_string(300 + 100 * t);
    maps += " -map " + std::to_string(t + 1);
  }
  Make(args + " -t 10" + maps + " -c:v mpeg2video -b:v 1M -g 12 -c:a pcm_s24le -f mxf", path);
  const uint64_t fileSize = std::filesystem::file_size(path);
  std::string outputs;
  for (int t = 0; t < 8; ++t)
    outputs += " -map 0:a:" + std::to_string(t) + " -f s24le '" + dir.FileString(std::to_string(t) + ".pcm") + "'";
  auto decoded = RunShell("ffmpeg -v error -i '" + path + "'" + outputs);
  ASSERT_TRUE(decoded.Ok()) << decoded.err;

  auto toolkit = std::make_shared<CountingToolkit>();
  CMXFAudioReaderTrimlock reader("counted", toolkit);
  ASSERT_EQ(reader.InitializePath(path), 0);
  const uint64_t opening = std::exchange(toolkit->bytes, 0);
  const size_t unit = 1920 * 3;
  std::vector<uint8_t> buf(8 * (unit + 718));
  uint8_t* data = buf.data();
  uint32_t size = 0;
  int units = 0;
  std::vector<std::string> got(8);
  int32_t r = 0;
  while ((r = reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, nullptr)) == 0) {
    ASSERT_EQ(size, 8 * unit) << units;
    for (size_t t = 0; t < 8; ++t) got[t].append(reinterpret_cast<const char*>(buf.data()) + t * unit, unit);
    ++units;
  }
  EXPECT_EQ(r, 100);
  EXPECT_EQ(units, 250);
  for (size_t t = 0; t < 8; ++t) EXPECT_TRUE(got[t] == Slurp(dir.FileString(std::to_string(t) + ".pcm"))) << "track " << t;
  // Keys close together are read in bulk: opening reads the file about
  // once, and so does reading every unit.
  EXPECT_LE(opening, fileSize * 11 / 10);
  EXPECT_LE(toolkit->bytes, fileSize * 11 / 10) << toolkit->reads << " reads for a file of " << fileSize;
}

TEST(MXFAudioReaderTrimlock, GrowingFileKeepsItsTrackFormats) {
  TempDir dir;
  const std::string full = dir.FileString("full.mxf");
  Make("-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000 -t 1 -map 0 -map 1 -c:v mpeg2video "
       "-c:a pcm_s24le -f mxf",
       full);
  const std::string bytes = Slurp(full);
  const std::string copy = dir.FileString("copy.mxf");
  Spit(copy, bytes.substr(0, bytes.size() * 2 / 3));
  // Opening refreshes the growing file, which renews the toolkit's descriptors.
  CMXFAudioReaderTrimlock reader;
  ASSERT_EQ(reader.InitializePath(copy), 0);
  EXPECT_TRUE(reader.Trimlock().IsGrowing());
  std::vector<VrkDataReader::AudioFormat> formats;
  ASSERT_EQ(reader.GetAudioFormats(formats), 1);
  EXPECT_EQ(formats[0].sampleRate, 48000);
  EXPECT_EQ(formats[0].bitsPerSample, 24);
}

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Wraps every frame-wrapped sound element of an MXF file in the header that
// HEADER(value) gives (KLVs walked one by one; other items copied).
std::string WrapSoundElements(const std::string& in, const std::function<std::string(const std::string&)>& header) {
  std::string out;
  size_t at = 0;
  while (at + 17 <= in.size()) {
    const std::string key = in.substr(at, 16);
    size_t p = at + 16;
    uint64_t len = static_cast<uint8_t>(in[p]);
    size_t lenBytes = 1;
    if (len & 0x80) {
      const size_t n = len & 0x7F;
      len = 0;
      for (size_t i = 0; i < n; ++i) len = (len << 8) | static_cast<uint8_t>(in[p + 1 + i]);
      lenBytes = 1 + n;
    }
    const size_t valueAt = p + lenBytes;
    if (valueAt + len > in.size()) break;
    const bool sound = key.compare(0, 11, Hex("060e2b34010201010d0103")) == 0 && static_cast<uint8_t>(key[12]) == 0x16;
    if (sound) {
      const std::string value = header(in.substr(valueAt, len)) + in.substr(valueAt, len);
      const uint32_t n = static_cast<uint32_t>(value.size());
      out += key + char(0x83) + char(n >> 16) + char(n >> 8) + char(n) + value;
    } else {
      out += in.substr(at, valueAt + len - at);
    }
    at = valueAt + len;
  }
  return out + in.substr(at);
}

TEST(MXFAudioReaderTrimlock, WaveHeadersAreStripped) {
  TempDir dir;
  const std::string path = dir.FileString("a.mxf");
  Make("-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000 -f lavfi -i sine=r=48000:f=900 -t 0.2 "
       "-map 0 -map 1 -map 2 -c:v mpeg2video -c:a pcm_s16le -f mxf",
       path);
  std::vector<std::string> pcm;
  for (int t = 0; t < 2; ++t) {
    auto r = RunShell("ffmpeg -v error -i '" + path + "' -map 0:a:" + std::to_string(t) + " -f s16le -");
    ASSERT_TRUE(r.Ok()) << r.err;
    pcm.push_back(r.out);
  }
  const std::string fmt = "fmt " + Le32(16) + std::string(16, '\x01');
  const std::string wave = dir.FileString("wave.mxf");
  Spit(wave, WrapSoundElements(Slurp(path), [&](const std::string& v) {
         return "RIFF" + Le32(static_cast<uint32_t>(v.size() + 36)) + "WAVE" + fmt + "data" +
                Le32(static_cast<uint32_t>(v.size()));
       }));
  CMXFAudioReaderTrimlock reader;
  ASSERT_EQ(reader.InitializePath(wave), 0);
  const size_t unit = 1920 * 2;
  std::vector<uint8_t> buf(2 * (unit + 718));
  uint8_t* data = buf.data();
  uint32_t size = 0;
  double time = 0;
  for (int u = 0; u < 5; ++u) {
    ASSERT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 0) << u;
    ASSERT_EQ(size, 2 * unit);
    for (int t = 0; t < 2; ++t)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()) + t * unit, unit), pcm[t].substr(u * unit, unit)) << u;
  }
  EXPECT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), 100);

  // An RF64 header whose chunks lead past the unit is refused, not underflowed.
  const std::string bad = dir.FileString("bad.mxf");
  Spit(bad, WrapSoundElements(Slurp(path), [&](const std::string&) {
         return "RF64" + Le32(0) + "WAVE" + "ds64" + Le32(4) + "xxxx" + "big " + Le32(0x7FFFFFFF);
       }));
  CMXFAudioReaderTrimlock refused;
  ASSERT_EQ(refused.InitializePath(bad), 0);
  EXPECT_EQ(refused.GetNextData(&data, static_cast<uint32_t>(buf.size()), &size, &time), -1);
}

TEST(TrimlockWave, DataOffset) {
  auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  const std::string fmt = "fmt " + le(16) + std::string(16, 'f');
  const std::string riff = "RIFF" + le(100) + "WAVE" + fmt + "LIST" + le(4) + "abcd" + "data" + le(8) + "12345678";
  // RF64: ds64 chunk, one more chunk, then the walk.
  const std::string rf64 = "RF64" + le(0) + "WAVE" + "ds64" + le(4) + "xxxx" + fmt + "data" + le(4) + "1234";
  struct Case {
    std::string bytes;
    uint64_t expected;
  } cases[] = {
      {riff, 12 + fmt.size() + 12 + 8},
      {riff.substr(0, 19), 0},                        // too short
      {std::string(40, 'x'), 0},                      // not a WAVE header
      {"RIFF" + le(100) + "WAVE" + fmt + "junk", 0},  // no data chunk
      {rf64, 12 + 12 + fmt.size() + 8},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(cases[i].bytes.data());
    EXPECT_EQ(VrkTrimlock::FindWaveDataOffset(p, cases[i].bytes.size()), cases[i].expected) << i;
  }
  // A chunk size that leads the RF64 walk away stops past the bytes.
  const std::string far = "RF64" + le(0) + "WAVE" + "ds64" + le(4) + "xxxx" + "big " + le(1000) + "zzzzzzzz";
  EXPECT_GT(VrkTrimlock::FindWaveDataOffset(reinterpret_cast<const uint8_t*>(far.data()), far.size()), far.size());
}

TEST(CVrkTrimlockReader, GrowingCopyUsableLengthAndWait) {
  TempDir dir;
  const std::string full = dir.FileString("full.mxf");
  Make("-f lavfi -i testsrc=size=352x288:rate=25 -t 44 -c:v mpeg2video -b:v 500k -g 12 -bf 2 -f mxf", full);
  const std::string bytes = Slurp(full);
  // The copy ends just after unit 1019 (1020 units complete).
  size_t cut = 0;
  {
    auto tk = qvn::platform::mxftk::CreateMxfToolkit();
    auto f = tk->Open(full, {});
    ASSERT_TRUE(f);
    ASSERT_EQ(f->EditUnitCount(), 1100);
    qvn::platform::mxftk::EditUnit u;
    ASSERT_TRUE(f->GetEditUnit(1019, u));
    cut = u.offset + u.size + 10;
  }
  const std::string copy = dir.FileString("copy.mxf");
  Spit(copy, bytes.substr(0, cut));

  auto clock = std::make_shared<FakeClock>();
  CVrkTrimlockReader reader(0, nullptr, clock);
  ASSERT_TRUE(reader.Initialize(copy));
  EXPECT_TRUE(reader.IsGrowing());
  EXPECT_EQ(reader.GetDuration(0), 1020);
  EXPECT_EQ(reader.GetDuration(1), 720);
  VrkTrimlock::InOut io;
  reader.GetInOut(io);
  EXPECT_EQ(io.out, 720u * 2);
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  EXPECT_EQ(reader.Position(), 719);
  EXPECT_EQ(reader.SkipNextData(), 100);
  EXPECT_EQ(reader.WaitForGrowingStream(), 0);  // position 720 is the usable length
  EXPECT_EQ(reader.SkipNextData(), 100);
  EXPECT_EQ(reader.WaitForGrowingStream(), 2);
  EXPECT_EQ(clock->sleeps, 62);
  // Units beyond the usable length but inside the file are still read.
  std::vector<uint8_t> buf(1 << 20);
  uint32_t got = 0;
  int64_t field = 1019 * 2;
  reader.GoToFieldOffset(&field, true, 0);
  EXPECT_EQ(reader.ReadVideoData(buf.data(), static_cast<uint32_t>(buf.size()), &got, nullptr), 0);
  EXPECT_GT(got, 0u);

  // The writer finishes: the next refresh ends the growth.
  Spit(copy, bytes);
  field = 721 * 2;
  reader.GoToFieldOffset(&field, true, 0);
  EXPECT_EQ(reader.WaitForGrowingStream(), 0);
  EXPECT_FALSE(reader.IsGrowing());
  EXPECT_EQ(reader.GetDuration(1), 1100);
}

TEST(CVrkTrimlockReader, SmallGrowingFileIsUsableForOneUnit) {
  TempDir dir;
  const std::string full = dir.FileString("full.mxf");
  Make("-f lavfi -i testsrc=size=352x288:rate=30000/1001 -t 1 -c:v mpeg2video -b:v 500k -g 12 -bf 2 -f mxf", full);
  const std::string bytes = Slurp(full);
  const std::string copy = dir.FileString("copy.mxf");
  Spit(copy, bytes.substr(0, bytes.size() * 2 / 3));
  auto clock = std::make_shared<FakeClock>();
  CVrkTrimlockReader reader(0, nullptr, clock);
  ASSERT_TRUE(reader.Initialize(copy));
  EXPECT_TRUE(reader.IsGrowing());
  EXPECT_GT(reader.GetDuration(0), 0);
  EXPECT_LT(reader.GetDuration(0), 30);
  EXPECT_EQ(reader.GetDuration(1), 1);
  EXPECT_EQ(reader.VideoSystem(), 4);
  EXPECT_EQ(reader.FieldsPerEditUnit(), 2u);
}

}  // namespace
