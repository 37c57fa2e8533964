#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/framework/tests/SourceTestSupport.h"
#include "mediavocab/clipmeta/common/VideoType.h"
#include "mxfmeta/native/tests/NativeTestSupport.h"
#include "plugins/sources/vsrc_dnxhd/DNxHDSource.h"
#include "sim/ovxftp/OvxFtpClipMaker.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/SourcePictures.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "toolbox/timecode/VideoSystemTable.h"

using qvn::media::MediaFile;

namespace ts = qvn::testsupport;
using namespace qvn::testsupport::pictures;

namespace {

template <typename S>
struct Owner {
  S* s;
  ~Owner() { s->SelfDelete(); }
  S* operator->() const { return s; }
};

struct Fixture {
  const char* name;
  const char* args;
  int width, height, rate;
  bool interlaced;
  uint32_t compressionId;
};

const Fixture kFixtures[] = {
    {"i1242.mxf", "-vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf", 1920, 1080, 25, true,
     1242},
    {"p1237.mxf", "-c:v dnxhd -b:v 115M -pix_fmt yuv422p -f mxf", 1920, 1080, 25, false, 1237},
    {"p1251.mxf", "-c:v dnxhd -b:v 90M -pix_fmt yuv422p -f mxf", 1280, 720, 50, false, 1251},
};

constexpr int kFrames = 4;

class DNxHDSource : public ::testing::Test {
 protected:
  std::string Make(const Fixture& f) {
    const std::string path = dir.FileString(f.name);
    ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(f.width) + "x" + std::to_string(f.height) +
               ":rate=" + std::to_string(f.rate) + " -frames:v " + std::to_string(kFrames) + " " + f.args + " '" +
               path + "'");
    return path;
  }
  ts::TempDir dir;
};

TEST_F(DNxHDSource, DecodesFfmpegsMxfLikeFfmpeg) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = Make(f);
    const Reference ref = Decode(path, f.width, f.height);
    ASSERT_EQ(ref.Frames(), size_t(kFrames));
    Owner<CBufferizedVideoDNxHDDecoder> source{new CBufferizedVideoDNxHDDecoder("test")};
    ASSERT_TRUE(source->Open(path.c_str(), nullptr));
    EXPECT_EQ(source->Navigator().FileType(), MediaFile::kMxfOp1aDnxhd);
    EXPECT_EQ(source->Navigator().CompressionId(), f.compressionId);
    EXPECT_EQ(source->Navigator().HasTwoFields(), f.interlaced ? 1 : 0);
    EXPECT_EQ(source->Navigator().GetTargetsPerStep(), f.interlaced ? 2 : 1);
    const int perFrame = f.interlaced ? 2 : 1;
    CTimeCode in, out;
    ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
    // 25 frames a second count two fields a frame, 50 one.
    const int step = f.rate == 25 ? 2 : 1;
    EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(kFrames * step));
    CTimeCode reached;
    ASSERT_EQ(source->GotoStart(&reached), 0);
    ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
    for (int n = 0; n < kFrames; ++n) {
      for (int k = 0; k < perFrame; ++k) {
        SCOPED_TRACE(n * 10 + k);
        const CTimeCode tc(in.GetFieldCount() + uint32_t(n * step + k), in.GetVideoSystem());
        CVideoTarget* t = source->LockVideoTarget(&tc, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->timeCode, tc);
        // Top field first.
        const Quality q = f.interlaced ? Compare(t, ref, size_t(n), k, 2, f.height / 2, f.height / 2)
                                       : Compare(t, ref, size_t(n), 0, 1, f.height, f.height);
        EXPECT_GE(q.luma, 40.0);
        EXPECT_GE(q.chroma, 40.0);
        EXPECT_EQ(t->GetInfos()->matrixCoefficients, 1);
        source->UnlockVideoTarget();
      }
    }
    EXPECT_TRUE(source->IsEndReached());
  }
}

namespace edge {

using Bytes = std::vector<uint8_t>;

// Raw VC-3 frames of one compression ID from ffmpeg (constant frame size).
std::vector<Bytes> RawFrames(ts::TempDir& dir, const Fixture& f, int frames) {
  const std::string out = dir.FileString(std::string(f.name) + ".dnxhd");
  std::string args = f.args;
  args = args.substr(0, args.rfind(" -f mxf"));
  ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(f.width) + "x" + std::to_string(f.height) + ":rate=" +
             std::to_string(f.rate) + " -frames:v " + std::to_string(frames) + " " + args + " -f rawvideo '" + out +
             "'");
  const std::string all = ts::ReadFile(out);
  std::vector<Bytes> v;
  const size_t each = all.size() / size_t(frames);
  for (int i = 0; i < frames; ++i) v.emplace_back(all.begin() + long(i * each), all.begin() + long((i + 1) * each));
  return v;
}

// Units in order, each at its own time; PHASES pictures per frame period.
class ScriptedReader : public CVrkDataReader {
 public:
  ScriptedReader(std::vector<Bytes> units, std::vector<double> times, int phases, VrkTbx::VideoSystem system)
      : CVrkDataReader(2, 0, "scripted"), m_units(std::move(units)), m_times(std::move(times)), m_phases(phases),
        m_system(system) {}
  bool IsOpen() override { return true; }
  int32_t GetInOut(uint32_t* in, uint32_t* out, int32_t* system) override {
    *in = 0;
    *out = uint32_t(m_units.size()) * 2 / uint32_t(m_phases);
    *system = m_system;
    return 0;
  }
  int32_t GetPictureFormat(int32_t* phases, int32_t*, uint8_t*) override {
    if (phases != nullptr) *phases = m_phases;
    return 0;
  }
  int32_t GoToDataStart() override {
    m_pos = 0;
    return 0;
  }
  int32_t GoToFieldOffset(int32_t field, int32_t*) override {
    m_pos = size_t(field) * size_t(m_phases) / 2;
    return m_pos <= m_units.size() ? 0 : -1;
  }
  int32_t GetNextData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    if (m_pos >= m_units.size()) return 100;
    return Give(m_pos++, data, capacity, size, time);
  }
  int32_t GetPrevData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    if (m_pos == 0) return 100;
    return Give(--m_pos, data, capacity, size, time);
  }

 private:
  int32_t Give(size_t i, uint8_t** data, uint32_t capacity, uint32_t* size, double* time) {
    const Bytes& u = m_units[i];
    *size = uint32_t(u.size());
    *time = m_times[i];
    // Like the readers that tell the size they need instead of 101.
    if (u.size() <= capacity) std::memcpy(*data, u.data(), u.size());
    return 0;
  }
  std::vector<Bytes> m_units;
  std::vector<double> m_times;
  int m_phases;
  VrkTbx::VideoSystem m_system;
  size_t m_pos = 0;
};

class ScriptedNavigator : public CDNxHdNavigator {
 public:
  explicit ScriptedNavigator(std::shared_ptr<ScriptedReader> reader) : m_reader(std::move(reader)) {}

 protected:
  MediaFileType Identify(const std::string&, qvn::media::VideoDataType* kind) override {
    *kind = qvn::media::VideoDataType::kDnxhd;
    return MediaFile::kVrkDnxhd;
  }
  std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo&, int32_t kind) override {
    EXPECT_EQ(kind, 2);
    return m_reader;
  }

 private:
  std::shared_ptr<ScriptedReader> m_reader;
};

class ScriptedSource : public CBufferizedVideoDNxHDDecoder {
 public:
  explicit ScriptedSource(std::shared_ptr<ScriptedReader> reader)
      : CBufferizedVideoDNxHDDecoder("test", std::make_unique<ScriptedNavigator>(std::move(reader))) {}
};

std::vector<double> FieldTimes(size_t n, double perUnit) {
  std::vector<double> t;
  for (size_t i = 0; i < n; ++i) t.push_back(double(i) * perUnit);
  return t;
}

}  // namespace edge

TEST_F(DNxHDSource, UnitSizesAroundTheBuffer) {
  using namespace edge;
  std::vector<Bytes> frames = RawFrames(dir, kFixtures[0], 1);
  ASSERT_EQ(frames.size(), 1u);
  struct Case {
    size_t size;
    int forward, backward;
  } cases[] = {{CDNxHdNavigator::kDataBufferSize, 0, 0}, {CDNxHdNavigator::kDataBufferSize + 1, 2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes unit = frames[0];
    unit.resize(c.size, 0);  // the frame padded: it still decodes
    auto reader = std::make_shared<ScriptedReader>(std::vector<Bytes>{frames[0], unit, unit}, FieldTimes(3, 0.04), 1,
                                                   VrkTbx::VS_PAL);
    ScriptedNavigator nav(reader);
    ASSERT_EQ(nav.Open("clip", 0), 1);
    CTimeCode tc;
    int info = 0;
    EXPECT_EQ(nav.GetNextFrame(&tc, &info), c.forward);
    if (c.forward == 0) {
      EXPECT_TRUE(nav.FrameDecoded());
      EXPECT_EQ(tc.GetFieldCount(), 2u);
    }
    ASSERT_EQ(nav.GetNextFrame(&tc, &info), c.forward);
    EXPECT_EQ(nav.GetPrevFrame(&tc, &info), c.backward);
  }
}

// The two fields of an interlaced frame are decoded side by side: the picture
// must be the engine's whole-frame decode, byte for byte, and a frame whose
// second coding unit is cut must fail as the whole-frame decode does.
TEST_F(DNxHDSource, InterlacedFieldsDecodeAsTheWholeFrame) {
  using namespace edge;
  const std::vector<Bytes> frames = RawFrames(dir, kFixtures[0], 3);
  ASSERT_EQ(frames.size(), 3u);
  const Bytes cut(frames[1].begin(), frames[1].begin() + long(frames[1].size() * 3 / 4));
  const std::vector<Bytes> units = {frames[0], cut, frames[2], frames[1]};
  // Opening reads the first unit.
  std::vector<Bytes> read = units;
  read.insert(read.begin(), frames[0]);
  auto reader = std::make_shared<ScriptedReader>(read, FieldTimes(read.size(), 0.04), 1, VrkTbx::VS_PAL);
  ScriptedNavigator nav(reader);
  ASSERT_EQ(nav.Open("clip", 0), 1);
  DNxHDEngineHandle engine = DNxHDEngine_Create();
  ASSERT_NE(engine, nullptr);
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(nav.GetNextFrame(nullptr, nullptr), 0);
    const CYUVFrame* picture = nav.m_frame.GetFrame();
    ASSERT_NE(picture->buffer, nullptr);
    std::vector<uint8_t> whole(picture->TotalSize(), 0);
    const int r = DNxHDEngine_DecodeFrameSized(engine, units[i].data(), units[i].size(), whole.data(), whole.size(),
                                               fourcc::YY2F, 3);
    if (i == 1) {
      EXPECT_NE(r, kDNxHDOk);  // the cut frame
    }
    EXPECT_EQ(nav.FrameDecoded(), r == kDNxHDOk);
    if (r == kDNxHDOk) {
      EXPECT_EQ(std::memcmp(picture->buffer, whole.data(), whole.size()), 0);
    }
  }
  DNxHDEngine_Free(engine);
}

TEST_F(DNxHDSource, EachFrameIsCheckedAgainstThePicture) {
  using namespace edge;
  sourcetest::LogCapture log;
  const std::vector<Bytes> i1242 = RawFrames(dir, kFixtures[0], 1);
  const std::vector<Bytes> p1251 = RawFrames(dir, kFixtures[2], 1);
  Bytes broken = i1242[0];
  broken[0] ^= 0xFF;  // no VC-3 header prefix
  Bytes shortFrame(i1242[0].begin(), i1242[0].begin() + long(i1242[0].size() / 2));
  std::vector<Bytes> units = {i1242[0], p1251[0], broken, shortFrame};
  for (int i = 0; i < 6; ++i) units.push_back(broken);
  auto reader = std::make_shared<ScriptedReader>(units, FieldTimes(units.size(), 0.04), 1, VrkTbx::VS_PAL);
  ScriptedNavigator nav(reader);
  ASSERT_EQ(nav.Open("clip", 0), 1);
  const CYUVFrame* picture = nav.m_frame.GetFrame();
  EXPECT_EQ(picture->fourCC, fourcc::YY2F);
  EXPECT_EQ(picture->height, 1080);
  EXPECT_EQ(nav.HasTwoFields(), 1);
  ASSERT_EQ(reader->GoToDataStart(), 0);
  CTimeCode tc;
  int info = 0;
  ASSERT_EQ(nav.GetNextFrame(&tc, &info), 0);
  EXPECT_TRUE(nav.FrameDecoded());
  // Another compression ID and geometry: the picture follows it.
  ASSERT_EQ(nav.GetNextFrame(&tc, &info), 0);
  EXPECT_TRUE(nav.FrameDecoded());
  EXPECT_EQ(nav.CompressionId(), 1251u);
  EXPECT_EQ(picture->width, 1280);
  EXPECT_EQ(picture->height, 720);
  EXPECT_EQ(picture->fourCC, fourcc::YYUV);
  EXPECT_EQ(nav.HasTwoFields(), 0);
  // A frame that is no VC-3 frame, and one shorter than its header says: the
  // read goes on, the frame is marked undecoded.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(nav.GetNextFrame(&tc, &info), 0) << i;
    EXPECT_FALSE(nav.FrameDecoded()) << i;
  }
  EXPECT_EQ(nav.DecodeErrors(), 8);
  EXPECT_EQ(log.Count("ERROR"), CDNxHdNavigator::kLoggedErrors) << log.Text();
}

TEST_F(DNxHDSource, AnUndecodedFrameIsBufferedWithoutPicture) {
  using namespace edge;
  std::vector<Bytes> units = RawFrames(dir, kFixtures[0], 3);
  units[1][0] ^= 0xFF;
  auto reader = std::make_shared<ScriptedReader>(units, FieldTimes(units.size(), 0.04), 1, VrkTbx::VS_PAL);
  Owner<ScriptedSource> source{new ScriptedSource(reader)};
  ASSERT_TRUE(source->Open("clip", nullptr));
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(3, AVSource::Forward), 0);
  for (uint32_t field = 0; field < 6; ++field) {
    const CTimeCode tc(field, VrkTbx::VS_PAL);
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr) << field;
    EXPECT_EQ(t->GetFrame()->buffer == nullptr, field / 2 == 1) << field;
    source->UnlockVideoTarget();
  }
}

namespace ahead {

// What one navigator call answered: its code, the frame's timecode, whether
// it decoded, and the picture's bytes (hashed) when it did.
struct Answer {
  int result;
  uint32_t field;
  bool decoded;
  size_t picture;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << "{" << a.result << ", field " << a.field << ", " << (a.decoded ? "decoded" : "undecoded") << ", "
             << a.picture << "}";
}

// The first BYTES of the picture, all of it for 0.
size_t HashPicture(const CYUVFrame* p, size_t bytes = 0) {
  if (p == nullptr || p->buffer == nullptr) return 0;
  if (bytes == 0 || bytes > p->TotalSize()) bytes = p->TotalSize();
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p->buffer), bytes));
}

using Op = sourcetest::NavOp;

// With skip field only the first field's half of the picture is decoded.
Answer Run(CDNxHdNavigator& nav, Op op, uint32_t field, bool skipField) {
  CTimeCode tc;
  int info = 0;
  const int r = sourcetest::CallNavigator(nav, op, field, VrkTbx::VS_PAL, tc, info);
  const bool decoded = r == 0 && sourcetest::ReadsAFrame(op) && nav.FrameDecoded();
  const size_t bytes = skipField ? DNxHDEngine_OutputBytes(nav.CompressionId(), fourcc::YY2F, 1) : 0;
  return {r, tc.IsValid() ? tc.GetFieldCount() : 0xFFFFFFFFu, decoded,
          decoded ? HashPicture(nav.m_frame.GetFrame(), bytes) : 0};
}

}  // namespace ahead

// Decoding the next frame ahead must not change a single answer: the same
// pictures for the same calls, a seek or a step back dropping the frame read
// ahead, a bad frame and the media's end reported on the call that reaches
// them.
TEST_F(DNxHDSource, DecodeAheadGivesTheSameAnswers) {
  using namespace edge;
  using ahead::Op;
  const std::vector<Bytes> f = RawFrames(dir, kFixtures[0], 3);
  Bytes broken = f[1];
  broken[0] ^= 0xFF;
  const Bytes cut(f[2].begin(), f[2].begin() + long(f[2].size() * 3 / 4));
  const std::vector<Bytes> units = {f[0], f[1], f[2], broken, f[1], cut, f[0], f[2], f[1], f[0]};
  const std::pair<Op, uint32_t> script[] = {
      {Op::First, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Prev, 0},
      {Op::Prev, 0},  {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Goto, 4}, {Op::Next, 0}, {Op::Next, 0},
      {Op::Next, 0},  {Op::At, 14},  {Op::Next, 0}, {Op::Next, 0}, {Op::Prev, 0}, {Op::Next, 0}, {Op::Next, 0},
      {Op::Next, 0},  {Op::Next, 0}, {Op::Next, 0}, {Op::Prev, 0}, {Op::Last, 0}, {Op::Next, 0}, {Op::Next, 0},
      {Op::Prev, 0},  {Op::Prev, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0}, {Op::Next, 0},
  };
  // Whole frames, and the first field only ("-skipfield").
  for (const bool skipField : {false, true}) {
    SCOPED_TRACE(skipField ? "skip field" : "both fields");
    std::vector<ahead::Answer> answers[2];
    int errors[2] = {0, 0};
    bool wentAhead = false;
    for (int on = 0; on < 2; ++on) {
      auto reader = std::make_shared<ScriptedReader>(units, FieldTimes(units.size(), 0.04), 1, VrkTbx::VS_PAL);
      ScriptedNavigator nav(reader);
      nav.SetRequest(0, skipField);
      nav.SetDecodeAhead(on == 1);
      ASSERT_EQ(nav.Open("clip", 0), 1);
      for (const auto& [op, field] : script) {
        answers[on].push_back(ahead::Run(nav, op, field, skipField));
        wentAhead = wentAhead || nav.HasFrameAhead();
      }
      errors[on] = nav.DecodeErrors();
    }
    EXPECT_TRUE(wentAhead);
    ASSERT_NO_FATAL_FAILURE(sourcetest::ExpectSameAnswers(answers[0], answers[1]));
    EXPECT_EQ(errors[1], errors[0]);
    // The script reaches the bad frames, each more than once, and the end.
    EXPECT_GE(errors[0], 3);
    EXPECT_TRUE(
        std::any_of(answers[0].begin(), answers[0].end(), [](const ahead::Answer& a) { return a.result == 1; }));
  }
}

// A source closed while its navigator decodes ahead leaves none of its
// decoding threads behind, and opens again to the same pictures.
TEST_F(DNxHDSource, CloseEndsTheDecodeAhead) {
  const std::string path = Make(kFixtures[0]);
  const int before = sourcetest::ThreadsNamed("dnxhd");
  Owner<CBufferizedVideoDNxHDDecoder> source{new CBufferizedVideoDNxHDDecoder("test")};
  size_t first[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(source->Open(path.c_str(), nullptr));
    CTimeCode reached;
    ASSERT_EQ(source->GotoStart(&reached), 0);
    ASSERT_EQ(source->Preload(2, AVSource::Forward), 0);
    CVideoTarget* t = source->LockVideoTarget(&reached, 0);
    ASSERT_NE(t, nullptr);
    first[round] = ahead::HashPicture(t->GetFrame());
    source->UnlockVideoTarget();
    EXPECT_GT(sourcetest::ThreadsNamed("dnxhd ahead"), 0);
    source->Close();
    EXPECT_EQ(sourcetest::ThreadsNamed("dnxhd"), before);
  }
  EXPECT_NE(first[0], 0u);
  EXPECT_EQ(first[1], first[0]);
}

TEST_F(DNxHDSource, ThreePhasesStampEachPairAPhaseApart) {
  using namespace edge;
  const std::vector<Bytes> frames = RawFrames(dir, kFixtures[0], 3);
  // Each unit holds two consecutive phases of a field's three.
  const double field = 0.02;
  auto reader = std::make_shared<ScriptedReader>(frames, FieldTimes(3, field * 2.0 / 3.0), 3, VrkTbx::VS_PAL);
  Owner<ScriptedSource> source{new ScriptedSource(reader)};
  ASSERT_TRUE(source->Open("clip", "-skipfield"));
  EXPECT_FALSE(source->SkipField());  // cleared by the phases
  EXPECT_EQ(source->GetFramesPerStep(), 3);
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(1, AVSource::Forward), 0);
  std::vector<std::pair<uint32_t, int>> stamps;
  for (const CTimeCode& tc : source->BufferedTimeCodes()) stamps.emplace_back(tc.GetFieldCount(), tc.GetHundredths());
  const std::vector<std::pair<uint32_t, int>> want = {{0, 0}, {0, 33}, {0, 66}, {1, 0}, {1, 33}, {1, 66}};
  EXPECT_EQ(stamps, want);
}

// The maker's DNxHD file: each field of ffmpeg's frames stored behind a
// private data block by the archive writer, read through the reader that
// joins the fields again.
TEST_F(DNxHDSource, DecodesTheMakersMxfLikeFfmpeg) {
  using namespace edge;
  const Fixture& f = kFixtures[0];
  const std::vector<Bytes> frames = RawFrames(dir, f, kFrames);
  const std::string raw = dir.FileString(std::string(f.name) + ".dnxhd");
  const Reference ref = Decode(raw, f.width, f.height);
  ASSERT_EQ(ref.Frames(), size_t(kFrames));

  nativetest::TempDir root;
  VrkMXFInfo info;
  nativetest::FillInfo(info);
  info.m_nCompressionType = 5;
  info.m_nVideoStandard = 4;
  info.m_nProgressive = 0;
  info.m_nDnxHdKind = 1;
  const std::string path = root.File("dnx.mxf");
  VrkMXFWriter w;
  ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 3), 0u);
  ASSERT_EQ(w.SetInfo(info), 0u);
  ASSERT_EQ(w.SetFirstField(nativetest::kFirstField), 0u);
  const uint32_t audioFields = IsDoubleAudioVideoType(5) ? 2 : 1;
  const Bytes audio(nativetest::kAudioBytesPerField * audioFields, 0);
  uint32_t audioInfo[19 * 2] = {};
  for (uint32_t k = 0; k < audioFields; ++k) {
    for (int c = 0; c < 4; ++c) audioInfo[19 * k + c] = 1;
    audioInfo[19 * k + 16] = nativetest::kAudioBytesPerField;
    audioInfo[19 * k + 17] = 4;
  }
  for (const Bytes& frame : frames) {
    const size_t half = frame.size() / 2;
    for (int k = 0; k < 2; ++k) {
      Bytes field(frame.begin() + long(k * half), frame.begin() + long((k + 1) * half));
      Bytes stored(128, 0);
      const uint8_t head[8] = {0xFF, 0xFE, 0xFD, 0xFC, 0, 0, 0, 1};
      std::memcpy(stored.data(), head, 8);
      stored.insert(stored.end(), field.begin(), field.end());
      const uint32_t videoInfo[6] = {5, uint32_t(stored.size()), 1920, 540, 0, 0};
      ASSERT_EQ(w.AddPicture(1, videoInfo, stored.data(), stored.size(), audioFields, audioInfo, audio.data(), audio.size(), 0,
                             nullptr, nullptr, 0),
                0u);
    }
  }
  ASSERT_EQ(w.Close(), 0u);

  Owner<CBufferizedVideoDNxHDDecoder> source{new CBufferizedVideoDNxHDDecoder("test")};
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  EXPECT_EQ(source->Navigator().FileType(), MediaFile::kVrkDnxhd);
  EXPECT_EQ(source->Navigator().CompressionId(), f.compressionId);
  CTimeCode in, out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
  for (int n = 0; n < kFrames; ++n) {
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(n * 10 + k);
      const CTimeCode tc(in.GetFieldCount() + uint32_t(2 * n + k), in.GetVideoSystem());
      CVideoTarget* t = source->LockVideoTarget(&tc, 0);
      ASSERT_NE(t, nullptr);
      const Quality q = Compare(t, ref, size_t(n), k, 2, f.height / 2, f.height / 2);
      EXPECT_GE(q.luma, 40.0);
      EXPECT_GE(q.chroma, 40.0);
      source->UnlockVideoTarget();
    }
  }
}

// A server clip over FTP: the server stores each field of ffmpeg's frames
// as a unit of its own; the source reads them joined through the FTP clip
// reader, forward and backward.
TEST_F(DNxHDSource, DecodesAServerClipOverFtpLikeFfmpeg) {
  using namespace edge;
  const Fixture& f = kFixtures[0];
  const std::vector<Bytes> frames = RawFrames(dir, f, kFrames);
  const Reference ref = Decode(dir.FileString(std::string(f.name) + ".dnxhd"), f.width, f.height);
  ASSERT_EQ(ref.Frames(), size_t(kFrames));
  std::vector<std::string> units;
  for (const Bytes& frame : frames) {
    const size_t half = frame.size() / 2;
    units.emplace_back(frame.begin(), frame.begin() + long(half));
    units.emplace_back(frame.begin() + long(half), frame.end());
  }
  ovxftp::ClipLayout layout;  // DNxHD field units of 1920x540 in 2 MB blocks
  const auto ranges = ovxftp::WriteClipBlocks(dir.FileString("blocks"), layout, units);
  ovxftp::ClipTable table;  // HD 1080i PAL, DNxHD
  table.in = ranges.front().first;
  table.out = ranges.back().second;
  dir.WriteFile("side.xml", ovxftp::ClipTableText(table));
  const std::string limits = "5=" + std::to_string(table.in) + "," + std::to_string(table.out) + ",0,0,0";
  auto sim = qvn::testpeers::PeerProcess::StartAnnouncing(
      {{QVN_OVXFTP_SIM, "--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
        "/Seq/000110A.CLP=" + dir.FileString("blocks"), "--put", "/Seq/000110A.XML=" + dir.FileString("side.xml"),
        "--seq", limits}});
  const std::string url = "ftp://ovx:ovx@127.0.0.1:" + std::to_string(sim.Port()) + "/Seq/000110A.CLP";

  Owner<CBufferizedVideoDNxHDDecoder> source{new CBufferizedVideoDNxHDDecoder("test")};
  ASSERT_TRUE(source->Open(url.c_str(), nullptr));
  EXPECT_EQ(source->Navigator().FileType(), MediaFile::kOvxFtp);
  EXPECT_EQ(source->Navigator().CompressionId(), f.compressionId);
  EXPECT_EQ(source->Navigator().HasTwoFields(), 1);
  CTimeCode in, out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in.GetFieldCount(), table.in);
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
  auto check = [&](int n) {
    ExpectFrameFields(source, in, ref, n, 0, int(f.height / 2));
  };
  // Backward from the last frame: the later field is read first, the frame still whole.
  ASSERT_NO_FATAL_FAILURE(sourcetest::PlayForwardThenBackward(source, kFrames, check));
}

TEST_F(DNxHDSource, SkipFieldOnInterlacedDecodesTheFirstFieldOnly) {
  const Fixture& f = kFixtures[0];
  const std::string path = Make(f);
  const Reference ref = Decode(path, f.width, f.height);
  Owner<CBufferizedVideoDNxHDDecoder> source{new CBufferizedVideoDNxHDDecoder("test")};
  ASSERT_TRUE(source->Open(path.c_str(), "-skipfield"));
  EXPECT_TRUE(source->SkipField());
  EXPECT_EQ(source->GetFieldsPerStep(), 1);
  EXPECT_EQ(source->Navigator().HasTwoFields(), 0);
  EXPECT_EQ(source->Navigator().GetTargetsPerStep(), 1);
  // An odd field lands on the field before it.
  CTimeCode reached;
  ASSERT_EQ(source->Navigator().Goto(CTimeCode(5, VrkTbx::VS_PAL), &reached), 0);
  EXPECT_EQ(reached.GetFieldCount(), 4u);
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
  for (int n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    const CTimeCode tc(uint32_t(2 * n), VrkTbx::VS_PAL);
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, tc);
    const Quality q = Compare(t, ref, size_t(n), 0, 2, f.height / 2, f.height / 2);
    EXPECT_GE(q.luma, 40.0);
    EXPECT_GE(q.chroma, 40.0);
    source->UnlockVideoTarget();
  }
}

// The plug-in as a host loads it, kept loaded until the process ends.
TEST_F(DNxHDSource, PluginDecodesThroughItsExports) {
  const std::string path = Make(kFixtures[2]);
  void* module = dlopen(QVN_VSRC_DNXHD, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto version = reinterpret_cast<GetCodecVersionFn>(dlsym(module, kGetCodecVersionExport));
  auto create = reinterpret_cast<CreateVideoSourceFn>(dlsym(module, kCreateVideoSourceExport));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(version(), 0x05020787u);
  IVideoSource* source = create(nullptr, "exports");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->m_text, "exports");
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  CTimeCode reached;
  EXPECT_EQ(source->GotoStart(&reached), 0);
  CVideoTarget* target = source->LockVideoTarget(&reached, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_NE(target->GetFrame()->buffer, nullptr);
  EXPECT_EQ(target->GetFrame()->width, 1280);
  EXPECT_EQ(target->GetFrame()->height, 720);
  source->UnlockVideoTarget();
  source->SelfDelete();
}

TEST_F(DNxHDSource, AReopenedSourceReadsItsOwnMediasLimits) {
  const std::string four = Make(kFixtures[2]);
  const std::string twoPath = dir.FileString("two.mxf");
  ts::Ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v 2 " + std::string(kFixtures[2].args) + " '" +
             twoPath + "'");
  Owner<CBufferizedVideoDNxHDDecoder> source{new CBufferizedVideoDNxHDDecoder("test")};
  for (const auto& [path, frames] : {std::pair{four, kFrames}, std::pair{twoPath, 2}}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(source->Open(path.c_str(), nullptr));
    CTimeCode in, out;
    ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
    EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(frames));
    source->Close();
  }
}

}  // namespace
