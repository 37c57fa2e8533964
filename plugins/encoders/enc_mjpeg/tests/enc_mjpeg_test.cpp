#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "platform/plugin/Plugin.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "plugins/encoders/enc_mjpeg/tests/MjpegTestSupport.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "plugins/encoders/enc_mjpeg/MjpegEncoder.h"
#include "plugins/encoders/enc_mjpeg/MjpegFrameSize.h"
#include "zok/core/params/video_parameters.h"

using qvn::media::MediaFile;

using qvn::testsupport::TempDir;
using VrkEncoder::CMXF_Mjpeg_Encoder;

namespace {

using mjpeg_test::kYUY2;
// In memory order, low byte first, the bytes read Y, U, 2, F.
constexpr std::uint32_t kYU2F = 0x46325559u;

// One synthetic picture, packed 4:2:2 at two bytes a pixel, and its stereo sound. The buffers are
// sized once for the given dimensions and Make refills them, so a source must be built with the
// size that is pushed.
struct Source {
  int width, height;
  std::vector<std::uint8_t> picture;
  // One picture's sound at 25 pictures a second and 48 kHz: 48000 / 25 = 1920 samples per channel.
  std::vector<float> left, right;
  Source(int w, int h) : width(w), height(h), picture(std::size_t(w) * h * 2), left(1920), right(1920) {}
  // Fills picture and sound for one position in the sequence, without randomness, so equal indexes
  // give equal input.
  void Make(int index) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &picture[(std::size_t(y) * width + x) * 2];
        // A luma ramp that moves 8 pixels per picture and stays within 16 to 215. For x 10, y 40,
        // index 1 it gives 16 + (10 + 8 + 10) % 200 = 44.
        p[0] = static_cast<std::uint8_t>(16 + (x + 8 * index + y / 4) % 200);
        // Chroma alternates per pixel: even columns carry U (100), odd ones V (160), so the colour
        // is flat over the picture.
        p[1] = static_cast<std::uint8_t>(x % 2 ? 160 : 100);
      }
    // A sawtooth from 0 to 0.2475 with a period of 100 samples, well below full scale.
    for (int i = 0; i < 1920; ++i) left[std::size_t(i)] = 0.25f * static_cast<float>((i + index) % 100) / 100.0f;
    right = left;
  }
};

// Status values in the order the encoder sets them, and the errors.
struct Reports : VrkCommon::IReportHandler {
  // Errors arrive by two routes, this one and ReportError. Both end in the same list as code and
  // text, so HasError need not know which was used.
  void Report(std::int32_t, const std::string& text, std::int32_t code) override { errors.emplace_back(code, text); }
  void SetValue(std::int32_t key, std::int64_t value) override { values.emplace_back(key, value); }
  // Text values are dropped; the tests compare numeric ones.
  void SetValue(std::int32_t, const std::string&) override {}
  void ReportError(const VrkCommon::IErrors& e) override { errors.emplace_back(e.GetCode(), e.GetText()); }
  // Searches from the end, because a key can be set more than once and the newest value counts. A
  // result of -1 stands for a key that was not set, so a test expecting 0 also proves that the
  // report was made.
  std::int64_t Last(int key) const {
    for (auto it = values.rbegin(); it != values.rend(); ++it)
      if (it->first == key) return it->second;
    return -1;
  }
  // Code and text must both match exactly, so changing the wording of an encoder message breaks
  // the tests that look for it.
  bool HasError(int code, const std::string& text) const {
    for (const auto& [c, t] : errors)
      if (c == code && t == text) return true;
    return false;
  }
  std::vector<std::pair<int, std::int64_t>> values;
  std::vector<std::pair<int, std::string>> errors;
};

// A document needs one tag at least; an unknown one changes nothing.
std::string Cfg(const std::string& tags) {
  return "<VrkEncoderCfg>" + (tags.empty() ? std::string("<Note>none</Note>") : tags) + "</VrkEncoderCfg>";
}


TEST(MjpegEncoderConfig, OwnTagsAndDefaults) {
  // The rows fix how tags are read. FType ignores case, and Vrk8 also turns on the 8 MB blocks.
  // BlockSizeWhatever works like BlockSize8MB. Of two BlockSize8MB tags the later 0 wins, whereas
  // QT followed by MXF stays QuickTime.
  struct Case {
    const char* tags;
    int format;
    bool blocks8;
    int resClass;
  } cases[] = {
      {"", VrkEncoder::kMjpegVrkMxf, false, 0},
      {"<FType>qt</FType>", VrkEncoder::kMjpegQuickTime, false, 0},
      {"<FType>MOVIE</FType>", VrkEncoder::kMjpegQuickTime, false, 0},
      {"<FType>Vrk8</FType>", VrkEncoder::kMjpegVrkMxf, true, 0},
      {"<BlockSize8MB>1</BlockSize8MB><FType>Vrk</FType>", VrkEncoder::kMjpegVrkMxf, true, 0},
      {"<FType>QT</FType><FType>MXF</FType>", VrkEncoder::kMjpegQuickTime, false, 0},
      {"<FType>MXFOPAtomAvid</FType>", VrkEncoder::kMjpegOPAtom, false, 0},
      {"<BlockSizeWhatever>1</BlockSizeWhatever>", VrkEncoder::kMjpegVrkMxf, true, 0},
      {"<BlockSize8MB>1</BlockSize8MB><BlockSize8MB>0</BlockSize8MB>", VrkEncoder::kMjpegVrkMxf, false, 0},
      {"<Half>0</Half>", VrkEncoder::kMjpegVrkMxf, false, 0},
      {"<Half>1</Half>", VrkEncoder::kMjpegVrkMxf, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    // A new encoder per row, since a configuration can leave something behind for the next one, as
    // the external path at the end of this test shows.
    CMXF_Mjpeg_Encoder e;
    ASSERT_EQ(e.Config("/tmp/x.mxf", Cfg(c.tags).c_str()), 0);
    EXPECT_EQ(e.Tags().targetFormat, c.format);
    EXPECT_EQ(e.Tags().blocks8MB, c.blocks8);
    EXPECT_EQ(e.Settings().resolutionClass, c.resClass);
    EXPECT_EQ(e.VideoRate(), 30000000);
    EXPECT_EQ(e.Settings().maxAudiosOut, 16);
    EXPECT_EQ(e.Settings().clipMetadata.camera, "A");
  }
  // One encoder goes through all the remaining steps, so a valid configuration must also succeed
  // after two failed ones.
  CMXF_Mjpeg_Encoder e;
  Reports r;
  e.SetReportHandler(&r);
  // Well-formed XML with the wrong root and XML that does not parse return the same 101; just the
  // message tells them apart.
  EXPECT_EQ(e.Config("/tmp/x.mxf", "<NotTheRoot/>"), 101);
  EXPECT_TRUE(r.HasError(101, "FAILED to CheckXMLConfig !"));
  EXPECT_EQ(e.Config("/tmp/x.mxf", "<VrkEncoderCfg"), 101);
  EXPECT_TRUE(r.HasError(101, "FAILED to Initialize !"));
  // The external path survives a new configuration; the other values do not.
  ASSERT_EQ(e.Config("/tmp/x.mxf", Cfg("<ExternalPath>/media/ext</ExternalPath><MultiBand>1</MultiBand><AudioBits>16</AudioBits>").c_str()), 0);
  EXPECT_TRUE(e.Tags().multiBand);
  EXPECT_EQ(e.Tags().audioBits, 16);
  // Without the tags, multi-band falls back to off and the audio depth from 16 to its default of
  // 24.
  ASSERT_EQ(e.Config("/tmp/x.mxf", Cfg("").c_str()), 0);
  EXPECT_EQ(e.Tags().externalPath, "/media/ext");
  EXPECT_FALSE(e.Tags().multiBand);
  EXPECT_EQ(e.Tags().audioBits, 24);
}

// A data root of the test's own whose registry gives the block files' id
// generator its serial number.
class MjpegEncoderTest : public ::testing::Test {
 protected:
  // The fixture's members are built before SetUp runs, so the scoped root is already in place when
  // the registry key is written.
  void SetUp() override {
    // Needed by the tests that load enc_mjpeg.dll by name through the module; those that construct
    // the encoder class directly do not look it up.
    qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR);
    const qvn::platform::Registry registry;
    auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(key && key->SetDword("Global Serial Number", 120020));
  }
  // The folder is set through a free function rather than held by the fixture, so it outlives the
  // test unless it is handed back here.
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }
  qvn::testsupport::ScopedRoot root{"qvn-encmjpeg-root-"};
  TempDir dir{"qvn-encmjpeg-"};
};

TEST_F(MjpegEncoderTest, TargetGeometryAndBudget) {
  // Each row gives a configuration and a source size, then what the encoder must derive from them.
  // A VWidth of 900 leaves the width at 1920. MultiBand gives variant 2 for 1920 x 1080 but stays
  // at 1 for 720 x 576. Half of 720 is 360, which becomes 352 for OP-Atom and 368 for block MXF,
  // the multiples of 16 on either side.
  struct Case {
    const char* tags;
    int system, w, h;
    // In each row the size of top is coded minus display height: 1088 - 1080 = 8, 592 - 576 = 16.
    // Its sign is positive for OP-Atom and negative for the other padded targets.
    int width, coded, display, top;
    std::uint32_t fourCC;
    int variant;
    // Bytes per coded picture: rate / 8 / pictures a second. The default 30000000 gives 75000 at
    // 50 fields, 62500 at 60 and 150000 at 25 whole pictures; 2880000 at 25 gives 14400. A VRate
    // of -1 gives 0, which means no rate control.
    int budget;
    // Set in the 486-line row alone, where the display height is 480 and so differs from the
    // source height.
    bool keep;
  } cases[] = {
      {"", 3, 1920, 1080, 1920, 1088, 1080, -8, kYU2F, 1, 75000, false},
      {"<MultiBand>1</MultiBand>", 3, 1920, 1080, 1920, 1088, 1080, -8, kYU2F, 2, 75000, false},
      {"<FType>QT</FType>", 3, 1920, 1080, 1920, 1088, 1080, -8, kYU2F, 131, 75000, false},
      {"<VWidth>1440</VWidth>", 3, 1920, 1080, 1472, 1088, 1080, -8, kYU2F, 1, 75000, false},
      {"<VWidth>900</VWidth>", 3, 1920, 1080, 1920, 1088, 1080, -8, kYU2F, 1, 75000, false},
      {"", 3, 720, 576, 720, 576, 576, 0, kYU2F, 1, 75000, false},
      {"<MultiBand>1</MultiBand>", 3, 720, 576, 720, 576, 576, 0, kYU2F, 1, 75000, false},
      {"<FType>MXFOPAtomAvid</FType>", 3, 720, 576, 720, 592, 576, 16, kYU2F, 131, 75000, false},
      {"", 4, 720, 486, 720, 496, 480, -16, kYU2F, 1, 62500, true},
      {"<Half>1</Half><FType>MXFOPAtomAvid</FType>", 3, 720, 576, 352, 296, 288, 8, kYUY2, 131, 14400, false},
      {"<Half>1</Half>", 3, 720, 576, 368, 288, 288, 0, kYUY2, 1, 150000, false},
      {"", 6, 1280, 720, 1280, 720, 720, 0, kYUY2, 1, 75000, false},
      {"<VRate>-1</VRate>", 3, 1920, 1080, 1920, 1088, 1080, -8, kYU2F, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tags) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    CMXF_Mjpeg_Encoder e;
    Reports r;
    e.SetReportHandler(&r);
    const std::string target = dir.FileString("geometry.mxf");
    ASSERT_EQ(e.Config(target.c_str(), Cfg(c.tags).c_str()), 0);
    e.Init(c.system, 0, 10, 0, 2);
    // The result is kept and asserted after the geometry checks, so a failed start still shows
    // which derived values were wrong.
    const int rc = e.InitFrameFormat(2, c.w, c.h, 0);
    EXPECT_EQ(e.TargetWidth(), c.width);
    EXPECT_EQ(e.TargetHeight(), c.coded);
    EXPECT_EQ(e.DisplayHeight(), c.display);
    EXPECT_EQ(e.TopOffset(), c.top);
    EXPECT_EQ(e.TargetFourCC(), c.fourCC);
    EXPECT_EQ(e.CodecVariant(), c.variant);
    EXPECT_EQ(e.KeepFlag(), c.keep);
    ASSERT_EQ(rc, 0) << e.GetLastErrorMsg();
    EXPECT_EQ(e.PictureBudget(), c.budget);
    EXPECT_EQ(r.Last(27), 1);
    // The source is described as M-JPEG of the chosen variant; 131 leaves it unset.
    const auto source = std::dynamic_pointer_cast<const zok::MJPEGVideoParameters>(e.SourceVideoParameters());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(static_cast<int>(source->GetMjpegCodec()), c.variant == 131 ? 0 : c.variant);
    // The description keeps the source width even where the target is narrower, as in the 1472 and
    // 352 rows.
    EXPECT_EQ(static_cast<int>(source->GetVideoWidth()), c.w);
    EXPECT_EQ(e.Close(1), 0);
  }
  // Avid low resolution takes 2.88 Mbit/s from the default rate.
  CMXF_Mjpeg_Encoder e;
  ASSERT_EQ(e.Config(dir.FileString("low.mxf").c_str(), Cfg("<Half>1</Half><FType>MXFOPAtomAvid</FType>").c_str()), 0);
  e.Init(3, 0, 10, 0, 2);
  e.InitFrameFormat(2, 720, 576, 0);
  // This is the rate behind the 14400-byte budget in the table: 14400 x 8 x 25 = 2880000.
  EXPECT_EQ(e.VideoRate(), 2880000);
}

// Avid OP-Atom: one file per track named after the target, a video packet
// per picture, the sound at the configured depth.
TEST_F(MjpegEncoderTest, AvidOpAtomWritesOneFilePerTrack) {
  const int frames = 4;
  const struct {
    const char* tags;
    const char* audio;
    int width;
  } cases[] = {{"<FType>MXFOPAtomAvid</FType>", "pcm_s24le", 720},
               {"<Half>1</Half><FType>MXFOPAtomAvid</FType><AudioBits>16</AudioBits>", "pcm_s16le", 352}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    const std::string target = dir.FileString("atom.mxf");
    {
      // The inner block destroys the module before the files are opened for checking.
      CMMETranscoderModule m;
      ASSERT_EQ(m.LoadEncoder("enc_mjpeg.dll", "", nullptr, 0), 0);
      ASSERT_EQ(m.Config(target.c_str(), Cfg(c.tags).c_str()), 0);
      // The length passed is twice the number of pictures pushed, as each interlaced picture holds
      // two fields.
      ASSERT_EQ(m.Initialize(3, 0, frames * 2, 3, 2), 0);
      Source s(720, 576);
      for (int i = 0; i < frames; ++i) {
        s.Make(i);
        // Sound goes in as one pointer per channel, not interleaved.
        float* audio[] = {s.left.data(), s.right.data()};
        ASSERT_EQ(m.PushRawFrame(s.picture.data(), 720, 576, 2, kYUY2, audio, 1920, 2), 0) << i;
      }
      ASSERT_EQ(m.Close(), 0);
    }
    // The configured name serves as a pattern: atom.mxf itself must not appear, only names with a
    // track suffix before the extension.
    EXPECT_FALSE(std::filesystem::exists(target));
    const std::string video = dir.FileString("atom_V01.mxf");
    const auto v = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                                 "stream=codec_type,width,nb_read_packets", "-of", "csv=p=0", video});
    ASSERT_TRUE(v.Ok()) << v.err;
    // No stream is selected in the call, so a second stream would add a line and fail the
    // comparison. The packet count equals the pictures pushed, not the fields.
    EXPECT_EQ(v.out, "video," + std::to_string(c.width) + "," + std::to_string(frames) + "\n");
    for (const char* a : {"atom_A01.mxf", "atom_A02.mxf"}) {
      const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                   "stream=codec_name", "-of", "csv=p=0",
                                                   dir.FileString(a)});
      ASSERT_TRUE(r.Ok()) << r.err;
      EXPECT_EQ(r.out, std::string(c.audio) + "\n") << a;
    }
    // Both cases use the same names; leftovers from the first could otherwise satisfy the checks
    // of the second.
    for (const char* f : {"atom_V01.mxf", "atom_A01.mxf", "atom_A02.mxf"}) std::filesystem::remove(dir.File(f));
  }
}

TEST_F(MjpegEncoderTest, StartReportsInOrder) {
  CMXF_Mjpeg_Encoder e;
  Reports r;
  e.SetReportHandler(&r);
  ASSERT_EQ(e.Config(dir.FileString("order.mxf").c_str(), Cfg("<MultiBand>1</MultiBand>").c_str()), 0);
  e.Init(3, 0, 10, 0, 2);
  ASSERT_EQ(e.InitFrameFormat(2, 1920, 1080, 0), 0);
  std::vector<std::pair<int, std::int64_t>> mine;
  // Keeps the keys whose order matters here. Other values may come in between without failing the
  // test, but a repeated or missing one of these does.
  for (const auto& v : r.values)
    if (v.first == 9 || v.first == 23 || v.first == 3 || v.first == 24 || v.first == 12 || v.first == 5 ||
        v.first == 14 || v.first == 27)
      mine.push_back(v);
  const std::vector<std::pair<int, std::int64_t>> expected{{9, 0},  {23, 2}, {3, 1},  {24, 30},
                                                           {12, 4}, {5, 3},  {14, 0}, {27, 1}};
  EXPECT_EQ(mine, expected);
  // Emptied so that the next lookup can find only what Close reports.
  r.values.clear();
  EXPECT_EQ(e.Close(0), 0);
  EXPECT_EQ(r.Last(25), 0);
  // Close before any picture reports nothing.
  CMXF_Mjpeg_Encoder idle;
  Reports quiet;
  idle.SetReportHandler(&quiet);
  ASSERT_EQ(idle.Config(dir.FileString("idle.mxf").c_str(), Cfg("").c_str()), 0);
  EXPECT_EQ(idle.Close(0), 0);
  EXPECT_TRUE(quiet.values.empty());
}

TEST_F(MjpegEncoderTest, ServerClipAtAnUnsupportedRate) {
  // The path makes this a server clip. Config still accepts the rate; the refusal comes with the
  // first picture, when the output would be started.
  for (const char* path : {"ftp://user:pw@127.0.0.1/CLIPS/000111A.CLP"}) {
    CMXF_Mjpeg_Encoder e;
    Reports r;
    e.SetReportHandler(&r);
    ASSERT_EQ(e.Config(path, Cfg("<VRate>2880000</VRate>").c_str()), 0);
    e.Init(3, 0, 10, 0, 2);
    Source s(720, 576);
    s.Make(0);
    // The call returns 120 while the report carries 107, so callers and report handlers see
    // different codes for the same failure.
    EXPECT_EQ(e.AddFrame(s.picture.data(), 720, 576, 2, kYUY2, nullptr, 0, 0), 120);
    EXPECT_TRUE(r.HasError(107, "Ovx DOES NOT SUPPORT Current Bitrate for MJPEG"));
    EXPECT_FALSE(e.HasWriter());
    // Every later picture fails too, without a report.
    r.errors.clear();
    EXPECT_EQ(e.AddFrame(s.picture.data(), 720, 576, 2, kYUY2, nullptr, 0, 0), 120);
    EXPECT_TRUE(r.errors.empty());
  }
}

// A library stand-in that answers too-small below a given capacity, at
// qualities above fitsAt.
struct NeedsBytes {
  // Both limits are static because the library table holds plain function pointers without an
  // object. Each case must set them before it codes a picture.
  static inline std::size_t need = 0;
  static inline int fitsAt = -1;
  static qvn::platform::jpeg::JpegWriteVersion Version() { return {1, 51, 13}; }
  static int Init(qvn::platform::jpeg::JpegWriteProperties*) { return 0; }
  static int Write(qvn::platform::jpeg::JpegWriteProperties* p, int) {
    // Either enough room or a low enough quality makes the call succeed. With fitsAt at -1 no
    // quality is low enough, so capacity alone decides.
    if (p->outputSize < need && p->quality > fitsAt) return -28;
    // A minimal stream the block writer takes: SOI, a DQT, SOF0 and data.
    static const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00,
                                        0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00};
    std::memcpy(p->output, head, sizeof head);
    std::memset(p->output + sizeof head, 0x22, 1000);
    // The field is the capacity on entry and the length written on return, here 21 + 1000 = 1021
    // bytes.
    p->outputSize = sizeof head + 1000;
    return 0;
  }
  static int Free(qvn::platform::jpeg::JpegWriteProperties*) { return 0; }
  // The table is a static, so the reference given to the encoder stays valid for as long as the
  // encoder lives.
  static const VrkJpeg::JpegLibrary& Get() {
    static const VrkJpeg::JpegLibrary l{Version, Init, Write, Free};
    return l;
  }
};

// The buffer grows first; a field too large for the largest one is coded
// again at lower qualities until it fits, and fails only when none does.
TEST_F(MjpegEncoderTest, OutputBufferGrowsInStepsUpToItsLimit) {
  // A need of 600000 passes 2 x 262144 = 524288 and is met at 3 x 262144 = 786432; doubling would
  // have ended at 1048576. A need of 2000000 exceeds the limit of 1048576, so there only a quality
  // of 60 or less helps. If nothing fits, the quality must be back at its initial 85.
  struct Case {
    std::size_t need;
    int fitsAt;
    const char* rate;  // -1: no rate control; else the rate-control sample does not fit either
    int result;
    int size;
    int quality;  // after the field
  } cases[] = {{600000, -1, "-1", 0, 786432, 85},
               {2000000, 60, "-1", 0, 1048576, 60},
               {2000000, 60, "30000000", 0, 1048576, 60},
               {2000000, -1, "-1", static_cast<int>(VrkJpeg::kTooSmall), 1048576, 85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.need) + " fits at " + std::to_string(c.fitsAt) + " rate " + c.rate);
    NeedsBytes::need = c.need;
    NeedsBytes::fitsAt = c.fitsAt;
    CMXF_Mjpeg_Encoder e(NeedsBytes::Get());
    Reports r;
    e.SetReportHandler(&r);
    ASSERT_EQ(e.Config(dir.FileString("grow.mxf").c_str(), Cfg(std::string("<VRate>") + c.rate + "</VRate>").c_str()),
              0);
    e.Init(3, 0, 10, 0, 2);
    Source s(720, 576);
    s.Make(0);
    EXPECT_EQ(e.OutputSize(), 262144);
    EXPECT_EQ(e.AddFrame(s.picture.data(), 720, 576, 2, kYUY2, nullptr, 0, 0), c.result);
    EXPECT_EQ(e.OutputSize(), c.size);
    // Lowered until it fits, in steps of about a quarter of the size.
    if (c.fitsAt >= 0) {
      // For a fitsAt of 60 this accepts 46 to 60: low enough to fit, but not lowered much further
      // than needed.
      EXPECT_LE(e.Coder().Quality(), c.quality);
      EXPECT_GT(e.Coder().Quality(), c.quality - 15);
    } else {
      EXPECT_EQ(e.Coder().Quality(), c.quality);
    }
    // A field that fails must be reported with its own result as the error code.
    EXPECT_EQ(c.result == 0, !r.HasError(c.result, "JPEG Video Encoding FAILED"));
    e.Close(1);
  }
}

TEST(MjpegFrameSize, FromSof0OrTheBandHeader) {
  // Builds a SOF0 segment after some zero bytes, so the reader has to search for the marker.
  // Height comes before width, both high byte first.
  const auto sof = [](int w, int h, std::size_t lead) {
    std::vector<std::uint8_t> b(lead, 0x00);
    b.insert(b.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                       static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 0x03});
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    bool band;
    int width, height;
  };
  std::vector<std::uint8_t> band(600, 0);
  // The two bytes of the width are not adjacent: 524 is the high one and 531 the low one. 0x01E0
  // is 480, and four bands make 1920.
  band[524] = 0x01, band[531] = 0xE0;  // 480 x 4
  // Here the low byte comes first, at 525. 0x021C is 540 lines of one field, and the reader
  // doubles it to 1080.
  band[526] = 0x02, band[525] = 0x1C;  // 540
  std::vector<std::uint8_t> cut = sof(720, 288, 4);
  // Of 14 bytes 9 remain: the four leading zeros, the marker, the length and the precision. The
  // segment ends just before the height.
  cut.resize(cut.size() - 5);
  const Case cases[] = {
      {"SD field", sof(720, 288, 4), false, 720, 576},
      {"720 lines", sof(1280, 720, 0), false, 1280, 720},
      {"360 wide", sof(360, 240, 10), false, 360, 240},
      {"no SOF0", std::vector<std::uint8_t>(100, 0x11), false, 0, 0},
      {"SOF0 cut short", cut, false, 0, 0},
      {"band header", band, true, 1920, 1080},
      {"band header cut short", std::vector<std::uint8_t>(531, 0x01), true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A height of 288 is taken as one field and doubled to 576, while 720 and 240 lines stay as
    // they are. Data that ends too early gives 0 for both sizes; the short band header lacks just
    // byte 531, the last one needed.
    EXPECT_EQ(VrkEncoder::MjpegPictureWidth(c.data.data(), c.data.size(), c.band), c.width);
    EXPECT_EQ(VrkEncoder::MjpegPictureHeight(c.data.data(), c.data.size(), c.band), c.height);
  }
}

TEST_F(MjpegEncoderTest, QuickTimeAndBlockMxfTargets) {
  const int frames = 3;
  struct Case {
    const char* name;
    const char* tags;
    int system, w, h;
  } cases[] = {
      {"hd.mov", "<FType>QT</FType>", 3, 1920, 1080},
      {"sd.mxf", "", 3, 720, 576},
      {"hd4.mxf", "<MultiBand>1</MultiBand>", 3, 1920, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.FileString(c.name);
    {
      CMMETranscoderModule m;
      ASSERT_EQ(m.LoadEncoder("enc_mjpeg.dll", "", nullptr, 0), 0);
      ASSERT_EQ(m.Config(target.c_str(), Cfg(c.tags).c_str()), 0);
      ASSERT_EQ(m.Initialize(c.system, 0, frames * 2, 3, 2), 0);
      Source s(c.w, c.h);
      for (int i = 0; i < frames; ++i) {
        s.Make(i);
        float* audio[] = {s.left.data(), s.right.data()};
        ASSERT_EQ(m.PushRawFrame(s.picture.data(), c.w, c.h, 2, kYUY2, audio, 1920, 2), 0) << i;
      }
      ASSERT_EQ(m.Close(), 0);
    }
    if (std::string(c.name).ends_with(".mov")) {
      // The three frames counted are whole pictures, although each was coded as two fields.
      EXPECT_EQ(mjpeg_test::ProbeVideo(target, "stream=codec_name,width,nb_read_frames", true), "mjpeg,1920,3");
      continue;
    }
    CFormatVrkHandler h(MediaFile::kVrkImx, 2);
    h.SetWriterProbe([](const std::string&) { return false; });
    ASSERT_EQ(h.OpenSrc(target.c_str()), 0);
    VrkMXFInfoEx info;
    int fieldsPerFrame = 0;
    ASSERT_EQ(h.InitVrkData(&info, &fieldsPerFrame, nullptr, true, nullptr), 0);
    const bool bands = std::string(c.tags).find("MultiBand") != std::string::npos;
    // The codec code stored in the file equals the encoder's variant: 2 for four bands, 1 for the
    // plain layout.
    EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), bands ? 2 : 1);
    // The block file hands out fields, so three pictures take six reads.
    for (int i = 0; i < 2 * frames; ++i) {
      SCOPED_TRACE(i);
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      std::uint8_t* data = nullptr;
      ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
      ASSERT_GT(vi[0].nSize, 1000);
      // The start marker and the SOF0 width are checked for the plain layout; for four bands the
      // size check above has to do.
      if (!bands) {
        EXPECT_EQ(data[0], 0xFF);
        EXPECT_EQ(data[1], 0xD8);
        EXPECT_EQ(VrkEncoder::MjpegPictureWidth(data, static_cast<std::size_t>(vi[0].nSize), false), c.w);
      }
    }
  }
}

}  // namespace
