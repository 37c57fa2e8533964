/*
 * Checks the ProRes source in two ways, against ffmpeg and against units scripted in memory. For
 * the first, ffmpeg writes short clips, and the pictures the source locks are compared with
 * ffmpeg's own decode of the same file. For the second, a raw stream is cut into frames that reach
 * the source through a reader and a navigator of the test's own, so that unit times, phases and
 * sizes can be set at will. Playing takes the same order throughout: Open, GotoStart, Preload if
 * wanted, then a lock and an unlock for each target.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/vsrc_prores/ProResSource.h"
#include "testsupport/SourcePictures.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

using qvn::media::MediaFile;

namespace ts = qvn::testsupport;
using namespace qvn::testsupport::pictures;

namespace {

// Releases the source through SelfDelete when the scope ends. A failed ASSERT returns from the
// test at once, so a call at the end of the test would be skipped.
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
};

// The three differ in what the timecode arithmetic depends on: progressive at 25 frames,
// interlaced at 25, and progressive at 50. Other tests pick entries by index (1 is the interlaced
// one, 2 the 1280 x 720 one), so the order matters.
const Fixture kFixtures[] = {
    {"p.mov", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", 1920, 1080, 25, false},
    {"i.mov", "-vf setfield=tff -flags +ildct -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", 1920, 1080, 25, true},
    {"p720.mov", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", 1280, 720, 50, false},
};

constexpr int kFrames = 4;

class ProResSource : public ::testing::Test {
 protected:
  // Writes the clip under the fixture's own name, so several fixtures can share one directory. The
  // arguments of the fixture come after the input and so apply to the output.
  std::string Make(const Fixture& f, int frames = kFrames) {
    const std::string path = dir.FileString(f.name);
    ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(f.width) + "x" + std::to_string(f.height) +
               ":rate=" + std::to_string(f.rate) + " -frames:v " + std::to_string(frames) + " " + f.args + " '" +
               path + "'");
    return path;
  }
  ts::TempDir dir;
};

TEST_F(ProResSource, DecodesFfmpegsQuickTimeLikeFfmpeg) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const std::string path = Make(f);
    const Reference ref = Decode(path, f.width, f.height);
    ASSERT_EQ(ref.Frames(), size_t(kFrames));
    Owner<CBufferizedVideoProResDecoder> source{new CBufferizedVideoProResDecoder("test")};
    ASSERT_TRUE(source->Open(path.c_str(), nullptr));
    EXPECT_EQ(source->Navigator().FileType(), MediaFile::kQtProRes);
    EXPECT_EQ(source->Navigator().HasTwoFields(), f.interlaced ? 1 : 0);
    // An interlaced frame arrives as two targets of half the height, a progressive one as a single
    // target of full height.
    const int perFrame = f.interlaced ? 2 : 1;
    // Timecodes count PAL fields, 50 a second, so a frame at 25 a second covers two counts and one
    // at 50 covers one. Four frames therefore span 8 or 4 counts.
    const int step = f.rate == 25 ? 2 : 1;
    CTimeCode in, out;
    ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
    EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(kFrames * step));
    CTimeCode reached;
    ASSERT_EQ(source->GotoStart(&reached), 0);
    ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
    for (int n = 0; n < kFrames; ++n) {
      for (int k = 0; k < perFrame; ++k) {
        SCOPED_TRACE(n * 10 + k);
        // For frame 3 of the interlaced clip, whose step is 2, the two pictures are at in + 6 and
        // in + 7; for the clip at 50 frames a second, frame 3 is at in + 3.
        const CTimeCode tc(in.GetFieldCount() + uint32_t(n * step + k), in.GetVideoSystem());
        CVideoTarget* t = source->LockVideoTarget(&tc, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->timeCode, tc);
        const Quality q = f.interlaced ? Compare(t, ref, size_t(n), k, 2, f.height / 2, f.height / 2)
                                       : Compare(t, ref, size_t(n), 0, 1, f.height, f.height);
        // A lower bound and not equality, because the two decoders need not agree to the last bit.
        EXPECT_GE(q.luma, 40.0);
        EXPECT_GE(q.chroma, 40.0);
        source->UnlockVideoTarget();
      }
    }
  }
}

using Bytes = std::vector<uint8_t>;

// Units in order, each at its own time; PHASES pictures per frame period.
class ScriptedReader : public CVrkDataReader {
 public:
  ScriptedReader(std::vector<Bytes> units, double perUnit, int phases)
      : CVrkDataReader(2, 0, "scripted"), m_units(std::move(units)), m_perUnit(perUnit), m_phases(phases) {}
  bool IsOpen() override { return true; }
  // Two fields are declared for each unit whatever the phases are, so four units give an end of 8.
  int32_t GetInOut(uint32_t* in, uint32_t* out, int32_t* system) override {
    *in = 0;
    *out = uint32_t(m_units.size()) * 2;
    *system = VrkTbx::VS_PAL;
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
  // Each seek goes back to the first unit, whatever field is asked for, so only playing from the
  // start gives meaningful positions.
  int32_t GoToFieldOffset(int32_t, int32_t*) override { return GoToDataStart(); }
  int32_t GetNextData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    // The nonzero result marks the end of the units; the position stays there until a seek resets
    // it.
    if (m_pos >= m_units.size()) return 100;
    const size_t i = m_pos++;
    *size = uint32_t(m_units[i].size());
    *time = double(i) * m_perUnit;
    // A unit larger than the buffer is not copied, yet its full size has been reported and it
    // counts as read. The caller can learn of the overflow only from the size.
    if (m_units[i].size() <= capacity) std::memcpy(*data, m_units[i].data(), m_units[i].size());
    return 0;
  }

 private:
  std::vector<Bytes> m_units;
  double m_perUnit;
  int m_phases;
  size_t m_pos = 0;
};

// Replaces the two steps that would touch a file, identification and making the reader, so the
// tests can open a name such as "clip" that exists nowhere.
class ScriptedNavigator : public CProResNavigator {
 public:
  explicit ScriptedNavigator(std::shared_ptr<ScriptedReader> reader) : m_reader(std::move(reader)) {}

 protected:
  MediaFileType Identify(const std::string&, qvn::media::VideoDataType* kind) override {
    *kind = qvn::media::VideoDataType::kProRes;
    return MediaFile::kVrkProRes;
  }
  std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo&, int32_t kind) override {
    EXPECT_EQ(kind, 2);
    // The same reader is returned for each Open, and its position is kept from one to the next.
    return m_reader;
  }

 private:
  std::shared_ptr<ScriptedReader> m_reader;
};

class ScriptedSource : public CBufferizedVideoProResDecoder {
 public:
  explicit ScriptedSource(std::shared_ptr<ScriptedReader> reader)
      : CBufferizedVideoProResDecoder("test", std::make_unique<ScriptedNavigator>(std::move(reader))) {}
};

// ffmpeg's interlaced ProRes frames: each begins with its size word.
std::vector<Bytes> RawFrames(ts::TempDir& dir, int frames) {
  const std::string out = dir.FileString("raw.prores");
  ts::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(frames) + " " +
             kFixtures[1].args + " -f rawvideo '" + out + "'");
  const std::string all = ts::ReadFile(out);
  std::vector<Bytes> v;
  for (size_t at = 0; at + 4 <= all.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(all.data() + at);
    // The size is stored high byte first and counts its own four bytes, so it is both the length
    // to copy and the distance to the next frame.
    const size_t size = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
    // A size of zero would keep the loop on the same spot for ever, and one that runs past the end
    // would read outside the string.
    if (size == 0 || at + size > all.size()) break;
    v.emplace_back(p, p + size);
    at += size;
  }
  return v;
}

TEST_F(ProResSource, AFrameAboveTheBufferEndsTheRead) {
  std::vector<Bytes> frames = RawFrames(dir, 2);
  ASSERT_EQ(frames.size(), 2u);
  // One byte more than the navigator's buffer holds; the added bytes are zero and only the length
  // matters.
  frames[1].resize(CProResNavigator::kDataBufferSize + 1, 0);
  ScriptedNavigator nav(std::make_shared<ScriptedReader>(frames, 0.04, 1));
  ASSERT_EQ(nav.Open("clip", 0), 1);
  CTimeCode tc;
  int info = 0;
  // Open has already taken the first unit, so this first call meets the enlarged one.
  EXPECT_EQ(nav.GetNextFrame(&tc, &info), 2);
}

TEST_F(ProResSource, ThreePhasesStampEachPairAPhaseApart) {
  const std::vector<Bytes> frames = RawFrames(dir, 4);
  ASSERT_EQ(frames.size(), 4u);
  // The first unit is read by Open; the reader then starts again.
  Owner<ScriptedSource> source{new ScriptedSource(std::make_shared<ScriptedReader>(frames, 0.02 * 2.0 / 3.0, 3))};
  ASSERT_TRUE(source->Open("clip", nullptr));
  EXPECT_EQ(source->GetFramesPerStep(), 3);
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  // One step is three units of two pictures each, which gives the six stamps checked below.
  ASSERT_EQ(source->Preload(1, AVSource::Forward), 0);
  std::vector<std::pair<uint32_t, int>> stamps;
  for (const CTimeCode& tc : source->BufferedTimeCodes()) stamps.emplace_back(tc.GetFieldCount(), tc.GetHundredths());
  ASSERT_GE(stamps.size(), 6u);
  // The source may buffer more than was asked for, so only the first six stamps are compared.
  stamps.resize(6);
  const std::vector<std::pair<uint32_t, int>> want = {{0, 0}, {0, 33}, {0, 66}, {1, 0}, {1, 33}, {1, 66}};
  EXPECT_EQ(stamps, want);
  // A timecode between two buffered phases finds the earlier one.
  CTimeCode between(0, VrkTbx::VS_PAL);
  between.EnableHundredths(true);
  between.SetHundredths(50);
  // 50 hundredths lie between the stamps 33 at index 1 and 66 at index 2, so index 1 is expected.
  EXPECT_EQ(source->GetBufferIndex(&between, true), 1);
}

TEST_F(ProResSource, SkipFieldOptionIsACaseSensitiveSubstring) {
  const std::string path = Make(kFixtures[1], 2);
  struct Case {
    const char* options;
    // The first text contains "skipfield" inside a longer word and counts; the second differs in
    // its capitals and does not; null stands for no options at all.
    bool skip;
  } cases[] = {{"-x-skipfieldy", true}, {"-SkipField", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options ? c.options : "(none)");
    Owner<CBufferizedVideoProResDecoder> source{new CBufferizedVideoProResDecoder("test")};
    ASSERT_TRUE(source->Open(path.c_str(), c.options));
    EXPECT_EQ(source->SkipField(), c.skip);
    // The file is interlaced in each case, so a count of 0 here comes from the option alone.
    EXPECT_EQ(source->Navigator().HasTwoFields(), c.skip ? 0 : 1);
    EXPECT_EQ(source->GetFieldsPerStep(), c.skip ? 1 : 2);
  }
}

TEST_F(ProResSource, PluginDecodesThroughItsExports) {
  const std::string path = Make(kFixtures[2], 2);
  // RTLD_NOW resolves every symbol at loading, so a plug-in with a missing one fails here with a
  // message from dlerror and not later in a call.
  void* module = dlopen(QVN_VSRC_PRORES, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateVideoSourceFn>(dlsym(module, kCreateVideoSourceExport));
  ASSERT_NE(create, nullptr);
  IVideoSource* source = create(nullptr, "exports");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  CTimeCode reached;
  EXPECT_EQ(source->GotoStart(&reached), 0);
  CVideoTarget* target = source->LockVideoTarget(&reached, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_NE(target->GetFrame()->buffer, nullptr);
  EXPECT_EQ(target->GetFrame()->width, 1280);
  source->UnlockVideoTarget();
  // The object was made inside the plug-in, so it is released by its own method and not by a
  // delete in the test.
  source->SelfDelete();
}

}  // namespace
