#pragma once

// Clips of server blocks for the FTP clip reader's tests: ffmpeg JPEG frames
// laid into blocks by the block writer (each picture tagged with its field
// number, some opened by metadata packets), the clip's side file, and the
// simulator serving them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/OvxSimPeer.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

namespace ovxftptest {

using Bytes = std::vector<uint8_t>;

// 48 JPEG frames made once per test process.
inline const std::vector<Bytes>& Frames() {
  static std::vector<Bytes> frames = [] {
    static qvn::testsupport::TempDir dir;
    if (!qvn::testsupport::HaveProgram("ffmpeg")) throw std::runtime_error("ffmpeg is needed");
    const std::string pattern = dir.File("f%03d.jpg").string();
    auto rc = qvn::testsupport::RunShell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=192x144:rate=25 "
                                        "-frames:v 48 -c:v mjpeg -q:v 8 '" + pattern + "'");
    if (!rc.Ok()) throw std::runtime_error("ffmpeg failed: " + rc.err);
    std::vector<Bytes> out;
    for (int i = 1; i <= 48; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.jpg", i);
      std::string s = qvn::testsupport::ReadFile(dir.File(name));
      out.emplace_back(s.begin(), s.end());
    }
    return out;
  }();
  return frames;
}

struct ClipSpec {
  int blockType = 2;          // 1 table block 2 MB, 2 BAVD 2 MB, 3 BAVD 8 MB
  int blocks = 30;
  int fieldsPerBlock = 40;    // even
  uint32_t firstField = 1000;
  int standard = 2;           // clip-info numbering: 2 SD 625, 1 SD 525
  int system = 3;             // 3 PAL, 4 NTSC
  int format = 1;
};

struct BuiltClip {
  std::filesystem::path folder;
  std::map<uint32_t, Bytes> fields;  // server field -> essence handed to the writer (without metadata)
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  uint32_t First() const { return ranges.front().first; }
  uint32_t End() const { return ranges.back().second; }
};

inline Bytes MetadataPacket(uint8_t fill) {
  Bytes p(128, fill);
  p[0] = 0xFF, p[1] = 0xFE, p[2] = 0xFD, p[3] = 0xFC;
  p[6] = 0, p[7] = 1;  // one unit of 128 bytes
  return p;
}

// The essence of a field: a frame with the field number after its end, in whole units of 8 bytes.
inline Bytes FieldEssence(uint32_t field) {
  Bytes e = Frames()[field % Frames().size()];
  for (int k = 0; k < 4; ++k) e.push_back(static_cast<uint8_t>(field >> (8 * k)));
  // Blocks keep pictures in units of 8 bytes.
  while (e.size() % 8 != 0) e.push_back(0xEE);
  return e;
}

inline void WriteBlock(const std::filesystem::path& file, const Bytes& block) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
}

// One block of fields [first, first + count); field f's essence may be altered by `essence`.
inline Bytes MakeBlock(const ClipSpec& spec, uint32_t first, int count, std::map<uint32_t, Bytes>* expected) {
  VrkMXFBlockWriter w;
  EXPECT_EQ(w.SetBlockType(spec.blockType), 0u);
  w.SetVideoSystem(spec.system);
  w.SetVideoStandard(spec.standard);
  w.SetAspectRatio(2);
  w.SetProgressive(false);
  w.SetVideoFlag(false);
  w.SetDualLink(false);
  w.SetSimultaneousCount(1);
  w.SetVideoFormat(qvn::media::OvxVideoCodecOf(spec.format));
  for (int i = 0; i < 16; ++i) w.SetAudioFormat(i, 0);
  w.Set296LineFlag(false);
  w.SetVideoChannelCount(1);
  w.SetAudioGroupCount(0);
  w.SetLowResolution(0);
  w.SetQuadLinkMode(0);
  Bytes block(w.GetBlockSize(), 0);
  EXPECT_EQ(w.SetBlockBuffer(block.data(), block.size(), 0), 0u);
  EXPECT_EQ(w.SetFirstField(first), 0u);
  for (int i = 0; i < count; ++i) {
    const uint32_t field = first + static_cast<uint32_t>(i);
    const Bytes essence = FieldEssence(field);
    Bytes stored;
    // Some fields open with one or two metadata packets, which the reader removes.
    if (field % 7 == 0) stored = MetadataPacket(0x11);
    if (field % 11 == 0) {
      Bytes second = MetadataPacket(0x22);
      stored.insert(stored.end(), second.begin(), second.end());
    }
    stored.insert(stored.end(), essence.begin(), essence.end());
    const uint32_t info[6] = {uint32_t(spec.format), uint32_t(stored.size()), 720,
                              uint32_t(spec.system == 3 ? 288 : 243), 0, 0};
    uint32_t rc = w.AddPicture(1, info, stored.data(), stored.size(), 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0);
    EXPECT_EQ(rc, 0u) << "field " << field;
    if (expected) (*expected)[field] = essence;
  }
  return block;
}

inline BuiltClip BuildClip(const std::filesystem::path& folder, const ClipSpec& spec) {
  std::filesystem::create_directories(folder);
  BuiltClip clip;
  clip.folder = folder;
  uint32_t first = spec.firstField;
  for (int b = 0; b < spec.blocks; ++b) {
    Bytes block = MakeBlock(spec, first, spec.fieldsPerBlock, &clip.fields);
    char name[32];
    std::snprintf(name, sizeof name, "b%04d.blk", b);
    WriteBlock(folder / name, block);
    clip.ranges.emplace_back(first, first + static_cast<uint32_t>(spec.fieldsPerBlock));
    first += static_cast<uint32_t>(spec.fieldsPerBlock);
  }
  return clip;
}

struct SideFile {
  int videoFormat = 1;  // 1 PAL interlaced, 2 NTSC interlaced
  int32_t offsetTc = 0;
  uint32_t in = 0, out = 0;
  uint32_t shortIn = 0, shortOut = 0xFFFFFFFFu;
  int audioMode = 0;
  int compression = 0;
  int seq = 5;
  std::string todCurrent;  // hexadecimal, bytes reversed
  std::string Text() const {
    std::string s = "<?xml version=\"1.0\"?>\n<TVCLIPTABLE>";
    auto add = [&](const char* tag, const std::string& v) { s += std::string("<") + tag + ">" + v + "</" + tag + ">"; };
    add("VIDEOFORMAT", std::to_string(videoFormat));
    if (!todCurrent.empty()) add("TC_TOD_CURRENT", todCurrent);
    add("OFFSETTC", std::to_string(offsetTc));
    add("IN", std::to_string(in));
    add("OUT", std::to_string(out));
    add("SHORTIN", std::to_string(shortIn));
    add("SHORTOUT", std::to_string(shortOut));
    add("AUDIOMODE", std::to_string(audioMode));
    add("VIDEOCOMPRESSIONTYPE", std::to_string(compression));
    add("ASPECTRATIO", "2");
    add("SEQ", std::to_string(seq));
    add("CAMERA", "B");
    return s + "</TVCLIPTABLE>\n";
  }
};

// A reader with the tests' short waits.
class TestReader : public COvxFTPDataReader {
 public:
  explicit TestReader(const std::string& path) : COvxFTPDataReader(1, path) {
    SetTimings(ftptest::FastTimings());
    OvxFtpTimings t;
    t.rpcTimeout = std::chrono::milliseconds(2000);
    SetOvxTimings(t);
    OvxBlockReaderTimings b;
    b.retryPause = std::chrono::milliseconds(5);
    b.terminateWait = std::chrono::milliseconds(2000);
    SetBlockTimings(b);
  }
  // The preloader calls this class's overrides: it ends before they go.
  ~TestReader() override { TerminatePreloading(); }
  using COvxFTPBlockReader::ReadBlock;
  using COvxFTPDataReader::ReadBlock;
  // The next block read repositions the stream.
  void ForgetStreamPosition() { m_currSrcFieldIndex = kNoField; }
  // The block lock and the preload control lock, which a block read takes control first.
  std::pair<void*, void*> BlockAndControlLocks() { return {&m_blockLock, &m_preloadControlLock}; }
  void OnGrowingStopped(bool) override { ++growingStopped; }
  int growingStopped = 0;
};

inline std::string Welcome(const char* blocks, const char* version) {
  return std::string("220 Vrk FTP Server B: ") + blocks + " (v) " + version + " (tv) 12";
}

// Reads every element forward from the reader's position; the server field of each comes from the time.
inline std::vector<Bytes> ReadAllForward(COvxFTPDataReader& r, int limit = 100000) {
  std::vector<Bytes> out;
  for (int i = 0; i < limit; ++i) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    if (r.GetNextData(&p, 0, &n, nullptr) != 0) break;
    out.emplace_back(p, p + n);
  }
  return out;
}

// A clip of blocks on the simulator, with its side file.
struct ServedClip {
  qvn::testsupport::TempDir dir;
  BuiltClip clip;
  std::unique_ptr<ovxtest::OvxSim> sim;
  std::string path;

  ServedClip(const ClipSpec& spec, SideFile side, const std::string& welcome, std::vector<std::string> extra = {},
             const std::string& name = "110A_NEWS.MXF",
             const std::function<void(const std::filesystem::path&)>& alter = {}) {
    clip = BuildClip(dir.File("blocks"), spec);
    if (alter) alter(clip.folder);
    if (side.in == 0) side.in = clip.First();
    if (side.out == 0) side.out = clip.End();
    qvn::testsupport::WriteFile(dir.File("side.xml"), side.Text());
    const std::string stem = name.substr(0, name.rfind('.'));
    std::vector<std::string> args{"--welcome", welcome, "--block-clip", "/clips/" + name + "=" + clip.folder.string(),
                                  "--put", "/clips/" + stem + ".XML=" + dir.File("side.xml").string(),
                                  "--seq", std::to_string(side.seq) + "=" + std::to_string(side.in) + "," +
                                               std::to_string(side.out) + ",0,0,0"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<ovxtest::OvxSim>(args);
    path = sim->Server() + "/clips/" + name;
  }
};

}  // namespace ovxftptest
