// Values an administrator stores for the program through its tools: a
// server login's password in the protected form qvnprotect prints, merged
// into the registry with qvnreg, is the one the program logs in with. And
// HD MXF files made by ffmpeg: DVCPRO HD and AVC-Intra rewrapped to Avid
// OP-Atom and transcoded to ProRes, long-GOP H.264 refused at the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 10;

// What qvnprotect prints for PASSWORD, with the data root of the process
// environment (the program's, or another one's).
std::string ProtectedByTheTool(const std::string& password) {
  const auto run = qvn::testsupport::RunCommand({QVN_QVNPROTECT}, password + "\n");
  EXPECT_TRUE(run.Ok()) << run.err;
  return run.out.empty() ? std::string() : run.out.substr(0, run.out.size() - 1);
}

// The default login of the video servers, merged as a site would merge it.
void StoreDefaultServerLogin(const Program& program, const std::string& user, const std::string& stored) {
  const fs::path reg = program.Scratch().File("login.reg");
  qvn::testsupport::WriteFile(reg,
                              "Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Quorvane]\r\n"
                              "\"Default Video Server User\"=\"" + user + "\"\r\n"
                              "\"Default Video Server Password\"=\"" + stored + "\"\r\n");
  const auto run = qvn::testsupport::RunCommand({QVN_QVNREG, "import", reg.string()});
  ASSERT_TRUE(run.Ok()) << run.out << run.err;
}

TEST_F(E2eCase, AServerPasswordStoredInItsProtectedFormLogsTheProgramIn) {
  const std::string password = "Pr0t-e2e:Srv";
  OvxServer clips(program.Scratch().Path() / "clips", {"--user", "site", "--password", password});
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  ServerRef noLogin = clips.Ref();  // the request names no login: the registry's is used
  noLogin.login.clear();
  noLogin.password.clear();

  // A value made with another user's key does not open here: no login.
  std::string foreign;
  {
    qvn::testsupport::ScopedRoot other;
    foreign = ProtectedByTheTool(password);
  }
  ASSERT_TRUE(foreign.rfind("qvnp1:", 0) == 0) << foreign;
  StoreDefaultServerLogin(program, "site", foreign);
  const auto refused = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(noLogin, "111A")}));
  EXPECT_EQ(refused.status, "Failed") << refused.line;

  const std::string stored = ProtectedByTheTool(password);
  ASSERT_TRUE(stored.rfind("qvnp1:", 0) == 0) << stored;
  StoreDefaultServerLogin(program, "site", stored);
  const auto written = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(noLogin, "111A")}));
  EXPECT_TRUE(written.Done()) << Report();
  // The clip is on the server: read back with the login named in full.
  ServerRef login = clips.Ref();
  login.login = "site";
  login.password = password;
  const auto back = Run(TransferEnvelope(NextId(), Source::Clip(login, "111A"),
                                         {Dest::File("C:\\e2e\\back\\", "MXF_OP1a_XDCAM", "back")}));
  EXPECT_TRUE(back.Done()) << Report();
  EXPECT_EQ(FilesIn("C:\\e2e\\back\\").size(), 1u);

  // The clear password is in no hive of the data root.
  for (const auto& e : fs::recursive_directory_iterator(program.Root() / "registry")) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(qvn::testsupport::ReadFile(e.path()).find(password), std::string::npos) << e.path();
  }
}

// ffmpeg's DVCPRO HD and AVC-Intra 100 1080i MXF rewrapped to Avid OP-Atom
// by the in-process writer: a picture file with the source's packets and a
// file per sound channel of the same material package.
struct AtomCase {
  const char* name;
  const char* size;
  const char* coding;  // ffmpeg's output options of the picture
  const char* codec;
};

class AvidAtomFromFfmpeg : public E2eCase, public ::testing::WithParamInterface<AtomCase> {};

TEST_P(AvidAtomFromFfmpeg, RewrapKeepsEveryPicture) {
  const AtomCase& c = GetParam();
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / (std::string(c.name) + ".mxf");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=" + std::string(c.size) +
                           ":rate=25:d=0.4 -f lavfi -i sine=r=48000:f=440:d=0.4 -map 0:v -map 1:a " + c.coding +
                           " -c:a pcm_s16le -ac 1 -f mxf '" + source.string() + "'");
  ASSERT_EQ(qvn::testsupport::Ffprobe(source.string()).Value("codec_name"), c.codec);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest::File("C:\\e2e\\avid\\", "MXF_OPAtom_Avid", c.name)}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\avid");
  const fs::path pictures = out / (std::string(c.name) + "_V01.mxf");
  const auto video = qvn::testsupport::Ffprobe(pictures.string());
  EXPECT_EQ(video.Streams(), 1) << video.out;
  EXPECT_EQ(video.Value("codec_name"), c.codec);
  EXPECT_EQ(video.Value("width"), qvn::testsupport::Ffprobe(source.string()).Value("width"));
  // Pictures compared decoded: a DV rewrap writes its own DIF headers and
  // sound blocks around the source's video blocks.
  const std::string pictureMd5s = qvn::testsupport::DecodedVideoMd5s(pictures.string());
  EXPECT_EQ(std::count(pictureMd5s.begin(), pictureMd5s.end(), '\n'), 10) << pictureMd5s;
  EXPECT_EQ(pictureMd5s, qvn::testsupport::DecodedVideoMd5s(source.string()));
  const auto sound = qvn::testsupport::Ffprobe((out / (std::string(c.name) + "_A01.mxf")).string());
  EXPECT_EQ(sound.Value("codec_type"), "audio") << sound.out;
  EXPECT_EQ(sound.Value("TAG:material_package_umid"), video.Value("TAG:material_package_umid"));
}

INSTANTIATE_TEST_SUITE_P(
    Hd, AvidAtomFromFfmpeg,
    ::testing::Values(AtomCase{"dvcprohd", "1440x1080", "-vf setfield=tff -c:v dvvideo -pix_fmt yuv422p", "dvvideo"},
                      AtomCase{"avci100", "1920x1080",
                               "-vf setfield=tff -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le "
                               "-flags +ildct+ilme -x264-params interlaced=1",
                               "h264"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same ffmpeg files transcoded to ProRes: every picture near ffmpeg's own
// decode of the source (the codec's loss only; a frame off falls far below).
TEST_P(AvidAtomFromFfmpeg, TranscodeToProResIsFfmpegsDecode) {
  const AtomCase& c = GetParam();
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / (std::string(c.name) + ".mxf");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=" + std::string(c.size) +
                           ":rate=25:d=0.4 -f lavfi -i sine=r=48000:f=440:d=0.4 -map 0:v -map 1:a " + c.coding +
                           " -c:a pcm_s16le -ac 1 -f mxf '" + source.string() + "'");
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)),
      {Dest::Encoded("C:\\e2e\\out\\", c.name, "enc_prores.dll", ".mov", "<FType>QT</FType><VType>PRORES_422HQ</VType>")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / (std::string(c.name) + ".mov");
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(Probe(out).frames, 10);
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "info", "-i", out.string(), "-i", source.string(), "-filter_complex",
       "[0:v]format=yuv422p,scale=1920:1080[a];[1:v]format=yuv422p,scale=1920:1080[b];[a][b]psnr", "-f", "null", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t at = r.err.find(" min:");
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_GT(std::atof(r.err.c_str() + at + 5), 45.0) << r.err.substr(r.err.rfind("PSNR"));
}

// Long-GOP H.264 in an OP1a MXF (as XAVC Long GOP cameras and ffmpeg write
// it) is read by no source of the program: the job fails at the source's
// open and writes nothing, as the README's list says.
TEST_F(E2eCase, LongGopH264MxfIsRefusedAtTheSource) {
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / "xavcl.mxf";
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25:d=0.48 -c:v libx264 -pix_fmt yuv420p -g 12 "
                           "-f mxf '" + source.string() + "'");
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "copy")}));
  EXPECT_EQ(outcome.status, "Failed") << outcome.line;
  EXPECT_EQ(outcome.statusCode, 4500) << outcome.line;
  EXPECT_TRUE(FilesIn("C:\\e2e\\out\\").empty()) << Report();
}

}  // namespace
