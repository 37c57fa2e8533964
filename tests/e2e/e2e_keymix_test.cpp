// Key-mix effects through the running program: an inline Vrk EDL timeline of
// colour clips, the first keyed with a key-mix file made by kmtool (two
// fields, fades of 5 frames in and out), rendered into the raw test encoder
// through the real Keyblend plug-in. Every field must equal the reference
// keying of the file's planes, byte for byte. A title track effect through
// the real CG plug-in over the same timeline: every field must equal that
// keying followed by the title's own fields (prepared in the test) keyed at
// the title's fade level. The graphics playout effect (GfxPlayout) drives
// the graphics server simulator named in the data root's settings file from
// a playlist, and stops at its installation checker in an EDL: the video
// passes unchanged either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/tests/FreeTypeReference.h"
#include "plugins/effects/CG/tests/CgFixture.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "sim/testpeers/peer_process.h"
#include "toolbox/threads/CpuInfo.h"
#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWidth = 720, kHeight = 288;
constexpr std::size_t kLuma = kWidth * kHeight;
constexpr std::size_t kField = kLuma * 2;  // Y, Cb, Cr of one 4:2:2 field
constexpr std::size_t kFields = 100;       // two clips of one second
constexpr std::size_t kRecord = kLuma * 3;  // picture and key of a key-mix field

std::string RawProfile() {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"edit\"><Format "
         "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_rawtest.dll</DllName>"
         "<FType>Raw</FType><Extension>.raw</Extension><VrkEncoderCfg><RawTest/></VrkEncoderCfg></VrkEncoder>"
         "</Profile></Format><MetadataOutputFile/></Dest>";
}

// Black for one second, keyed with KEYMIX (EDL parameters; none when
// empty), then white,
// joined by TRANSITION (a transition element, may be empty), under
// TRACK_EFFECT (a track effect element, may be empty).
std::string Timeline(const std::string& keymix, const std::string& transition = "",
                     const std::string& trackEffect = "") {
  const auto element = [](const std::string& media, int insertion, const std::string& extra) {
    return "<vrkedl:element><vrkedl:media><vrkedl:virtualmediaitem type=\"" + media +
           "\"/></vrkedl:media><vrkedl:insertion>" + std::to_string(insertion) +
           "</vrkedl:insertion><vrkedl:duration>50</vrkedl:duration>" + extra + "</vrkedl:element>";
  };
  const std::string edl =
      "<vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" version=\"1\"><vrkedl:edit type=\"timeline\">"
      "<vrkedl:editinfo><vrkedl:name>e2e key mix</vrkedl:name><vrkedl:videosystem>pal</vrkedl:videosystem>"
      "</vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00</vrkedl:reftimecode><vrkedl:track type=\"video\">" +
      element("blackclip", 0,
              keymix.empty() ? "" : "<vrkedl:effect type=\"key_mix\"><vrkedl:parameters>" + keymix +
                                        "</vrkedl:parameters></vrkedl:effect>") +
      transition + element("whiteclip\" color=\"#FFFFFF", 50, "") + trackEffect +
      "</vrkedl:track></vrkedl:edit></vrkedl:edl>";
  return "<Source xsi:type=\"entities:SourceEDL\">" + edl + "<BackupMode>Flatten</BackupMode></Source>";
}

std::string KeyMixParameters(const std::string& file) {
  return "<vrkedl:key>name</vrkedl:key><vrkedl:string>" + file +
         "</vrkedl:string><vrkedl:key>fade_enable</vrkedl:key><vrkedl:true/><vrkedl:key>fade_in</vrkedl:key>"
         "<vrkedl:integer>5</vrkedl:integer><vrkedl:key>fade_out</vrkedl:key><vrkedl:integer>5</vrkedl:integer>";
}

// The key-mix effect's opacity at X ms of a 1000 ms clip, fades of 200 ms.
int Opacity(double x) {
  constexpr double kDuration = 1000, kFade = 200, kEps = 0.00001;
  int o = 255;
  if (x >= -kEps && x <= kFade) o = static_cast<int>(x * 255 / kFade);
  const double xo = x - (kDuration - kFade);
  if (xo >= -kEps && xo <= kFade + kEps) o = (o * static_cast<int>(255 - xo * 255 / kFade)) >> 8;
  return o;
}

// The 200 ms key-mix transition of FILE (a Windows path) closing the first clip.
std::string KeyMixTransition(const std::string& file) {
  return "<vrkedl:transitioneffect type=\"video_rtd\" binding=\"closing\"><vrkedl:parameters><vrkedl:key>duration"
         "</vrkedl:key><vrkedl:integer>10</vrkedl:integer><vrkedl:key>filenamehigh</vrkedl:key><vrkedl:string>" +
         file + "</vrkedl:string></vrkedl:parameters></vrkedl:transitioneffect>";
}

// The key-mix transition of this machine's variant: A towards B through the
// video alpha, then the picture through its alpha (keys halved by the
// vector variants).
int Transition(int a, int b, int picture, int videoAlpha, int pictureAlpha) {
  if (!TbxHasSSE2() && !TbxHasMMX()) {
    const int m = b + (((a - b) * videoAlpha) >> 8);
    return m + (((picture - m) * pictureAlpha) >> 8);
  }
  const int m = b + (((a - b) * (videoAlpha >> 1)) >> 7);
  return m + (((picture - m) * (pictureAlpha >> 1)) >> 7);
}

// One sample keyed as the image processor's variant on this machine does.
int Keyed(int old, int fill, int alpha, int opacity) {
  const bool vector = ImageProcessorHasSSE2() || ImageProcessorHasMMX();
  const int k = vector ? (alpha * (opacity >> 1)) >> 8 : (opacity * alpha) >> 8;
  return old + (((fill - old) * k) >> (vector ? 7 : 8));
}

// Compares each byte I of the first FIELDS fields of BYTES with
// WANT(field, I, pixel), pixel being the luma sample whose key the sample
// takes (the even one of its pair for chroma); reports a field's first
// difference.
void ExpectFields(const std::string& bytes, std::size_t fields,
                  const std::function<int(std::size_t, std::size_t, std::size_t)>& want) {
  ASSERT_GE(bytes.size(), fields * kField);
  for (std::size_t field = 0; field < fields; ++field) {
    const char* at = bytes.data() + field * kField;
    std::size_t off = 0;
    std::string first;
    for (std::size_t i = 0; i < kField; ++i) {
      const bool luma = i < kLuma;
      const std::size_t chroma = luma ? 0 : (i - kLuma) % (kLuma / 2);
      const std::size_t pixel = luma ? i : (chroma / (kWidth / 2)) * kWidth + 2 * (chroma % (kWidth / 2));
      const int expected = want(field, i, pixel);
      const int got = static_cast<uint8_t>(at[i]);
      if (got != expected && off++ == 0)
        first = "byte " + std::to_string(i) + ": " + std::to_string(got) + ", " + std::to_string(expected) +
                " expected";
    }
    EXPECT_EQ(off, 0u) << "field " << field << " at " << 20 * field << " ms, first " << first;
  }
}

// Sample I of FIELD of the timeline whose first clip is keyed with the
// two-field key-mix FILE (its bytes): black keyed at the fades, then white.
int KeyMixLayer(const std::string& file, std::size_t field, std::size_t i, std::size_t pixel) {
  const bool luma = i < kLuma;
  if (field >= kFields / 2) return luma ? 235 : 128;
  const char* record = file.data() + 30 + (field % 2) * kRecord;
  return Keyed(luma ? 16 : 128, static_cast<uint8_t>(record[i]), static_cast<uint8_t>(record[2 * kLuma + pixel]),
               Opacity(20.0 * static_cast<double>(field)));
}

class KeyMixCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_RAWTEST, program.Root() / "plugins" / "enc_rawtest.so");
    fs::create_directories(program.Mapped("C:\\e2e\\in"));
  }
  // A key-mix file (".km", or ".kmt" with a grey video alpha) of FIELDS
  // 720 x 288 fields from ffmpeg RGBA frames through kmtool, as its bytes.
  std::string MakeKeyMix(const fs::path& km, int fields = 2) {
    const fs::path rgba = program.Scratch().File("logo.rgba");
    testsupport::Ffmpeg("-y -f lavfi -i nullsrc=size=720x288:rate=50 -frames:v " + std::to_string(fields) + " -vf \"format=rgba,geq=r='mod(X+N*60,256)'"
                        ":g='mod(Y*3,256)':b='mod(X*Y,256)':a='mod(X+2*Y+N*90,256)'\" -f rawvideo -pix_fmt rgba '" +
                        rgba.string() + "'");
    const auto made = testsupport::RunCommand({QVN_KMTOOL, "make", km.string(), "720", "288", rgba.string()});
    EXPECT_TRUE(made.Ok()) << made.err;
    return testsupport::ReadFile(km);
  }
  // Renders SOURCE of FIELDS fields: the raw fields (YY2F, two per frame).
  std::string Render(const std::string& source, std::size_t fields = kFields) {
    const auto outcome = Run(JobEnvelope("Transfer", "qvn:TransferJob", source + "<Dests>" + RawProfile() + "</Dests>",
                                         NextId(), "<qs:maxRunningDestinations>1</qs:maxRunningDestinations>"
                                         "<qs:maxTranscodingDestinations>1</qs:maxTranscodingDestinations>"));
    EXPECT_TRUE(outcome.Done()) << outcome.line << Report();
    // "edit.raw", or "edit (1).raw" while the program still holds the name
    // of an earlier render.
    const fs::path folder = program.Mapped("C:\\e2e\\out");
    fs::path out = folder / "edit.raw";
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".raw") out = e.path();
    const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
    EXPECT_EQ(pushes.size(), fields / 2) << Report();
    if (!pushes.empty()) {
      EXPECT_NE(pushes[0].find(":YY2F:2"), std::string::npos) << pushes[0];
    }
    std::string bytes = fs::exists(out) ? testsupport::ReadFile(out) : std::string();
    EXPECT_EQ(bytes.size(), fields * kField);
    fs::remove_all(folder);
    return bytes;
  }
};

// The first clip keyed, then a key-mix transition over its last 10 fields
// into the second (which starts under it, 200 ms early).
TEST_F(KeyMixCase, KeyMixAndKeyMixTransitionEqualTheReferenceByteForByte) {
  const fs::path km = program.Mapped("C:\\e2e\\in") / "logo.km";
  const std::string file = MakeKeyMix(km);
  ASSERT_EQ(file.size(), 30 + 2 * kRecord);
  const fs::path kmt = program.Mapped("C:\\e2e\\in") / "wipe.kmt";
  const std::string wipe = MakeKeyMix(kmt, 10);
  constexpr std::size_t kTrRecord = kLuma * 4;
  ASSERT_EQ(wipe.size(), 52 + 10 * kTrRecord);
  // The second clip starts under the transition: 1.8 s in all.
  constexpr std::size_t kEdited = kFields - 10;
  const std::string bytes =
      Render(Timeline(KeyMixParameters(Windows(km)), KeyMixTransition(Windows(kmt))), kEdited);
  ASSERT_EQ(bytes.size(), kEdited * kField);
  ExpectFields(bytes, kEdited, [&](std::size_t field, std::size_t i, std::size_t pixel) {
    const bool luma = i < kLuma;
    int want = KeyMixLayer(file, field, i, pixel);
    if (field >= kFields / 2 - 10 && field < kFields / 2) {
      const char* tr = wipe.data() + 52 + (field - (kFields / 2 - 10)) * kTrRecord;
      want = Transition(want, luma ? 235 : 128, static_cast<uint8_t>(tr[i]),
                        static_cast<uint8_t>(tr[3 * kLuma + pixel]), static_cast<uint8_t>(tr[2 * kLuma + pixel]));
    }
    return want;
  });
  EXPECT_NE(program.LogText().find(" Render ended: 45 frames, 100 %, status 0"), std::string::npos) << Report();
}

TEST_F(KeyMixCase, MissingKeyMixFileRendersUnkeyedAndLogsThePath) {
  const std::string missing = "C:\\e2e\\in\\nosuch.km";
  const std::string bytes = Render(Timeline(KeyMixParameters(missing)));
  ASSERT_EQ(bytes.size(), kFields * kField);
  for (std::size_t field = 0; field < kFields; ++field) {
    const int y = field < kFields / 2 ? 16 : 235;
    std::size_t off = 0;
    for (std::size_t i = 0; i < kField; ++i)
      off += static_cast<uint8_t>(bytes[field * kField + i]) != (i < kLuma ? y : 128);
    EXPECT_EQ(off, 0u) << "field " << field;
  }
  EXPECT_NE(program.LogText().find("Failed to open KM file " + missing), std::string::npos) << Report();
}

// The text key of the two-area title's frame, top-down, from FreeType and HarfBuzz:
// its glyphs at their places on the 768-column surface of a 4:3 576-line
// screen (25 area units a pixel), resampled to 720 columns as the container
// resamples its surfaces.
std::vector<uint8_t> TitleTextKey() {
  constexpr int kSurface = 768, kLines = 576;
  std::vector<uint8_t> alpha(static_cast<size_t>(kSurface) * kLines, 0);
  const struct {
    double points, top;
    const char* text;
  } areas[] = {{36, 60, "Title"}, {28, 360, "Second line"}};
  for (const auto& a : areas) {
    const cgtest::Reference face("DejaVu Sans", a.points * 96.0 / 72);
    const auto drawn = face.Alpha(face.Shape(a.text, 60, a.top + face.Ascender()), kSurface, kLines);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = std::max(alpha[i], drawn[i]);
  }
  // Bottom-up B, G, R, A rows in, top-down rows out.
  std::vector<uint8_t> bgra(alpha.size() * 4, 0);
  for (int y = 0; y < kLines; ++y)
    for (int x = 0; x < kSurface; ++x)
      bgra[(static_cast<size_t>(kLines - 1 - y) * kSurface + x) * 4 + 3] = alpha[static_cast<size_t>(y) * kSurface + x];
  std::vector<uint8_t> resampled(static_cast<size_t>(kWidth) * kLines * 4);
  CCGContainer::ResampleRows(bgra.data(), kSurface, resampled.data(), kWidth, kLines);
  std::vector<uint8_t> key(static_cast<size_t>(kWidth) * kLines);
  for (size_t i = 0; i < key.size(); ++i) key[i] = resampled[i * 4 + 3];
  return key;
}

// The title's fade level at X ms: its fade-in of 400 ms.
int TitleOpacity(double x) {
  return x >= -0.00001 && x <= 400 ? static_cast<int>(x * 255 / 400) : 255;
}

// The title effect over the whole track (parameter text CONFIG).
std::string TitleTrackEffect(const std::string& config) {
  return "<vrkedl:trackeffect type=\"character_generator\"><vrkedl:parameters><vrkedl:key>config</vrkedl:key>"
         "<vrkedl:string>" + Escaped(config) + "</vrkedl:string></vrkedl:parameters></vrkedl:trackeffect>";
}

// The key-mixed timeline under the title, given inline and then as an "@"
// file: each field is the key-mix keying followed by the title's background
// and text fields keyed at its fade level, byte for byte.
TEST_F(KeyMixCase, TitleOverKeyMixEqualsThePreparedFieldsKeyedByteForByte) {
  const fs::path km = program.Mapped("C:\\e2e\\in") / "logo.km";
  const std::string file = MakeKeyMix(km);
  ASSERT_EQ(file.size(), 30 + 2 * kRecord);
  const std::string xml = cgtest::Xml(cgtest::TwoAreaTitle());
  ASSERT_FALSE(xml.empty());
  CCGContainer title;
  ASSERT_EQ(title.PreparePlay(576, 720, 3, 2, xml.c_str(), 1, 0, 0), 1);
  ASSERT_EQ(title.m_bBackground, 1);
  ASSERT_EQ(title.m_bPicture, 0);
  ASSERT_NE(title.m_pKMDatas, nullptr);
  ASSERT_NE(title.m_pKMDatasBack, nullptr);
  ASSERT_EQ(title.m_pKMDatas->GetNbFields(), 2u);
  const KMDatas* layers[] = {title.m_pKMDatasBack, title.m_pKMDatas};
  // The title covers something: a key that is all 0 would prove nothing.
  for (const KMDatas* layer : layers) {
    const uint8_t* k = layer->GetAlpha(0)->GetBuffer();
    EXPECT_TRUE(std::any_of(k, k + kLuma, [](uint8_t v) { return v != 0; }));
  }
  // The text fields are the frame's lines, even ones first, within 1 of
  // FreeType drawing the same glyphs.
  const std::vector<uint8_t> reference = TitleTextKey();
  for (unsigned f = 0; f < 2; ++f) {
    const uint8_t* key = title.m_pKMDatas->GetAlpha(f)->GetBuffer();
    int worst = 0;
    for (std::size_t y = 0; y < kHeight; ++y)
      for (std::size_t x = 0; x < kWidth; ++x)
        worst = std::max(worst, std::abs(key[y * kWidth + x] - reference[(2 * y + f) * kWidth + x]));
    EXPECT_LE(worst, 1) << "field " << f;
  }
  const auto expect = [&](const std::string& bytes) {
    ExpectFields(bytes, kFields, [&](std::size_t field, std::size_t i, std::size_t pixel) {
      int want = KeyMixLayer(file, field, i, pixel);
      const unsigned index = static_cast<unsigned>(field % 2);
      for (const KMDatas* layer : layers)
        want = Keyed(want, layer->GetBitmap(index)->buffer[i], layer->GetAlpha(index)->GetBuffer()[pixel],
                     TitleOpacity(20.0 * static_cast<double>(field)));
      return want;
    });
  };
  expect(Render(Timeline(KeyMixParameters(Windows(km)), "", TitleTrackEffect(xml))));
  EXPECT_NE(program.LogText().find(" Render ended: 50 frames, 100 %, status 0"), std::string::npos) << Report();

  const fs::path titleFile = program.Mapped("C:\\e2e\\in") / "title.xml";
  testsupport::WriteFile(titleFile, xml);
  expect(Render(Timeline(KeyMixParameters(Windows(km)), "", TitleTrackEffect("@" + Windows(titleFile)))));
}

// ---- the graphics playout effect -------------------------------------------------

// The graphics server simulator for the program, named in the data root's
// "orad.cfg"; its log holds each command in hexadecimal, one per line.
class GraphicsCase : public KeyMixCase {
 protected:
  void StartServer(const std::string& answer = "accept") {
    m_server = testpeers::PeerProcess::StartAnnouncing(testpeers::PeerProcess::Options(
        {QVN_GFXSERVER_SIM, "--log", m_log.string(), "--answer", answer}));
    const fs::path settings = program.Root() / "LocalAppData" / "Quorvane" / "orad.cfg";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "ip=127.0.0.1\r\nport=" << m_server.Port() << "\r\noutput=1\r\n";
  }
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // A two-second version-12 playlist of one colour clip under the playout
  // effect, rendered: its fields.
  std::string RenderPlaylist() {
    const fs::path plst = program.Mapped("C:\\e2e\\in") / "gfx.PLST";
    std::ofstream(plst) << "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                        << "VIDEO vsrc_color.dll \"YUV 60 90 200\" 0 2000 0 100 1 0\r\n"
                        << "VIDEO_FX \"GfxPlayout.dll\" 0 2000 0 "
                           "<config><app_mode>2</app_mode><pageId>1234</pageId></config>\r\n";
    return Render("<Source xsi:type=\"entities:MediaSources\">" + Source::File(Windows(plst)).xml + "</Source>");
  }
  // Fields of BYTES that are not flat Y, Cb, Cr.
  static std::size_t OffFields(const std::string& bytes, int y, int cb, int cr) {
    std::size_t off = 0;
    for (std::size_t field = 0; field * kField < bytes.size(); ++field) {
      const char* at = bytes.data() + field * kField;
      bool flat = true;
      for (std::size_t i = 0; flat && i < kField; ++i) {
        const int want = i < kLuma ? y : i < kLuma + kLuma / 2 ? cb : cr;
        flat = static_cast<uint8_t>(at[i]) == want;
      }
      off += !flat;
    }
    return off;
  }

  fs::path m_log = program.Scratch().File("gfxserver.log");
  testpeers::PeerProcess m_server;
};

TEST_F(GraphicsCase, PlaylistPlayoutLoadsPlaysAndUnloadsThePageAndPassesThePictures) {
  StartServer();
  const std::string bytes = RenderPlaylist();
  ASSERT_EQ(bytes.size(), kFields * kField);
  EXPECT_EQ(OffFields(bytes, 60, 90, 200), 0u);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"595CD5F7315C5C0D0A", "595C31323334F85C5C0D0A", "565C365C315C5C0D0A",
                                                  "565C355C335C315C315C313233345C325C5C0D0A"}));
  const std::string log = program.LogText();
  EXPECT_NE(log.find("The 'Play' command has been treated Successfully (Id=1234)"), std::string::npos) << Report();
  EXPECT_NE(log.find(" Render ended: 50 frames, 100 %, status 0"), std::string::npos) << Report();
}

TEST_F(GraphicsCase, ASilentServerStillLetsTheRenderComplete) {
  StartServer("silent");
  const std::string bytes = RenderPlaylist();
  ASSERT_EQ(bytes.size(), kFields * kField);
  EXPECT_EQ(OffFields(bytes, 60, 90, 200), 0u);
  const std::string log = program.LogText();
  for (const char* command : {"Load", "Play", "Unload"})
    EXPECT_NE(log.find(std::string("The '") + command + "' command has been treated UNsuccessfully (Id=1234)"),
              std::string::npos)
        << command << Report();
}

// An EDL's "orad" track effect asks for the rendering mode, which stops at
// the installation checker here: the clips render unchanged.
TEST_F(GraphicsCase, EdlGraphicsTrackEffectRendersUnchangedAndLogsTheCheckersText) {
  const std::string bytes =
      Render(Timeline("", "",
                      "<vrkedl:trackeffect type=\"orad\"><vrkedl:parameters><vrkedl:key>pageId</vrkedl:key>"
                      "<vrkedl:string>1234</vrkedl:string></vrkedl:parameters></vrkedl:trackeffect>"));
  ASSERT_EQ(bytes.size(), kFields * kField);
  EXPECT_EQ(OffFields(bytes.substr(0, kFields / 2 * kField), 16, 128, 128), 0u);
  EXPECT_EQ(OffFields(bytes.substr(kFields / 2 * kField), 235, 128, 128), 0u);
  const std::string log = program.LogText();
  EXPECT_NE(log.find("Some hires files or graphics are missing or cannot be reached. Please contact your "
                     "administrator."),
            std::string::npos)
      << Report();
  EXPECT_NE(log.find("Maestro NLE Server not running"), std::string::npos) << Report();
}

}  // namespace
}  // namespace qvn::e2e
