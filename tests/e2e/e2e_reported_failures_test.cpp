// Jobs whose outcome must say what was really written: the rewrap of a D-10
// source file that ends before the length its header gives, and the file it
// leaves.
// (A growing file's render ends with its frames: the growing DV case of
// e2e_media_transcode_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

class ReportedFailures : public E2eCase {};

// A D-10 file cut in the middle of its essence holds fewer pictures than its
// header gives, and does not grow: its rewrap (as the rewrap child of an EDL
// job) fails as a source not read whole instead of ending Done with the
// pictures the file still had.
TEST_F(ReportedFailures, ARewrapOfATruncatedD10SourceFails) {
  constexpr int kFrames = 25;
  const fs::path whole = Fixture("src.mxf", MakeD10, kFrames, "00:00:00:00");
  const fs::path cut = program.Mapped("C:\\e2e\\in") / "cut.mxf";
  fs::create_directories(cut.parent_path());
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) / 2);
  const auto outcome =
      Run(TransferEnvelope(NextId(), Source::File(Windows(cut)), {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "cut")}));
  EXPECT_FALSE(outcome.Done()) << outcome.line << Report();
  // The file could not be read whole: the status says so, not that its format is unknown.
  EXPECT_EQ(outcome.statusCode, 4510) << outcome.line << Report();
  EXPECT_NE(outcome.line.find("Source read failed"), std::string::npos) << outcome.line;
}

// A rewrap of a D-10 file cut at 55 % fails when the file ends: the movie
// written of the pictures it read (its headers rewritten at the close, so
// that it plays as a whole movie) is removed, as a failed copy leaves
// nothing; a destination that asked to keep what was written keeps it.
TEST_F(ReportedFailures, AFailedRewrapRemovesItsFileUnlessAskedToKeepIt) {
  constexpr int kFrames = 50;
  const fs::path whole = Fixture("src.mxf", MakeD10, kFrames, "00:00:00:00");
  const fs::path cut = program.Mapped("C:\\e2e\\in") / "cut.mxf";
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) * 55 / 100);
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keepPartial" : "default");
    Dest dest = Dest::File("C:\\e2e\\out\\", "QuickTime_Movie", keep ? "kept" : "cut");
    if (keep) dest.xml.insert(dest.xml.find(" path="), " keepPartial=\"True\"");
    const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(cut)), {dest}));
    EXPECT_EQ(outcome.status, "Failed") << outcome.line << Report();
    const auto left = FilesIn("C:\\e2e\\out");
    if (!keep) {
      EXPECT_TRUE(left.empty()) << left.front() << "\n" << Report();
      continue;
    }
    ASSERT_EQ(left.size(), 1u) << Report();
    EXPECT_EQ(left[0].filename(), "kept.mov");
    const int frames = Probe(left[0]).frames;
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, kFrames);
  }
}

// A rewrap of a file to a QuickTime movie and to a file that cannot be
// opened (a folder holds its name, overwritten as asked: 4010), in either
// order: the job fails and leaves no movie; one kept as asked stays.
// (The same after a folder swapped for a link out: e2e_link_swap_test.cpp.)
TEST_F(ReportedFailures, ARewrapWhoseOtherDestinationCannotBeOpenedLeavesNoMovie) {
  const fs::path source = Fixture("src.mxf", MakeD10, 5, "00:00:00:00");
  fs::create_directories(program.Mapped("C:\\e2e\\taken\\clip.mxf"));
  Dest refused = Dest::File("C:\\e2e\\taken\\", "MXF_OP1a_XDCAM", "clip");
  refused.xml.insert(refused.xml.find(" path="), " filenameCollisionPolicy=\"Overwrite\"");
  for (const bool keep : {false, true}) {
    for (const bool first : {true, false}) {
      SCOPED_TRACE(std::string(first ? "movie first" : "movie second") + (keep ? ", keepPartial" : ""));
      fs::remove_all(program.Mapped("C:\\e2e\\out"));
      Dest movie = Dest::File("C:\\e2e\\out\\", "QuickTime_Movie", "movie");
      if (keep) movie.xml.insert(movie.xml.find(" path="), " keepPartial=\"True\"");
      const auto outcome =
          Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                               first ? std::vector<Dest>{movie, refused} : std::vector<Dest>{refused, movie}));
      EXPECT_EQ(outcome.status, "Failed") << outcome.line << Report();
      EXPECT_EQ(outcome.statusCode, 4010) << outcome.line;
      const auto left = FilesIn("C:\\e2e\\out");
      if (keep) {
        ASSERT_EQ(left.size(), 1u) << Report();
        EXPECT_EQ(left[0].filename(), "movie.mov");
      } else {
        EXPECT_TRUE(left.empty()) << left.front() << "\n" << Report();
      }
      EXPECT_TRUE(fs::is_directory(program.Mapped("C:\\e2e\\taken\\clip.mxf")));
    }
  }
}

}  // namespace
}  // namespace qvn::e2e
