/*
 * Tests the whole M-JPEG source: opening, choice of decoder, buffering, locking of targets and the
 * plug-in's exports. QuickTime clips are real files made by ffmpeg or FieldMovie. The maker's
 * clips come from a ScriptedReader that MakersNavigator puts in place of a real one, so a test
 * sets the units, the video system and the data descriptor itself. The playing tests share one
 * order: Open, GotoStart, Preload, then LockVideoTarget and UnlockVideoTarget for each time code,
 * with the pictures compared to ffmpeg's decode while locked.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/framework/tests/SourceTestSupport.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "plugins/sources/readers/tests/ScriptedReader.h"
#include "plugins/sources/vsrc_mjpeg/MJPEGSampleDescription.h"
#include "plugins/sources/vsrc_mjpeg/MJPEGSource.h"
#include "plugins/sources/vsrc_mjpeg/tests/MJPEGFixtures.h"
#include "testsupport/SourcePictures.h"

using qvn::media::MediaFile;

using namespace mjpegtest;
using qvn::testsupport::pictures::Compare;
using qvn::testsupport::pictures::Quality;
using qvn::testsupport::pictures::Reference;
using sourcetest::ScriptedReader;
using Kind = CVideoMJPEGNavigator::DecoderKind;

namespace {

// Pictures made for a clip. In the QuickTime movies each is a frame of two fields, giving 8
// fields; in the scripted maker's clips each is a unit of one field, giving 4.
constexpr int kFrames = 4;

// ffmpeg's planar decode of FILE, full range as JPEG codes it.
Reference FullRange(const std::string& file, int width, int height) {
  // FILE may also be a numbered pattern such as "top%03d.jpg": ffmpeg then reads the pictures as
  // one sequence, and the raw file keeps the pattern text in its name.
  const std::string raw = file + ".yuv";
  ts::Ffmpeg("-i '" + file + "' -f rawvideo -pix_fmt yuvj422p '" + raw + "'");
  Reference r;
  r.width = width;
  r.height = height;
  r.bytes = ts::ReadFile(raw);
  return r;
}

// Holds luma and chroma to the same 40 dB, so exchanged or shifted chroma fails even when the luma
// matches.
void ExpectQuality(const Quality& q) {
  EXPECT_GE(q.luma, 40.0);
  EXPECT_GE(q.chroma, 40.0);
}

TEST(MJPEGSource, FrameCodedQuickTimeDecodesLikeFfmpeg) {
  ts::TempDir dir;
  const std::string path = dir.FileString("frames.mov");
  ts::Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " + std::to_string(kFrames) +
             " -c:v mjpeg -pix_fmt yuvj422p -q:v 2 '" + path + "'");
  const Reference ref = FullRange(path, 720, 576);
  ASSERT_EQ(ref.Frames(), size_t(kFrames));
  // Owner calls SelfDelete when the scope ends, also when a failed ASSERT returns early.
  Owner<CBufferizedVideoMJPEGDecoder> source{new CBufferizedVideoMJPEGDecoder("test")};
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  CVideoMJPEGNavigator& nav = source->Navigator();
  EXPECT_EQ(nav.FileType(), MediaFile::kQtJpg);
  EXPECT_EQ(nav.Kind(), Kind::kFrame);
  EXPECT_TRUE(nav.FrameCoded());
  // A whole-frame picture below 720 lines counts as low resolution: one target a frame.
  EXPECT_TRUE(nav.LowResolution());
  EXPECT_EQ(nav.HasTwoFields(), 0);
  CTimeCode in, out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  // Time codes count fields even though the pictures are whole frames: 4 frames span 8 fields.
  ASSERT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
  for (int n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    // One target covers a frame, so the time code moves by two fields: frame 3 is at the in point
    // plus 6.
    const CTimeCode tc(in.GetFieldCount() + uint32_t(2 * n), in.GetVideoSystem());
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, tc);
    ExpectQuality(Compare(t, ref, size_t(n), 0, 1, 576, 576));
    source->UnlockVideoTarget();
  }
}

// Plays the same field pictures in both orders. The "fiel" detail byte is what tells the source
// which field a sample holds first, so a wrong reading of it shows as exchanged pictures.
TEST(MJPEGSource, FieldCodedQuickTimeGivesBothFieldsInTheirOrder) {
  ts::TempDir dir;
  const Pictures top = MakePictures(dir, "top", 720, 576, kFrames, "field=top");
  const Pictures bottom = MakePictures(dir, "bottom", 720, 576, kFrames, "field=bottom");
  ASSERT_EQ(top.jpegs.size(), size_t(kFrames));
  struct Case {
    uint8_t detail;
    bool topFirst;
  };
  for (const Case& c : {Case{0x01, true}, Case{0x06, false}}) {
    SCOPED_TRACE(int(c.detail));
    const Pictures& earlier = c.topFirst ? top : bottom;
    const Pictures& later = c.topFirst ? bottom : top;
    std::vector<Bytes> samples;
    for (int n = 0; n < kFrames; ++n) samples.push_back(TwoFieldSample(earlier.jpegs[size_t(n)], later.jpegs[size_t(n)]));
    const std::string path = dir.FileString("fields" + std::to_string(c.detail) + ".mov");
    // The sample description gives the full 720 x 576, while each JPEG inside holds a field of 288
    // lines.
    const Bytes movie = FieldMovie(samples, 720, 576, c.detail);
    dir.WriteFile("fields" + std::to_string(c.detail) + ".mov", std::string(movie.begin(), movie.end()));
    // ffmpeg's decode of each field's own pictures.
    const std::string prefix = dir.FileString(c.topFirst ? "top" : "bottom");
    // The references follow the order in the sample, not top and bottom: first is the field coded
    // earlier, whichever that is in this case.
    const Reference first = FullRange(dir.FileString(c.topFirst ? "top%03d.jpg" : "bottom%03d.jpg"), 720, 288);
    const Reference second = FullRange(dir.FileString(c.topFirst ? "bottom%03d.jpg" : "top%03d.jpg"), 720, 288);
    ASSERT_EQ(first.Frames(), size_t(kFrames));

    Owner<CBufferizedVideoMJPEGDecoder> source{new CBufferizedVideoMJPEGDecoder("test")};
    ASSERT_TRUE(source->Open(path.c_str(), nullptr));
    CVideoMJPEGNavigator& nav = source->Navigator();
    EXPECT_EQ(nav.FileType(), MediaFile::kQtJpg);
    EXPECT_EQ(nav.Kind(), Kind::kFields);
    EXPECT_TRUE(nav.SeparateFields());
    EXPECT_EQ(nav.HasTwoFields(), 1);
    CTimeCode in, out;
    ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
    ASSERT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
    CTimeCode reached;
    ASSERT_EQ(source->GotoStart(&reached), 0);
    ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
    for (int n = 0; n < kFrames; ++n) {
      for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(n * 10 + k);
        // Each field has a target of its own here: frame 1, second field (n = 1, k = 1) is at the
        // in point plus 3 and must show picture 1 of the second reference.
        const CTimeCode tc(in.GetFieldCount() + uint32_t(2 * n + k), in.GetVideoSystem());
        CVideoTarget* t = source->LockVideoTarget(&tc, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->timeCode, tc);
        ExpectQuality(Compare(t, k == 0 ? first : second, size_t(n), 0, 1, 288, 288));
        source->UnlockVideoTarget();
      }
    }
  }
}

TEST(MJPEGSource, SampleDescriptionScan) {
  using qvn::sources::mjpeg::ScanSampleDescription;
  // The single sample is all zeros, so the tag, size and field order found can only come from the
  // movie's sample description. Its format is "mjpa", not "jpeg", hence not frame coded.
  const Bytes movie = FieldMovie({Bytes(16, 0)}, 720, 576, 0x06);
  const auto d = ScanSampleDescription(movie.data(), movie.size());
  EXPECT_FALSE(d.frameCoded);
  EXPECT_FALSE(d.topFieldFirst);
  EXPECT_EQ(d.width, 720);
  EXPECT_EQ(d.height, 576);
  // A tag at the end: no size read past the bytes; no "fiel": top field first.
  const Bytes tail = {'x', 'x', 'j', 'p', 'e', 'g', 0, 1};
  const auto t = ScanSampleDescription(tail.data(), tail.size());
  EXPECT_TRUE(t.frameCoded);
  EXPECT_TRUE(t.topFieldFirst);
  EXPECT_EQ(t.width, 0);
}

// ---- the maker's clips, through a scripted reader ----

class MakersNavigator : public CVideoMJPEGNavigator {
 public:
  // The navigator shares the reader with the test, which can therefore still look at it after the
  // source has taken the navigator.
  explicit MakersNavigator(std::shared_ptr<ScriptedReader> reader) : m_reader(std::move(reader)) {}
  // Flags of the latest reader request, kept so that a test can see what the options turned into.
  uint32_t requestedFlags = 0;

 protected:
  // Gives the same answer for any name, so "clip" need not exist. The data type stays kMjpeg4
  // throughout, which means that differences between cases come from the descriptor, the system
  // and the options.
  MediaFileType Identify(const std::string&, qvn::media::VideoDataType* kind) override {
    *kind = qvn::media::VideoDataType::kMjpeg4;
    return MediaFile::kMjpeg;
  }
  std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo& info, int32_t) override {
    requestedFlags = info.flags;
    return m_reader;
  }

 private:
  std::shared_ptr<ScriptedReader> m_reader;
};

class MakersSource : public CBufferizedVideoMJPEGDecoder {
 public:
  // Takes over the navigator; a test that needs it later must keep a raw pointer before moving it
  // in.
  explicit MakersSource(std::unique_ptr<MakersNavigator> nav) : CBufferizedVideoMJPEGDecoder("test", std::move(nav)) {}
};

// The values go into the XML unescaped, so they must be plain text without markup characters.
std::string Descriptor(const std::string& type, const std::string& resolution, int progressive) {
  return "<?xml version=\"1.0\"?>\n<DataDescriptor>\n<VideoResolution>" + resolution +
         "</VideoResolution>\n<VideoDataType>" + type + "</VideoDataType>\n<Progressive>" +
         std::to_string(progressive) + "</Progressive>\n</DataDescriptor>";
}

class MakersClip : public ::testing::Test {
 protected:
  void SetUp() override {
    // The filter takes the top field of four successive frames, so neighbouring units show
    // different pictures and a unit read out of turn is noticed.
    fields = MakePictures(dir, "f", 720, 576, kFrames, "field=top");
    ASSERT_EQ(fields.jpegs.size(), size_t(kFrames));
    // Reads the numbered files that MakePictures left in dir, so it has to come after that call.
    ref = FullRange(dir.FileString("f%03d.jpg"), 720, 288);
  }
  ts::TempDir dir;
  Pictures fields;
  Reference ref;
};

// Opens the same four field pictures under different descriptors and checks the decoder chosen; no
// picture is decoded for comparison. The same field descriptor gives kSingleField by default but
// kFrame with "-skipfield".
TEST_F(MakersClip, DecoderFollowsTheDataDescriptor) {
  struct Case {
    const char* name;
    std::string descriptor;
    VrkTbx::VideoSystem system;
    const char* options;
    Kind kind;
    bool lowRes, frameCoded;
  };
  const Case cases[] = {
      {"none", "", VrkTbx::VS_PAL, nullptr, Kind::kSingleField, false, false},
      {"fields", Descriptor("MJPEG", "SD", 0), VrkTbx::VS_PAL, nullptr, Kind::kSingleField, false, false},
      {"fields, skip field", Descriptor("MJPEG", "SD", 0), VrkTbx::VS_PAL, "-skipfield", Kind::kFrame, false, false},
      {"multi-band", Descriptor("MJPEG4", "HD-1080", 0), VrkTbx::VS_PAL, nullptr, Kind::kMultiBand, false, false},
      {"progressive", Descriptor("MJPEG", "HD-720", 1), VrkTbx::VS_FIELD_PAL, nullptr, Kind::kFrame, false, true},
      {"low resolution", Descriptor("MJPEG", "LowRes", 0), VrkTbx::VS_PAL, nullptr, Kind::kFrame, true, true},
      // Field-rate systems have no low-resolution proxies.
      {"LowRes above 5", Descriptor("MJPEG", "LowRes", 0), VrkTbx::VS_FIELD_PAL, nullptr, Kind::kSingleField, false,
       false},
      {"unparsable", "<DataDescriptor><VideoDataType>MJPEG4", VrkTbx::VS_PAL, nullptr, Kind::kSingleField, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<ScriptedReader>(fields.jpegs, c.system, 1);
    reader->descriptor = c.descriptor;
    // The capture starts before Open, because the descriptor is parsed there and the message would
    // otherwise be missed.
    sourcetest::LogCapture log;
    Owner<MakersSource> source{new MakersSource(std::make_unique<MakersNavigator>(reader))};
    ASSERT_TRUE(source->Open("clip", c.options));
    EXPECT_EQ(source->Navigator().Kind(), c.kind);
    EXPECT_EQ(source->Navigator().LowResolution(), c.lowRes);
    EXPECT_EQ(source->Navigator().FrameCoded(), c.frameCoded);
    // The cut-off text names MJPEG4, yet the result is kSingleField and not kMultiBand: a
    // descriptor that fails to parse counts as none, and the clip still opens.
    if (std::string(c.name) == "unparsable") {
      EXPECT_NE(log.Text().find("Failed to parse Xml Data Descriptor"), std::string::npos);
    }
  }
}

// Without options the buffer holds fields 0, 1, 2, 3; with "-skipfield" it holds 0 and 2, and the
// reader must have been told to skip in between.
TEST_F(MakersClip, FieldUnitsDecodeAndSkipFieldReadsEverySecondUnit) {
  struct Case {
    const char* options;
    int step;  // fields between buffered entries
  };
  for (const Case& c : {Case{nullptr, 1}, Case{"-skipfield", 2}}) {
    SCOPED_TRACE(c.options != nullptr ? c.options : "(none)");
    auto reader = std::make_shared<ScriptedReader>(fields.jpegs, VrkTbx::VS_PAL, 1);
    reader->descriptor = Descriptor("MJPEG", "SD", 0);
    Owner<MakersSource> source{new MakersSource(std::make_unique<MakersNavigator>(reader))};
    ASSERT_TRUE(source->Open("clip", c.options));
    CTimeCode reached;
    ASSERT_EQ(source->GotoStart(&reached), 0);
    // Asks for as many entries as the clip can give: 4 with a step of 1, 2 with a step of 2.
    ASSERT_EQ(source->Preload(kFrames / c.step, AVSource::Forward), 0);
    const auto buffered = source->BufferedTimeCodes();
    ASSERT_GE(buffered.size(), size_t(kFrames / c.step));
    // Preload may have buffered more than asked for, so the whole list is checked for an even
    // step.
    for (size_t i = 0; i < buffered.size(); ++i) {
      EXPECT_EQ(buffered[i].GetFieldCount(), uint32_t(i) * uint32_t(c.step));
    }
    if (c.step == 2) {
      EXPECT_GE(reader->skipped, 1);
    }
    for (int i = 0; i < kFrames / c.step; ++i) {
      SCOPED_TRACE(i);
      const CTimeCode tc(uint32_t(i * c.step), VrkTbx::VS_PAL);
      // The index counts buffered entries, not fields: with a step of 2, field 2 is at index 1.
      EXPECT_EQ(source->GetBufferIndex(&tc, true), i);
      CVideoTarget* t = source->LockVideoTarget(&tc, 0);
      ASSERT_NE(t, nullptr);
      // Each unit is one field: unit i * step holds field picture i * step.
      ExpectQuality(Compare(t, ref, size_t(i * c.step), 0, 1, 288, 288));
      source->UnlockVideoTarget();
    }
  }
}

TEST_F(MakersClip, PrivateBlocksAreStrippedAndAnOversizedOneFailsTheRead) {
  Bytes block(256, 0);
  // Byte 7 gives the block's length in units of 128 bytes: 2 * 128 = 256, so the JPEG begins right
  // after the block.
  block[0] = 0xFF, block[1] = 0xFE, block[2] = 0xFD, block[3] = 0xFC, block[7] = 2;
  Bytes wrapped = block;
  wrapped.insert(wrapped.end(), fields.jpegs[0].begin(), fields.jpegs[0].end());
  Bytes bad = block;
  bad[7] = 3;  // 384 bytes claimed, 256 there
  bad.resize(256);
  auto reader = std::make_shared<ScriptedReader>(std::vector<Bytes>{wrapped, bad}, VrkTbx::VS_PAL, 1);
  MakersNavigator nav(reader);
  // The navigator is used without a source, so the return value of each read can be seen. Open
  // reports success as 1, GetNextFrame as 0.
  ASSERT_EQ(nav.Open("clip", 0), 1);
  sourcetest::LogCapture log;
  // Starts at a value that is neither field order, so the check below proves that the call wrote
  // it.
  int info = -1;
  CTimeCode tc;
  ASSERT_EQ(nav.GetNextFrame(&tc, &info), 0);
  EXPECT_TRUE(nav.FrameDecoded());
  EXPECT_EQ(info, 1);  // PAL field clips are top field first
  const CYUVFrame* f = nav.m_frame.GetFrame();
  ASSERT_NE(f->buffer, nullptr);
  EXPECT_EQ(f->height, 288);
  EXPECT_EQ(nav.GetNextFrame(&tc, &info), 1);
  EXPECT_NE(log.Text().find("Strange M-JPEG Field Metadata !?!?!?"), std::string::npos);
}

TEST_F(MakersClip, LaterSuperMotionPhasesStayCompressedUntilLocked) {
  constexpr int kPhases = 3;
  std::vector<Bytes> units;
  // The units run through all phases of one field before the next field. With 4 pictures for 6
  // units the numbers wrap: field 0 shows pictures 0, 1, 2 and field 1 shows 3, 0, 1.
  for (int field = 0; field < 2; ++field)
    for (int phase = 0; phase < kPhases; ++phase) units.push_back(fields.jpegs[size_t(field * kPhases + phase) % kFrames]);
  auto reader = std::make_shared<ScriptedReader>(units, VrkTbx::VS_PAL, 1, kPhases);
  reader->descriptor = Descriptor("MJPEG", "SD", 0);
  Owner<MakersSource> source{new MakersSource(std::make_unique<MakersNavigator>(reader))};
  ASSERT_TRUE(source->Open("clip", nullptr));
  ASSERT_EQ(source->Navigator().Phases(), kPhases);
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(2, AVSource::Forward), 0);
  const CTimeCode start(0u, VrkTbx::VS_PAL);
  CTimeCode first, last;
  char map[kVideoSourceMapSize];
  ASSERT_TRUE(source->LockRange(&first, &last, map, &start));
  source->UnlockRange();
  // One character stands for each of the six units. The first phase of either field is already
  // decoded ('|' and '>'), while the later phases are '*', still compressed.
  EXPECT_EQ(std::string(map), "|**>**");
  CTimeCode phase = start;
  phase.EnableHundredths(true);
  // 33 hundredths is a third of a field, the second of three phases. That is unit 1, hence picture
  // 1 of the reference below.
  phase.SetHundredths(33);
  CVideoTarget* t = source->LockVideoTarget(&phase, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->timeCode.GetHundredths(), 33);
  ExpectQuality(Compare(t, ref, 1, 0, 1, 288, 288));
  source->UnlockVideoTarget();
  ASSERT_TRUE(source->LockRange(&first, &last, map, &start));
  source->UnlockRange();
  // The decoded phase counts as the current field (hundredths are not compared).
  EXPECT_EQ(std::string(map), "||*>**");
}

// The cases show how tokens are matched: with regard to case, since "-nosm" changes nothing,
// anywhere in the string even without spaces between them, and in either order. Super motion is
// requested unless "-NoSM" is found; legacy reading only when "-ForceLegacy" is.
TEST_F(MakersClip, OptionTokensGoIntoThisSourcesReaderRequests) {
  struct Case {
    const char* options;
    bool superMotion, legacy;
  };
  for (const Case& c : {Case{nullptr, true, false}, Case{"-nosm", true, false}, Case{"x-NoSM-ForceLegacy", false, true},
                        Case{"-ForceLegacy -NoSM", false, true}}) {
    SCOPED_TRACE(c.options != nullptr ? c.options : "(none)");
    auto reader = std::make_shared<ScriptedReader>(fields.jpegs, VrkTbx::VS_PAL, 1);
    auto navigator = std::make_unique<MakersNavigator>(reader);
    // Taken before the move, as navigator is null afterwards. The pointer stays good while source
    // lives.
    MakersNavigator* nav = navigator.get();
    Owner<MakersSource> source{new MakersSource(std::move(navigator))};
    ASSERT_TRUE(source->Open("clip", c.options));
    EXPECT_EQ((nav->requestedFlags & qvn::sources::kReaderSuperMotion) != 0, c.superMotion);
    EXPECT_EQ((nav->requestedFlags & qvn::sources::kReaderForceLegacy) != 0, c.legacy);
  }
}

TEST(MJPEGSource, PluginExportsItsVersionUnderItsOwnName) {
  // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so the lookups go through this
  // module's handle as a host's would.
  void* module = dlopen(QVN_VSRC_MJPEG, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  // The version must not be found under the plain name, only under the prefixed one looked up
  // next.
  EXPECT_EQ(dlsym(module, "GetCodecVersion"), nullptr);
  auto version = reinterpret_cast<uint32_t (*)()>(dlsym(module, "longGetCodecVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), kSourceCodecVersion);
  auto create = reinterpret_cast<CreateVideoSourceFn>(dlsym(module, kCreateVideoSourceExport));
  ASSERT_NE(create, nullptr);
  ts::TempDir dir;
  const std::string path = dir.FileString("p.mov");
  ts::Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 2 -c:v mjpeg -pix_fmt yuvj422p '" + path + "'");
  IVideoSource* source = create(nullptr, "plugin");
  ASSERT_NE(source, nullptr);
  // From here on the checks are EXPECT, not ASSERT: a failure must not return before SelfDelete,
  // as no Owner holds this source.
  EXPECT_TRUE(source->Open(path.c_str(), nullptr));
  CTimeCode in, out;
  EXPECT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  // Two frames of two fields each.
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), 4u);
  source->SelfDelete();
}

}  // namespace
