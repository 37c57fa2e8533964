// The target quorvane_runtime alone, as scripts/run.sh builds it: a fresh
// build folder (the same compiler and flags, no tests) builds only that
// target, and the program it made runs the jobs that need more than the
// program itself: an OP-Atom rewrap through amthost and a transcode through
// an encoder plug-in. A module or program the target forgot fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
namespace ts = qvn::testsupport;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;

// The fresh build folder, configured and built once per test program.
const fs::path& RuntimeBuild() {
  static const fs::path dir = fs::path(QVN_BUILD_DIR) / "runtime-alone";
  static const bool built = [] {
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::vector<std::string> configure{QVN_CMAKE, "-S", QVN_SOURCE_DIR, "-B", dir.string(), "-G", "Ninja",
                                       "-DQVN_TESTS=OFF", "-DQVN_BENCH=OFF"};
    // The compiler and flags of this build, one NAME=VALUE a line.
    std::istringstream cache(ts::ReadFile(QVN_RUNTIME_CACHE_FILE));
    for (std::string line; std::getline(cache, line);)
      if (!line.empty()) configure.push_back("-D" + line);
    const auto c = ts::RunCommand(configure);
    if (!c.Ok()) {
      ADD_FAILURE() << "configure failed:\n" << c.out << c.err;
      return false;
    }
    const unsigned jobs = std::max(2u, std::thread::hardware_concurrency());
    const auto b = ts::RunCommand({QVN_CMAKE, "--build", dir.string(), "--target", "quorvane_runtime", "--", "-j",
                                   std::to_string(jobs)});
    if (!b.Ok())
      ADD_FAILURE() << "quorvane_runtime alone did not build:\n"
                    << b.out.substr(b.out.size() > 8000 ? b.out.size() - 8000 : 0) << b.err;
    return b.Ok();
  }();
  (void)built;
  return dir;
}

ProgramOptions FromRuntimeBuild() {
  ProgramOptions o;
  o.program = RuntimeBuild() / "qvn_lib" / "Quorvane";
  o.qvnreg = RuntimeBuild() / "qvn_lib" / "qvnreg";
  o.installValues = RuntimeBuild() / "qvn_lib" / "Quorvane-install.reg";
  return o;
}

class RuntimeTarget : public E2eCase {
 protected:
  RuntimeTarget() : E2eCase(FromRuntimeBuild()) {}
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(RuntimeBuild(), ec);  // several GB of objects
  }
};

TEST_F(RuntimeTarget, AloneRunsTheToolkitAndEncoderJobs) {
  const fs::path xdcam = Fixture("xdcamhd.mxf", MakeXdcamHd, kFrames, "");
  const auto opatom = Run(TransferEnvelope(NextId(), Source::File(Windows(xdcam)),
                                           {Dest::File("C:\\e2e\\avid\\", "MXF_OPAtom_Avid", "xd")}));
  ASSERT_TRUE(opatom.Done()) << Report();
  EXPECT_EQ(ts::Ffprobe((program.Mapped("C:\\e2e\\avid") / "xd_V01.mxf").string()).Value("nb_read_packets"),
            ts::Ffprobe(xdcam.string()).Value("nb_read_packets"));

  const fs::path dv = Fixture("src.dv", MakeDv, kFrames);
  const auto transcoded = Run(TransferEnvelope(
      NextId(), Source::File(Windows(dv)),
      {Dest::Encoded("C:\\e2e\\prores\\", "hq", "enc_prores.dll", ".mov", "<FType>QT</FType><VType>PRORES_422HQ</VType>")}));
  ASSERT_TRUE(transcoded.Done()) << Report();
  const MediaFacts prores = Probe(program.Mapped("C:\\e2e\\prores") / "hq.mov");
  EXPECT_EQ(prores.videoCodec, "prores");
  EXPECT_EQ(prores.frames, kFrames);
}

}  // namespace
