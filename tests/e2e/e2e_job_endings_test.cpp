// What the program says of a job that ended: the length its status CSV line
// gives for each kind of job that moves media.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// Copy, rewrap, transcode, backup and transfer of a 12- and a 50-frame clip:
// the CSV's Duration is the length moved, a PAL timecode.
TEST_F(ServerCase, StatusCsvDurationIsTheLengthMoved) {
  OvxServer target(program.Scratch().Path() / "target");
  const struct {
    int frames;
    const char* duration;
  } lengths[] = {{12, "00:00:00:12 "}, {50, "00:00:02:00 "}};
  for (const auto& l : lengths) {
    const std::string n = std::to_string(l.frames);
    SCOPED_TRACE(n + " frames");
    const fs::path source = Fixture("src" + n + ".mxf", MakeD10, l.frames);
    const std::string clip = std::to_string(100 + l.frames) + "A";
    const Source file = Source::File(Windows(source));
    const struct {
      const char* jobType;
      Source from;
      Dest to;
    } jobs[] = {
        {"Copy", file, Dest::Clip(server.Ref(), clip)},
        {"Rewrap", file, Dest::File("C:\\e2e\\rewrap\\", "QuickTime_Movie", "rewrap" + n)},
        {"Transcode", file, Dest::Encoded("C:\\e2e\\dv\\", "dv" + n, "enc_dv.dll", ".mov", "<FType>QT</FType>")},
        {"Backup", Source::Clip(server.Ref(), clip), Dest::File("C:\\e2e\\backup\\", "MXF_OP1a_XDCAM", "backup" + n)},
        {"Ovx Transfer", Source::Clip(server.Ref(), clip),
         Dest::Clip(target.Ref(), std::to_string(200 + l.frames) + "B")},
    };
    for (const auto& j : jobs) {
      SCOPED_TRACE(j.jobType);
      const JobOutcome outcome = Run(TransferEnvelope(NextId(), j.from, {j.to}));
      ASSERT_TRUE(outcome.Done()) << Report();
      EXPECT_EQ(outcome.jobType, j.jobType) << outcome.line;
      EXPECT_EQ(outcome.duration, l.duration) << outcome.line;
    }
  }
}

}  // namespace
