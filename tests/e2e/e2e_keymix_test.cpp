// Key-mix and graphics effects through the running program: an inline Vrk
// EDL timeline of colour clips, the first keyed with a key-mix file made by
// kmtool (two fields, fades of 5 frames in and out), rendered into the raw
// test encoder through the real Keyblend plug-in: every field must equal the
// reference keying of the file's planes, byte for byte. The graphics
// playout effect (GfxPlayout) drives the graphics server simulator named in
// the data root's settings file from a playlist, and stops at its
// installation checker in an EDL: the video passes unchanged either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/processors/ImageProcessor.h"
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

std::string RawProfile() {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"edit\"><Format "
         "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_rawtest.dll</DllName>"
         "<FType>Raw</FType><Extension>.raw</Extension><VrkEncoderCfg><RawTest/></VrkEncoderCfg></VrkEncoder>"
         "</Profile></Format><MetadataOutputFile/></Dest>";
}

// Black for one second, keyed with KEYMIX (EDL parameters; none when
// empty), then white, joined by TRANSITION (a transition element, may be
// empty), under the track effects TRACKEFFECTS.
std::string Timeline(const std::string& keymix, const std::string& transition = "",
                     const std::string& trackEffects = "") {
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
      transition + element("whiteclip\" color=\"#FFFFFF", 50, "") + trackEffects +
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
    const fs::path out = program.Mapped("C:\\e2e\\out") / "edit.raw";
    const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
    EXPECT_EQ(pushes.size(), fields / 2) << Report();
    if (!pushes.empty()) {
      EXPECT_NE(pushes[0].find(":YY2F:2"), std::string::npos) << pushes[0];
    }
    std::string bytes = fs::exists(out) ? testsupport::ReadFile(out) : std::string();
    EXPECT_EQ(bytes.size(), fields * kField);
    fs::remove_all(program.Mapped("C:\\e2e\\out"));
    return bytes;
  }
};

// The first clip keyed, then a key-mix transition over its last 10 fields
// into the second (which starts under it, 200 ms early).
TEST_F(KeyMixCase, KeyMixAndKeyMixTransitionEqualTheReferenceByteForByte) {
  const fs::path km = program.Mapped("C:\\e2e\\in") / "logo.km";
  const std::string file = MakeKeyMix(km);
  constexpr std::size_t kRecord = kLuma * 3;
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
  for (std::size_t field = 0; field < kEdited; ++field) {
    const double ms = 20.0 * static_cast<double>(field);
    const char* record = file.data() + 30 + (field % 2) * kRecord;
    const char* at = bytes.data() + field * kField;
    std::size_t off = 0;
    std::string first;
    for (std::size_t i = 0; i < kField; ++i) {
      const bool luma = i < kLuma;
      const std::size_t chroma = luma ? 0 : (i - kLuma) % (kLuma / 2);
      const std::size_t pixel = luma ? i : (chroma / (kWidth / 2)) * kWidth + 2 * (chroma % (kWidth / 2));
      int want = field < kFields / 2 ? (luma ? 16 : 128) : (luma ? 235 : 128);
      if (field < kFields / 2)
        want = Keyed(want, static_cast<uint8_t>(record[i]), static_cast<uint8_t>(record[2 * kLuma + pixel]),
                     Opacity(ms));
      if (field >= kFields / 2 - 10 && field < kFields / 2) {
        const char* tr = wipe.data() + 52 + (field - (kFields / 2 - 10)) * kTrRecord;
        want = Transition(want, luma ? 235 : 128, static_cast<uint8_t>(tr[i]),
                          static_cast<uint8_t>(tr[3 * kLuma + pixel]), static_cast<uint8_t>(tr[2 * kLuma + pixel]));
      }
      const int got = static_cast<uint8_t>(at[i]);
      if (got != want && off++ == 0) first = "byte " + std::to_string(i) + ": " + std::to_string(got) + ", " +
                                            std::to_string(want) + " expected";
    }
    EXPECT_EQ(off, 0u) << "field " << field << " at " << ms << " ms, first " << first;
  }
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
