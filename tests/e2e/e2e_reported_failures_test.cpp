// Jobs whose outcome must say what was really written: the rewrap child of
// an EDL job whose D-10 source file ends before the length its header gives.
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

}  // namespace
}  // namespace qvn::e2e
