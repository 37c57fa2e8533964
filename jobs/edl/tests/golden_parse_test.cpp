// Each EDL of data/ is parsed through the real handler into the recording
// processor; the calls, the timeline description and the status must equal
// the list in data/<name>.golden. QVN_UPDATE_GOLDEN=1 rewrites the lists
// (review the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "jobs/edl/EDLHandler.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "jobs/edl/tests/RecordingNle.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::jobedl::testing::CountingIds;
using qvn::jobedl::testing::FakeMediaInfo;
using qvn::jobedl::testing::RecordingNle;

std::string DataFile(const std::string& name) { return std::string(JOBEDL_DATA_DIR) + "/" + name; }

struct GoldenCase {
  const char* name;
  int32_t backupMode;
};

class EdlGolden : public ::testing::TestWithParam<GoldenCase> {};

std::string ParseFixture(const GoldenCase& c) {
  RecordingNle nle;
  FakeMediaInfo media;
  // Every media file of the fixtures: 25i with two audio channels, except
  // the "audio" ones, which have no picture; server clips likewise.
  for (const char* path : {"/media/clip7.mxf", "/media/clip8.mxf", "/media/cam1.mxf", "/media/cam2.mxf",
                           "/media/wide.mxf"}) {
    media.entries[path].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  }
  media.entries["/media/music.wav"].info = FakeMediaInfo::Info(3, 0, 2, 0, 5000);
  nle.selectiveProfile = "";
  QUORVANE_JOB job;
  job.jobType = QvnJobType::kEdlBackup;
  job.edlBackupMode = c.backupMode;
  QUORVANE_DESTINATION dest;
  dest.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("/out/"));
  dest.nleProcessor = &nle;
  job.AddDestination(dest);
  // File medias need a selective profile unless everything is transcoded:
  // the fixtures' files are treated as ready for the target.
  nle.selectiveProfile =
      "<VrkEncoder><DllName>enc_x.dll</DllName><Extension>mxf</Extension><VrkEncoderCfg><FileType>MXFOP1a</FileType>"
      "</VrkEncoderCfg></VrkEncoder>";

  const std::string text = qvn::testsupport::ReadFile(DataFile(std::string(c.name) + ".xml"));
  auto parser = COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), nullptr, &job.xStatus);
  if (!parser) {
    try {
      EDL::parse(text.c_str(), static_cast<unsigned>(text.size()), false);
    } catch (const std::exception& e) {
      return std::string("no parser: ") + e.what() + "\n";
    }
    return "no parser\n";
  }
  COvxGbMetaProcEDLHandler handler(&job, nullptr, &media);
  CountingIds ids;
  handler.idGenerator = &ids;
  const int r = parser->Parse(&handler, 0);
  std::ostringstream out;
  out << nle.Joined();
  const sTimeLineInfo& tl = parser->timeLineInfo;
  out << "= parse " << r << " status " << static_cast<int>(job.xStatus.GetCode()) << "\n";
  out << "= timeline '" << tl.name << "' start " << tl.start << " system " << tl.videoSystem << " audio "
      << tl.audioChannelCount << " tracks";
  for (const auto& n : tl.trackNames) out << " '" << n << "'";
  out << "\n= medias " << handler.GetSourceMediaCount();
  for (const auto& [key, m] : media.fetches) out << " " << key << "x" << m;
  out << "\n";
  return out.str();
}

TEST_P(EdlGolden, CallsEqualTheExpectedList) {
  const GoldenCase& c = GetParam();
  const std::string actual = ParseFixture(c);
  const std::string goldenPath = DataFile(std::string(c.name) + ".golden");
  if (const char* update = std::getenv("QVN_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(goldenPath) << actual;
  }
  EXPECT_EQ(qvn::testsupport::ReadFile(goldenPath), actual);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EdlGolden,
                         ::testing::Values(GoldenCase{"playlist", 2}, GoldenCase{"timeline", 0}, GoldenCase{"effects", 2},
                                           GoldenCase{"group", 2}),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
