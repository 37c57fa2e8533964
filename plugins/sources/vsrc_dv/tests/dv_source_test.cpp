#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "CommonMessages.pb.h"
#include "imaging/frame/FourCC.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/framework/tests/SourceTestSupport.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "plugins/sources/vsrc_dv/DvSource.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "sim/ovxftp/OvxFtpClipMaker.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/SourcePictures.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

using qvn::media::MediaFile;

namespace ts = qvn::testsupport;
using namespace qvn::testsupport::pictures;

namespace {

struct SourceOwner {
  CBufferizedVideoDvDecoder* s;
  ~SourceOwner() { s->SelfDelete(); }
  CBufferizedVideoDvDecoder* operator->() const { return s; }
};

struct Fixture {
  const char* name;
  const char* args;  // ffmpeg's encoding arguments after the test pattern
  int width, height;
  bool interlaced;
  bool chroma422;  // 4:1:1 and 4:2:0 chroma is compared more loosely
  int system;
  int kind;
  bool topFirst = false;  // the stream's field order (high definition)
};

// One-line shift of the standard-definition decoder: its picture line k is
// ffmpeg's line k + 1, so its first field is ffmpeg's bottom field, the
// first in time of 625-line DV.
const Fixture kFixtures[] = {
    {"dv25.dv", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p -f dv", 720, 576, true, false, 3, 4},
    {"dv25.avi", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p -f avi", 720, 576, true, false, 3, 3},
    {"dv50.mov", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv422p -f mov", 720, 576, true, true, 3, 5},
    {"dv50.mxf", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv422p -f mxf", 720, 576, true, true, 3, 5},
    {"dvhd1080tff.dv", "-s 1440x1080 -r 25 -top 1 -c:v dvvideo -pix_fmt yuv422p -f dv", 1440, 1080, true, true, 3, 10,
     true},
    {"dvhd1080bff.mov", "-s 1440x1080 -r 25 -top 0 -c:v dvvideo -pix_fmt yuv422p -f mov", 1440, 1080, true, true, 3,
     10, false},
    // AVI labels DVCPRO HD as DV (kind 3): the first frame gives the picture.
    {"dvhd1080.avi", "-s 1440x1080 -r 25 -top 1 -c:v dvvideo -pix_fmt yuv422p -f avi", 1440, 1080, true, true, 3, 3,
     true},
    {"dvhd720.mov", "-s 960x720 -r 50 -c:v dvvideo -pix_fmt yuv422p -f mov", 960, 720, false, true, 6, 11},
    {"dvhd720.avi", "-s 960x720 -r 50 -c:v dvvideo -pix_fmt yuv422p -f avi", 960, 720, false, true, 6, 3},
    {"dvhd720.dv", "-s 960x720 -r 50 -c:v dvvideo -pix_fmt yuv422p -f dv", 960, 720, false, true, 6, 11},
};

constexpr int kFrames = 4;

class DvSource : public ::testing::Test {
 protected:
  std::string Make(const Fixture& f) {
    const std::string path = dir.FileString(f.name);
    ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(f.width) + "x" + std::to_string(f.height) +
               ":rate=" + (f.interlaced ? "25" : "50") + " -frames:v " + std::to_string(kFrames) + " " + f.args +
               " '" + path + "'");
    return path;
  }
  ts::ScopedRoot root;  // the decoders read the registry: never the real one
  ts::TempDir dir;
};

TEST_F(DvSource, DecodesEveryFixtureLikeFfmpegFieldByField) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = Make(f);
    const Reference ref = Decode(path, f.width, f.height);
    ASSERT_EQ(ref.Frames(), size_t(kFrames));
    SourceOwner source{new CBufferizedVideoDvDecoder("test")};
    ASSERT_TRUE(source->Open(path.c_str(), nullptr));
    EXPECT_EQ(source->Navigator().VideoKind(), qvn::media::VideoDataTypeOf(f.kind));
    EXPECT_EQ(source->GetVideoSystem(), f.system);
    const int fieldsPerFrame = f.interlaced ? 2 : 1;
    CTimeCode in, out;
    ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
    EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(kFrames * fieldsPerFrame));

    CTimeCode reached;
    ASSERT_EQ(source->GotoStart(&reached), 0);
    ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
    for (int n = 0; n < kFrames; ++n) {
      SCOPED_TRACE(n);
      for (int k = 0; k < fieldsPerFrame; ++k) {
        const CTimeCode tc(in.GetFieldCount() + uint32_t(n * fieldsPerFrame + k), VrkTbx::VideoSystem(f.system));
        CVideoTarget* t = source->LockVideoTarget(&tc, 0);
        ASSERT_NE(t, nullptr) << k;
        EXPECT_EQ(t->timeCode, tc);
        Quality q;
        if (!f.interlaced) {
          q = Compare(t, ref, size_t(n), 0, 1, f.height, f.height);
          EXPECT_EQ(t->GetInfos()->pictureStructure, 3);
        } else if (f.height < 720) {
          // Bottom field first; the second field's last line is the decoder's kept line.
          q = Compare(t, ref, size_t(n), k == 0 ? 1 : 2, 2, k == 0 ? f.height / 2 : f.height / 2 - 1, f.height / 2);
        } else {
          // The field the stream names first comes first.
          const int line = f.topFirst ? k : 1 - k;
          q = Compare(t, ref, size_t(n), line, 2, f.height / 2, f.height / 2);
        }
        EXPECT_GE(q.luma, 40.0) << "field " << k;
        EXPECT_GE(q.chroma, f.chroma422 ? 40.0 : 30.0) << "field " << k;
        EXPECT_EQ(t->GetInfos()->matrixCoefficients, f.width > 720 ? 1 : 5);
        source->UnlockVideoTarget();
      }
    }
    EXPECT_TRUE(source->IsEndReached());
  }
}

// A DVCPRO 50 server clip over FTP: the server keeps each frame's video DIF
// blocks in its own order; the source decodes the standard frames the FTP
// reader puts back, forward and backward.
TEST_F(DvSource, DecodesADvcpro50ServerClipOverFtpLikeFfmpeg) {
  const std::string dv = dir.FileString("dv50.dv");
  ts::Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " + std::to_string(kFrames) +
             " -c:v dvvideo -pix_fmt yuv422p -f dv '" + dv + "'");
  const Reference ref = Decode(dv, 720, 576);
  ASSERT_EQ(ref.Frames(), size_t(kFrames));
  const std::string stream = ts::ReadFile(dv);
  constexpr size_t kFrameBytes = 288000;  // DVCPRO 50, 625 lines
  ASSERT_EQ(stream.size(), kFrameBytes * kFrames);
  std::vector<std::string> units;
  for (int n = 0; n < kFrames; ++n) {
    CVrkDVCProHelper helper;
    std::string server(kFrameBytes, '\0');
    uint32_t size = 0;
    ASSERT_TRUE(helper.ExtractDIFSequences(reinterpret_cast<const uint8_t*>(stream.data()) + n * kFrameBytes,
                                           kFrameBytes, reinterpret_cast<uint8_t*>(server.data()), &size));
    ASSERT_GT(size, 0u);
    server.resize(size);
    // Not the standard layout: the reader's reordering is what the decode shows.
    EXPECT_NE(server, stream.substr(n * kFrameBytes, size));
    units.push_back(server);
  }
  ovxftp::ClipLayout layout;
  layout.videoStandard = 2;
  layout.videoFormat = 9;  // DVCPRO 50, one unit per frame
  layout.width = 720;
  layout.height = 576;
  const auto ranges = ovxftp::WriteClipBlocks(dir.FileString("blocks"), layout, units);
  ovxftp::ClipTable table;
  table.videoFormat = 1;   // SD PAL interlaced
  table.compression = 8;   // DVCPRO 50
  table.in = ranges.front().first;
  table.out = ranges.back().second;
  dir.WriteFile("side.xml", ovxftp::ClipTableText(table));
  auto sim = qvn::testpeers::PeerProcess::StartAnnouncing(
      {{QVN_OVXFTP_SIM, "--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
        "/Seq/000110A.CLP=" + dir.FileString("blocks"), "--put", "/Seq/000110A.XML=" + dir.FileString("side.xml"),
        "--seq", "5=" + std::to_string(table.in) + "," + std::to_string(table.out) + ",0,0,0"}});
  const std::string url = "ftp://ovx:ovx@127.0.0.1:" + std::to_string(sim.Port()) + "/Seq/000110A.CLP";

  SourceOwner source{new CBufferizedVideoDvDecoder("test")};
  ASSERT_TRUE(source->Open(url.c_str(), nullptr));
  EXPECT_EQ(source->Navigator().FileType(), MediaFile::kOvxFtp);
  EXPECT_EQ(source->GetVideoSystem(), 3);
  CTimeCode in, out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in.GetFieldCount(), table.in);
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
  auto check = [&](int n) {
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(n * 10 + k);
      const CTimeCode tc(in.GetFieldCount() + uint32_t(2 * n + k), VrkTbx::VS_PAL);
      CVideoTarget* t = source->LockVideoTarget(&tc, 0);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->timeCode, tc);
      // Bottom field first; the second field's last line is the decoder's kept line.
      const Quality q = Compare(t, ref, size_t(n), k == 0 ? 1 : 2, 2, k == 0 ? 288 : 287, 288);
      EXPECT_GE(q.luma, 40.0);
      EXPECT_GE(q.chroma, 40.0);
      source->UnlockVideoTarget();
    }
  };
  ASSERT_NO_FATAL_FAILURE(sourcetest::PlayForwardThenBackward(source, kFrames, check));
}

TEST_F(DvSource, SkipFieldOn720pGivesOneWholeTargetOfEachFramePair) {
  const Fixture& f = kFixtures[std::size(kFixtures) - 1];
  ASSERT_STREQ(f.name, "dvhd720.dv");
  const std::string path = Make(f);
  const Reference ref = Decode(path, f.width, f.height);
  SourceOwner source{new CBufferizedVideoDvDecoder("test")};
  ASSERT_TRUE(source->Open(path.c_str(), "-skipfield"));
  EXPECT_TRUE(source->SkipField());
  EXPECT_EQ(source->GetFieldsPerStep(), 1);
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(kFrames / 2, AVSource::Forward), 0);
  std::vector<uint32_t> counts;
  for (const CTimeCode& tc : source->BufferedTimeCodes()) counts.push_back(tc.GetFieldCount());
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 2}));
  for (uint32_t n : {0u, 2u}) {
    const CTimeCode tc(n, VrkTbx::VS_FIELD_PAL);
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr) << n;
    const Quality q = Compare(t, ref, n, 0, 1, f.height, f.height);
    EXPECT_GE(q.luma, 40.0) << n;
    source->UnlockVideoTarget();
  }
}

TEST_F(DvSource, EdgesAndUnservedFiles) {
  const std::string path = Make(kFixtures[0]);
  SourceOwner source{new CBufferizedVideoDvDecoder("test")};
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  CTimeCode first, last;
  ASSERT_EQ(source->Navigator().GotoFirstTc(&first), 0);
  ASSERT_EQ(source->Navigator().GotoLastTc(&last), 0);
  EXPECT_EQ(first.GetFieldCount(), 0u);
  EXPECT_EQ(last.GetFieldCount(), uint32_t(2 * (kFrames - 1)));  // the last frame, not the end
  EXPECT_EQ(source->Navigator().HasTwoFields(), 1);
  // A field that is not buffered is not answered with another one.
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
  const CTimeCode past(2 * kFrames + 2, VrkTbx::VS_PAL);
  EXPECT_EQ(source->LockVideoTarget(&past, 0), nullptr);
  source->Close();

  // A WAVE file and bytes nobody identifies open no DV source.
  const std::string wav = dir.FileString("tone.wav");
  ts::Ffmpeg("-f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s16le '" + wav + "'");
  for (const std::string& p : {wav, dir.WriteFile("noise.bin", std::string(5000, 'q')).string()}) {
    EXPECT_FALSE(source->Open(p.c_str(), nullptr)) << p;
    EXPECT_FALSE(source->IsOpen());
  }
}

// The reader options of one source reach only its own reader requests.
class FlagsNavigator : public CVideoDvNavigator {
 public:
  using CVideoDvNavigator::CVideoDvNavigator;
  uint32_t flags = 0;

 protected:
  std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo& info, int32_t kind) override {
    flags = info.flags;
    return CVideoDvNavigator::CreateReader(info, kind);
  }
};

class FlagsSource : public CBufferizedVideoDvDecoder {
 public:
  FlagsSource() : CBufferizedVideoDvDecoder("test", std::make_unique<FlagsNavigator>("test")) {}
  uint32_t Flags() { return static_cast<FlagsNavigator&>(Navigator()).flags; }
};

TEST_F(DvSource, ReaderRequestsCarryTheirOwnSourcesOptions) {
  namespace src = qvn::sources;
  const std::string path = Make(kFixtures[0]);
  struct Case {
    const char* options;
    bool superMotion, legacy, zeroBased;
  } cases[] = {
      {nullptr, true, false, false},
      {"-NoSM", false, false, false},
      {"-NoSM -SuperMotion", false, false, false},
      {"-ForceLegacy -0BasedTC", true, true, true},
      {"-nosm -forcelegacy", true, false, false},  // the words are case-sensitive
  };
  // Opened side by side, each in turn after the others.
  std::vector<std::unique_ptr<FlagsSource, void (*)(FlagsSource*)>> sources;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options ? c.options : "(none)");
    sources.emplace_back(new FlagsSource(), [](FlagsSource* s) { s->SelfDelete(); });
    ASSERT_TRUE(sources.back()->Open(path.c_str(), c.options));
    const uint32_t flags = sources.back()->Flags();
    EXPECT_EQ((flags & src::kReaderSuperMotion) != 0, c.superMotion);
    EXPECT_EQ((flags & src::kReaderForceLegacy) != 0, c.legacy);
    EXPECT_EQ((flags & src::kReaderZeroBasedTc) != 0, c.zeroBased);
  }
  // A plain source opened last still asks for super motion.
  EXPECT_NE(sources.front()->Flags() & src::kReaderSuperMotion, 0u);
}

// A reader whose one frame is SIZE bytes: too small a buffer gets 101 and
// the size needed.
class OneFrameReader : public CVrkDataReader {
 public:
  explicit OneFrameReader(uint32_t size) : CVrkDataReader(1, 0, "scripted"), m_size(size) {}
  bool IsOpen() override { return true; }
  int32_t GetInOut(uint32_t* in, uint32_t* out, int32_t* system) override {
    *in = 0;
    *out = 2;
    *system = VrkTbx::VS_PAL;
    return 0;
  }
  bool GetVideoInfo(VrkDataReader::VideoInfo*) override { return false; }
  int32_t GetNextData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    return Give(data, capacity, size, time);
  }
  int32_t GetPrevData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    return Give(data, capacity, size, time);
  }

 private:
  int32_t Give(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) {
    *size = m_size;
    *time = 0;
    if (capacity < m_size) return kVrkBufferTooSmall;
    std::memset(*data, 0x5A, m_size);
    return 0;
  }
  uint32_t m_size;
};

class ScriptedNavigator : public CVideoDvNavigator {
 public:
  ScriptedNavigator(int32_t kind, uint32_t frameSize) : CVideoDvNavigator("test"), m_kind(kind), m_frameSize(frameSize) {}

 protected:
  MediaFileType Identify(const std::string&, qvn::media::VideoDataType* kind) override {
    *kind = qvn::media::VideoDataTypeOf(m_kind);
    return MediaFile::kRawDv;
  }
  std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo&, int32_t) override {
    return std::make_shared<OneFrameReader>(m_frameSize);
  }

 private:
  int32_t m_kind;
  uint32_t m_frameSize;
};

TEST_F(DvSource, ReadBufferGrowsForwardOnly) {
  struct Case {
    int32_t kind;
    uint32_t frame;
    uint32_t start, forward;
    bool forwardTooSmall;
  } cases[] = {
      {10, 700000, 589824, 1179648, false},   // one doubling; the bytes then fail to decode
      {4, 5000000, 327680, 2621440, true},    // three doublings are not enough
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    ScriptedNavigator forward(c.kind, c.frame);
    ASSERT_EQ(forward.Open("clip.dv", 0), 1);
    EXPECT_EQ(forward.ReadBufferSize(), c.start);
    CTimeCode tc;
    int info = 0;
    const int r = forward.GetNextFrame(&tc, &info);
    EXPECT_NE(r, 0);
    if (c.forwardTooSmall) {
      EXPECT_EQ(r, kVrkBufferTooSmall);
    }
    EXPECT_EQ(forward.ReadBufferSize(), c.forward);

    ScriptedNavigator backward(c.kind, c.frame);
    ASSERT_EQ(backward.Open("clip.dv", 0), 1);
    EXPECT_EQ(backward.GetPrevFrame(&tc, &info), kVrkBufferTooSmall);
    EXPECT_EQ(backward.ReadBufferSize(), c.start);
  }
}

// The plug-in as a host loads it: by its exports only, kept loaded until
// the process ends. The program holds the gateway's message types: a plug-in
// that registered them a second time would abort the load.
TEST_F(DvSource, PluginDecodesThroughItsExports) {
  ASSERT_TRUE(Protocol::FrameType_IsValid(1));  // this process holds them too
  const std::string path = Make(kFixtures[2]);
  void* module = dlopen(QVN_VSRC_DV, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto version = reinterpret_cast<GetCodecVersionFn>(dlsym(module, kGetCodecVersionExport));
  auto create = reinterpret_cast<CreateVideoSourceFn>(dlsym(module, kCreateVideoSourceExport));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(version(), 0x05020787u);
  IVideoSource* source = create(nullptr, "exports");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  EXPECT_DOUBLE_EQ(source->GetDuration(), kFrames * 40.0);
  CTimeCode reached;
  EXPECT_EQ(source->GotoStart(&reached), 0);
  CVideoTarget* target = source->LockVideoTarget(&reached, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_NE(target->GetFrame()->buffer, nullptr);
  EXPECT_EQ(target->GetFrame()->width, 720);
  EXPECT_EQ(target->GetFrame()->height, 288);
  source->UnlockVideoTarget();
  source->SelfDelete();
}

// A P2 clip: its XML gives the range from its start timecode and duration,
// its DV essence (ffmpeg's OP-Atom) comes from the card's video folder.
TEST_F(DvSource, P2ClipXmlGivesItsRangeAndItsEssencesPictures) {
  const std::filesystem::path card = dir.File("CONTENTS");
  std::filesystem::create_directories(card / "CLIP");
  std::filesystem::create_directories(card / "VIDEO");
  const std::string essence = (card / "VIDEO" / "0001AB.MXF").string();
  ts::Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " + std::to_string(kFrames) +
             " -c:v dvvideo -pix_fmt yuv422p -f mxf_opatom '" + essence + "'");
  const Reference ref = Decode(essence, 720, 576);
  const std::string xml = (card / "CLIP" / "0001AB.XML").string();
  ts::WriteFile(xml, "<?xml version=\"1.0\"?><P2Main><ClipContent><ClipName>0001AB</ClipName><Duration>" +
                         std::to_string(kFrames) +
                         "</Duration><EssenceList><Video><Codec>DV50_422</Codec><FrameRate>50i</FrameRate>"
                         "<StartTimecode>10:00:00:00</StartTimecode><AspectRatio>4:3</AspectRatio></Video>"
                         "</EssenceList></ClipContent></P2Main>");
  SourceOwner source{new CBufferizedVideoDvDecoder("test")};
  ASSERT_TRUE(source->Open(xml.c_str(), "-skipfield"));
  EXPECT_EQ(source->Navigator().FileType(), MediaFile::kP2);
  EXPECT_FALSE(source->SkipField());  // a P2 clip delivers both fields
  EXPECT_EQ(source->Navigator().AspectCode(), 2);
  const CTimeCode start(10, 0, 0, 0, false, VrkTbx::VS_PAL);
  CTimeCode in, out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in, start);
  EXPECT_EQ(out.GetFieldCount(), start.GetFieldCount() + 2 * kFrames);
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  EXPECT_EQ(reached, start);
  ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
  for (int n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    const CTimeCode tc(start.GetFieldCount() + uint32_t(2 * n), VrkTbx::VS_PAL);
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, tc);
    const Quality q = Compare(t, ref, size_t(n), 1, 2, 288, 288);
    EXPECT_GE(q.luma, 40.0);
    source->UnlockVideoTarget();
  }
}

namespace ahead {

// What one navigator call answered: its code, the frame's timecode, its
// field order and the picture's bytes (hashed) when a frame was read.
struct Answer {
  int result;
  uint32_t field;
  int info;
  size_t picture;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << "{" << a.result << ", field " << a.field << ", info " << a.info << ", " << a.picture << "}";
}

using Op = sourcetest::NavOp;

Answer Run(CVideoDvNavigator& nav, Op op, uint32_t field) {
  CTimeCode tc;
  int info = -1;
  const int r = sourcetest::CallNavigator(nav, op, field, nav.GetVideoSystem(), tc, info);
  size_t picture = 0;
  const CYUVFrame* p = nav.m_frame.GetFrame();
  if (r == 0 && sourcetest::ReadsAFrame(op) && p->buffer != nullptr) {
    picture = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p->buffer), p->TotalSize()));
  }
  return {r, tc.IsValid() ? tc.GetFieldCount() : 0xFFFFFFFFu, info, picture};
}

}  // namespace ahead

// Decoding the next frame ahead must not change a single answer: the same
// pictures for the same calls, a seek or a step back dropping the frame read
// ahead, a damaged frame and the file's end reported on the call that
// reaches them; a close leaves no decoding thread behind.
TEST_F(DvSource, DecodeAheadGivesTheSameAnswers) {
  using ahead::Op;
  constexpr int kLong = 8;
  const std::string path = dir.FileString("ahead.dv");
  ts::Ffmpeg("-f lavfi -i testsrc2=size=1440x1080:rate=25 -frames:v " + std::to_string(kLong) +
             " -s 1440x1080 -r 25 -top 1 -c:v dvvideo -pix_fmt yuv422p -f dv '" + path + "'");
  // The fourth frame's header blocks wiped: the decoder refuses it.
  const size_t frameBytes = ts::ReadFile(path).size() / kLong;
  ts::WriteAt(path, 3 * frameBytes, std::string(480, '\xFF'));
  const std::pair<Op, uint32_t> script[] = {
      {Op::First, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0},
      {Op::Prev, 0},  {Op::Prev, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Goto, 4}, {Op::Next, 0}, {Op::Next, 0},
      {Op::Next, 0},  {Op::At, 10},  {Op::Next, 0}, {Op::Next, 0}, {Op::Prev, 0}, {Op::Next, 0}, {Op::Next, 0},
      {Op::Next, 0},  {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Prev, 0}, {Op::Last, 0}, {Op::Next, 0},
      {Op::Next, 0},  {Op::Prev, 0}, {Op::Prev, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0},
  };
  const int before = sourcetest::ThreadsNamed("dv ahead");
  std::vector<ahead::Answer> answers[2];
  bool wentAhead = false;
  for (int on = 0; on < 2; ++on) {
    CVideoDvNavigator nav("test");
    nav.SetDecodeAhead(on == 1);
    ASSERT_EQ(nav.Open(path.c_str(), 0), 1);
    for (const auto& [op, field] : script) {
      answers[on].push_back(ahead::Run(nav, op, field));
      wentAhead = wentAhead || nav.HasFrameAhead();
    }
    // Closed while streaming again.
    ASSERT_EQ(nav.GotoFirstTc(nullptr), 0);
    ASSERT_EQ(nav.GetNextFrame(nullptr, nullptr), 0);
    ASSERT_EQ(nav.GetNextFrame(nullptr, nullptr), 0);
    EXPECT_EQ(nav.HasFrameAhead(), on == 1);
    nav.Close();
    EXPECT_EQ(sourcetest::ThreadsNamed("dv ahead"), before);
  }
  EXPECT_TRUE(wentAhead);
  ASSERT_NO_FATAL_FAILURE(sourcetest::ExpectSameAnswers(answers[0], answers[1]));
  // The script reaches the damaged frame and the end.
  const auto failed = [&](bool end) {
    return std::count_if(answers[0].begin(), answers[0].end(),
                         [end](const ahead::Answer& a) { return end ? a.result > 0 : a.result < 0; });
  };
  EXPECT_GE(failed(false), 1);
  EXPECT_GE(failed(true), 1);
}

TEST_F(DvSource, RefreshLimitsReadsTheRangeOfAGrowingFileAgain) {
  const std::string path = Make(kFixtures[0]);
  const std::string bytes = ts::ReadFile(path);
  SourceOwner refreshing{new CBufferizedVideoDvDecoder("test")};
  SourceOwner plain{new CBufferizedVideoDvDecoder("test")};
  ASSERT_TRUE(refreshing->Open(path.c_str(), "-refresh_limits"));
  ASSERT_TRUE(plain->Open(path.c_str(), nullptr));
  EXPECT_TRUE(refreshing->RefreshLimits());
  auto fields = [](CBufferizedVideoDvDecoder* s) {
    CTimeCode in, out;
    EXPECT_EQ(s->GetTcIn(&in, &out, nullptr), 0);
    return out.GetFieldCount() - in.GetFieldCount();
  };
  EXPECT_EQ(fields(refreshing.s), uint32_t(2 * kFrames));
  // Both buffered up to the end of the file as it is.
  for (CBufferizedVideoDvDecoder* s : {refreshing.s, plain.s}) {
    CTimeCode reached;
    ASSERT_EQ(s->GotoStart(&reached), 0);
    ASSERT_EQ(s->Preload(kFrames + 1, AVSource::Forward), 0);
    ASSERT_TRUE(s->IsEndReached());
  }
  // Two more frames written.
  ts::WriteAt(path, bytes.size(), bytes.substr(0, 2 * (bytes.size() / kFrames)));
  EXPECT_EQ(fields(refreshing.s), uint32_t(2 * (kFrames + 2)));
  EXPECT_EQ(fields(plain.s), uint32_t(2 * kFrames));
  EXPECT_DOUBLE_EQ(refreshing->GetDuration(), (kFrames + 2) * 40.0);
  EXPECT_DOUBLE_EQ(plain->GetDuration(), kFrames * 40.0);
  // The frame past the old end: read once wanted from the grown file, not
  // from the source that keeps its length.
  const CTimeCode next(2 * kFrames, VrkTbx::VS_PAL);
  CVideoTarget* grown = refreshing->LockVideoTarget(&next, 5000);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown->timeCode, next);
  refreshing->UnlockVideoTarget();
  EXPECT_EQ(plain->LockVideoTarget(&next, 5000), nullptr);
}

}  // namespace
