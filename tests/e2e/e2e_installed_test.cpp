// The program as an installed tree: `cmake --install` into a fresh prefix,
// started from another folder with the prefix's own registry tool and
// installation values, configured as a remote configurator does; then a
// rewrap, a transcode through an encoder plug-in and an OP-Atom job through
// amthost, each of which needs a part of the tree found from bin/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
namespace ts = qvn::testsupport;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;

// The install prefix, made once per test program.
const fs::path& Prefix() {
  static ts::TempDir dir("qvn-installed-");
  static const bool installed = [] {
    const auto r = ts::RunCommand({QVN_CMAKE, "--install", QVN_BUILD_DIR, "--prefix", dir.Path().string()});
    if (!r.Ok()) ADD_FAILURE() << "cmake --install failed:\n" << r.out << r.err;
    return r.Ok();
  }();
  (void)installed;
  return dir.Path();
}

ProgramOptions Installed() {
  ProgramOptions o;
  o.dragAndDrop = false;  // jobs only after the Configure request
  o.program = Prefix() / "bin" / "Quorvane";
  o.qvnreg = Prefix() / "bin" / "qvnreg";
  o.installValues = Prefix() / "share" / "quorvane" / "Quorvane-install.reg";
  return o;
}

class InstalledTree : public E2eCase {
 protected:
  InstalledTree() : E2eCase(Installed()) {}
};

TEST_F(InstalledTree, RunsJobsFromAnotherFolder) {
  ASSERT_TRUE(fs::is_regular_file(Prefix() / "bin" / "Quorvane"));
  for (const char* tool : {"amthost", "fluxbench", "media_probe", "blockdump", "tarrodump", "kmtool"})
    EXPECT_TRUE(fs::is_regular_file(Prefix() / "bin" / tool)) << tool;
  EXPECT_TRUE(fs::is_regular_file(Prefix() / "share" / "quorvane" / "schema" / "job.wsdl"));
  EXPECT_TRUE(fs::is_regular_file(Prefix() / "lib" / "quorvane" / "plugins" / "enc_prores.so"));
  EXPECT_TRUE(fs::is_regular_file(Prefix() / "lib" / "quorvane" / "qvn_symbolizer"));
  // Nothing of the build tree is reached: the program's shared libraries
  // come from the prefix.
  const auto ldd = ts::RunCommand({"ldd", (Prefix() / "bin" / "Quorvane").string()});
  ASSERT_TRUE(ldd.Ok()) << ldd.err;
  EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
  EXPECT_EQ(ldd.out.find(QVN_BUILD_DIR), std::string::npos) << ldd.out;

  // A rewrap.
  const fs::path d10 = Fixture("d10.mxf", MakeD10, kFrames);
  const fs::path rewrapped = RewrapToOneFile(d10, "MXF_OP1a_XDCAM");
  ASSERT_FALSE(rewrapped.empty()) << Report();
  EXPECT_EQ(Probe(rewrapped).frames, kFrames);

  // A transcode through the ProRes encoder plug-in of lib/quorvane/plugins.
  const fs::path dv = Fixture("src.dv", MakeDv, kFrames);
  const auto transcoded = Run(TransferEnvelope(
      NextId(), Source::File(Windows(dv)),
      {Dest::Encoded("C:\\e2e\\prores\\", "hq", "enc_prores.dll", ".mov", "<FType>QT</FType><VType>PRORES_422HQ</VType>")}));
  ASSERT_TRUE(transcoded.Done()) << Report();
  EXPECT_EQ(transcoded.jobType, "Transcode");
  const MediaFacts prores = Probe(program.Mapped("C:\\e2e\\prores") / "hq.mov");
  EXPECT_EQ(prores.videoCodec, "prores");
  EXPECT_EQ(prores.frames, kFrames);

  // An Avid OP-Atom rewrap through the installed amthost.
  const fs::path xdcam = Fixture("xdcamhd.mxf", MakeXdcamHd, kFrames, "");
  const auto opatom = Run(TransferEnvelope(NextId(), Source::File(Windows(xdcam)),
                                           {Dest::File("C:\\e2e\\avid\\", "MXF_OPAtom_Avid", "xd")}));
  ASSERT_TRUE(opatom.Done()) << Report();
  const ts::ProbeResult video = ts::Ffprobe((program.Mapped("C:\\e2e\\avid") / "xd_V01.mxf").string());
  EXPECT_EQ(video.Value("codec_name"), "mpeg2video") << video.out;
  EXPECT_EQ(video.Value("nb_read_packets"), ts::Ffprobe(xdcam.string()).Value("nb_read_packets"));
  EXPECT_NE(program.LogText().find("amthost"), std::string::npos) << "the toolkit session ran in amthost";
}

}  // namespace
