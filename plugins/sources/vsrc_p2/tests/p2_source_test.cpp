/*
 * Tests the P2 source with real files and with scripted data. The first two tests let ffmpeg write
 * raw DV or a small P2 card, open it, and compare the delivered fields with ffmpeg's own decode
 * through ExpectFieldsLikeFfmpeg. The last one replaces file detection and reader by in-memory
 * units, to reach broken and oversized frames that a regular file would not contain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugins/sources/vsrc_p2/P2Source.h"
#include "testsupport/SourcePictures.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

using qvn::media::MediaFile;

namespace ts = qvn::testsupport;
using namespace qvn::testsupport::pictures;

namespace {

// Releases the source through SelfDelete at the end of the scope, also when an ASSERT leaves the
// test early. The fixture's members outlive it, so the source is gone before the directory with
// its files.
struct Owner {
  CBufferizedVideoP2Decoder* s;
  ~Owner() { s->SelfDelete(); }
  CBufferizedVideoP2Decoder* operator->() const { return s; }
};

// Sets the length of the generated clips, the preload count and the expected ranges together: 4
// frames are 8 fields.
constexpr int kFrames = 4;

class P2Source : public ::testing::Test {
 protected:
  ts::ScopedRoot root;  // the decoders read the registry: never the real one
  ts::TempDir dir;
};

// Every field of the source against ffmpeg's decode: the decoder's picture is
// ffmpeg's moved up one line, so its first field is ffmpeg's bottom field.
void ExpectFieldsLikeFfmpeg(CBufferizedVideoP2Decoder* source, const Reference& ref, uint32_t start,
                            VrkTbx::VideoSystem vs) {
  CTimeCode reached;
  // A failing ASSERT leaves only this helper; the calling test goes on after it.
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
  const int lines = ref.height / 2;
  for (int n = 0; n < kFrames; ++n) {
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(n * 10 + k);
      // Fields are numbered through the clip, two to a frame: the second field of frame 1 is start
      // + 3.
      const CTimeCode tc(start + uint32_t(2 * n + k), vs);
      CVideoTarget* t = source->LockVideoTarget(&tc, 0);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->timeCode, tc);
      const Quality q = Compare(t, ref, size_t(n), k == 0 ? 1 : 2, 2, k == 0 ? lines : lines - 1, lines);
      EXPECT_GE(q.luma, 40.0);
      source->UnlockVideoTarget();
    }
  }
}

TEST_F(P2Source, RawDvOfBothSystemsAndNoHighDefinition) {
  // The system is compared only as PAL or not PAL, and only for the rows that open.
  struct Case {
    const char* name;
    const char* args;
    int width, height;
    bool opens;
    VrkTbx::VideoSystem system;
  } cases[] = {
      {"pal.dv", "-s 720x576 -r 25 -pix_fmt yuv420p", 720, 576, true, VrkTbx::VS_PAL},
      {"ntsc.dv", "-s 720x480 -r 30000/1001 -pix_fmt yuv411p", 720, 480, true, VrkTbx::VS_NTSC_DROP},
      {"hd1080.dv", "-s 1440x1080 -r 25 -pix_fmt yuv422p", 1440, 1080, false, VrkTbx::VS_PAL},
      {"hd720.dv", "-s 960x720 -r 50 -pix_fmt yuv422p", 960, 720, false, VrkTbx::VS_FIELD_PAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.FileString(c.name);
    ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
               " -frames:v " + std::to_string(kFrames) + " " + c.args + " -c:v dvvideo -f dv '" + path + "'");
    Owner source{new CBufferizedVideoP2Decoder("test")};
    ASSERT_EQ(source->Open(path.c_str(), nullptr), c.opens);
    // A refused file has no range and no picture to check; Owner still releases the source at the
    // end of this pass.
    if (!c.opens) continue;
    EXPECT_EQ(source->Navigator().m_frame.GetFrame()->height, c.height);
    CTimeCode in, out;
    ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
    // The lookups below use the system the source itself reports, so their timecodes match
    // whichever NTSC variant it chose.
    const VrkTbx::VideoSystem vs = in.GetVideoSystem();
    EXPECT_EQ(vs == VrkTbx::VS_PAL, c.system == VrkTbx::VS_PAL);
    EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
    ExpectFieldsLikeFfmpeg(source.s, Decode(path, c.width, c.height), in.GetFieldCount(), vs);
  }
}

// The essence gets no start timecode when it is made, so a start of 01:02:03:04 can only come from
// the XML. The XML names no file path either; the two files share the name 0001AB in sibling
// folders.
TEST_F(P2Source, ClipXmlGivesTheRangeWithoutAskingTheReader) {
  const std::filesystem::path card = dir.File("CONTENTS");
  std::filesystem::create_directories(card / "CLIP");
  std::filesystem::create_directories(card / "VIDEO");
  const std::string essence = (card / "VIDEO" / "0001AB.MXF").string();
  ts::Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " + std::to_string(kFrames) +
             " -c:v dvvideo -pix_fmt yuv422p -f mxf_opatom '" + essence + "'");
  const std::string xml = (card / "CLIP" / "0001AB.XML").string();
  ts::WriteFile(xml, "<?xml version=\"1.0\"?><P2Main><ClipContent><ClipName>0001AB</ClipName><Duration>" +
                         std::to_string(kFrames) +
                         "</Duration><EssenceList><Video><Codec>DV50_422</Codec><FrameRate>50i</FrameRate>"
                         "<StartTimecode>01:02:03:04</StartTimecode><AspectRatio>16:9</AspectRatio></Video>"
                         "</EssenceList></ClipContent></P2Main>");
  Owner source{new CBufferizedVideoP2Decoder("test")};
  ASSERT_TRUE(source->Open(xml.c_str(), nullptr));
  EXPECT_EQ(source->Navigator().AspectCode(), 3);
  const CTimeCode start(1, 2, 3, 4, false, VrkTbx::VS_PAL);
  CTimeCode in, out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in, start);
  // The XML gives the duration as 4 frames, while the range is held in fields, so the end must lie
  // 8 above the start.
  EXPECT_EQ(out.GetFieldCount(), start.GetFieldCount() + 2 * kFrames);
  ExpectFieldsLikeFfmpeg(source.s, Decode(essence, 720, 576), start.GetFieldCount(), VrkTbx::VS_PAL);
}

using Bytes = std::vector<uint8_t>;

// Serves units from memory, one to a PAL frame, so that unit i covers fields 2i and 2i + 1.
class ScriptedReader : public CVrkDataReader {
 public:
  explicit ScriptedReader(std::vector<Bytes> units) : CVrkDataReader(1, 0, "scripted"), m_units(std::move(units)) {}
  bool IsOpen() override { return true; }
  int32_t GetInOut(uint32_t* in, uint32_t* out, int32_t* system) override {
    *in = 0;
    *out = uint32_t(2 * m_units.size());
    *system = VrkTbx::VS_PAL;
    return 0;
  }
  int32_t GoToDataStart() override {
    m_pos = 0;
    return 0;
  }
  // Both fields of a frame lead to the same unit: fields 6 and 7 give unit 3.
  int32_t GoToFieldOffset(int32_t field, int32_t*) override {
    m_pos = size_t(field / 2);
    return 0;
  }
  int32_t GetNextData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    // Any result other than 0 ends the read for the navigator.
    if (m_pos >= m_units.size()) return 100;
    const size_t i = m_pos++;
    *size = uint32_t(m_units[i].size());
    *time = double(i) * 0.04;
    // An oversized unit is reported with its full size and success but not copied, which leaves
    // the refusal to the navigator's own size check.
    if (m_units[i].size() <= capacity) std::memcpy(*data, m_units[i].data(), m_units[i].size());
    return 0;
  }

 private:
  std::vector<Bytes> m_units;
  size_t m_pos = 0;
};

// Replaces the two virtual steps of Open that touch the file, so the rest of Open runs as usual
// and the path need not exist.
class ScriptedNavigator : public CVideoP2Navigator {
 public:
  explicit ScriptedNavigator(std::vector<Bytes> units) : CVideoP2Navigator("test"), m_units(std::move(units)) {}

 protected:
  // Raw DV takes the branch that asks the reader for the range, and DVCPRO50 passes the
  // high-definition check.
  MediaFileType Identify(const std::string&, qvn::media::VideoDataType* kind) override {
    *kind = qvn::media::VideoDataType::kDvcPro50;
    return MediaFile::kRawDv;
  }
  std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo&) override {
    // The reader gets a copy of the units, so opening again starts from the full script.
    return std::make_shared<ScriptedReader>(m_units);
  }

 private:
  std::vector<Bytes> m_units;
};

class ScriptedSource : public CBufferizedVideoP2Decoder {
 public:
  explicit ScriptedSource(std::vector<Bytes> units)
      : CBufferizedVideoP2Decoder("test", std::make_unique<ScriptedNavigator>(std::move(units))) {}
};

TEST_F(P2Source, UndecodableAndOversizedFrames) {
  const std::string path = dir.FileString("dv50.dv");
  ts::Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv422p -f dv '" + path + "'");
  const std::string all = ts::ReadFile(path);
  // DV frames of one format have a constant size, so a third of the file is exactly one frame.
  const size_t frame = all.size() / 3;
  std::vector<Bytes> units;
  for (size_t i = 0; i < 3; ++i) units.emplace_back(all.begin() + long(i * frame), all.begin() + long((i + 1) * frame));
  std::fill(units[1].begin(), units[1].end(), 0x5A);  // no DV frame
  units.emplace_back(CVideoP2Navigator::kDataBufferSize + 1, 0);

  Owner source{new ScriptedSource(units)};
  ASSERT_TRUE(source->Open("clip.dv", nullptr));
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  // Three frames stop short of the fourth unit, the oversized one.
  ASSERT_EQ(source->Preload(3, AVSource::Forward), 0);
  // The frame that does not decode is buffered without picture.
  for (uint32_t field = 0; field < 6; ++field) {
    const CTimeCode tc(field, VrkTbx::VS_PAL);
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr) << field;
    // Fields 2 and 3 come from unit 1, the overwritten one; only they may lack a buffer.
    EXPECT_EQ(t->GetFrame()->buffer == nullptr, field / 2 == 1) << field;
    source->UnlockVideoTarget();
  }
  // A frame larger than the buffer is a failed read.
  ScriptedNavigator nav(units);
  ASSERT_EQ(nav.Open("clip.dv", 0), 1);
  // Field 6 is the start of unit 3, so the next read meets the oversized unit.
  ASSERT_EQ(nav.Goto(CTimeCode(6, VrkTbx::VS_PAL), nullptr), 0);
  CTimeCode tc;
  int info = 0;
  EXPECT_EQ(nav.GetNextFrame(&tc, &info), -1);
}

}  // namespace
