#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>

#include "edl/track_item.h"
#include "jobs/edl/tests/EdlRun.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::jobedl::testing::Edl;
using qvn::jobedl::testing::EdlRun;
using qvn::jobedl::testing::FakeMediaInfo;
using qvn::jobedl::testing::FileElement;
using qvn::jobedl::testing::RefElement;
using qvn::jobedl::testing::Track;

std::vector<vrkedl::Element*> Elements(EDL& edl) {
  std::vector<vrkedl::Element*> out;
  for (auto& item : edl.edits[0]->tracks[0]->items) {
    if (item->GetKind() == vrkedl::kElementItem) out.push_back(static_cast<vrkedl::Element*>(item.get()));
  }
  return out;
}

void ParseThreeElements(EdlRun& run, const std::string& type) {
  run.media.entries["/media/clip7.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  run.media.entries["/media/clip8.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  const std::string items = FileElement("clip7", "/media/clip7.mxf", "CLIP7", 100, 50) + RefElement("clip7", 300, 30) +
                            FileElement("clip8", "/media/clip8.mxf", "CLIP8", 20, 40);
  ASSERT_EQ(0, run.Parse(Edl("pal", type, Track("video", items)), 1)) << run.job.xStatus.GetMessage();
}

TEST(EdlSourceUpdate, SavedEdlPointsToTheProducedMediaWithTheSourceTiming) {
  EdlRun run;
  ParseThreeElements(run, "playlist");
  // The parse wrote the internal ids under the temporary key.
  const auto before = Elements(*run.vrkedl->Document());
  ASSERT_NE(nullptr, before[0]->elementInfo);
  ASSERT_NE(nullptr, before[0]->elementInfo->metadata->Find("TMP_QVN_MASTER_INTERNAL_ID"));

  ASSERT_EQ(0, run.parser->UpdateSourceEDL(run.handler.get())) << run.job.xStatus.GetMessage();
  qvn::testsupport::TempDir dir;
  const std::string path = dir.File("out/sub/target.edl").string();
  ASSERT_EQ(0, run.parser->Save(path.c_str())) << run.job.xStatus.GetMessage();

  const std::string saved = qvn::testsupport::ReadFile(path);
  EXPECT_EQ(std::string::npos, saved.find("TMP_QVN_MASTER_INTERNAL_ID"));
  auto reread = EDL::parse(path, false);
  const auto elements = Elements(*reread);
  ASSERT_EQ(3u, elements.size());
  ASSERT_NE(nullptr, elements[0]->GetMedia());
  EXPECT_EQ("clip7_1", elements[0]->GetMedia()->id);
  EXPECT_EQ("clip7_1", elements[1]->GetMedia()->id);
  EXPECT_EQ("clip8_2", elements[2]->GetMedia()->id);
  // The produced clip7 covers both uses (100 to 330): the elements keep
  // their place in it and their durations.
  EXPECT_EQ(0, elements[0]->in);
  EXPECT_EQ(200, elements[1]->in);
  EXPECT_EQ(50u, elements[0]->duration);
  EXPECT_EQ(30u, elements[1]->duration);
  EXPECT_EQ(0, elements[2]->in);
  const auto* location = dynamic_cast<const vrkedl::FileLocation*>(elements[0]->GetMedia()->mediaItems.at(0)->location.get());
  ASSERT_NE(nullptr, location);
  EXPECT_EQ("/out/0/CLIP7", location->path);
}

TEST(EdlSourceUpdate, TransitionExtensionsAreUndone) {
  EdlRun run;
  run.media.entries["/media/clip7.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  run.media.entries["/media/clip8.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  const std::string mix =
      "<transitioneffect type=\"video_mix\"><parameters><key>duration</key><integer>20</integer><key>position</key>"
      "<string>center</string></parameters></transitioneffect>";
  auto placed = [](std::string element, int insertion) {
    return element.insert(element.rfind("<in>"), "<insertion>" + std::to_string(insertion) + "</insertion>");
  };
  const std::string items = placed(FileElement("clip7", "/media/clip7.mxf", "CLIP7", 100, 50), 0) + mix +
                            placed(FileElement("clip8", "/media/clip8.mxf", "CLIP8", 200, 60), 50) + mix +
                            placed(RefElement("clip7", 1000, 40), 110);
  ASSERT_EQ(0, run.Parse(Edl("pal", "timeline", Track("video", items)), 1)) << run.job.xStatus.GetMessage();
  // The middle element was lengthened by 10 on each side for the mixes.
  const auto parsed = Elements(*run.vrkedl->Document());
  EXPECT_EQ(190, parsed[1]->in);
  EXPECT_EQ(80u, parsed[1]->duration);
  ASSERT_EQ(0, run.parser->UpdateSourceEDL(run.handler.get())) << run.job.xStatus.GetMessage();
  EXPECT_EQ(60u, parsed[1]->duration);
  EXPECT_EQ(50u, parsed[0]->duration);
  // clip8's produced media starts at the lengthened in point (190).
  EXPECT_EQ(10, parsed[1]->in);
}

TEST(EdlSave, FailuresGive6717) {
  struct SaveCase {
    const char* path;
    const char* message;
  };
  const std::vector<SaveCase> cases = {
      {"/proc/no-such-folder/target.edl", "Error while saving the target EDL [Invalid target path !]."},
      // Opens, but nothing can be written.
      {"/dev/full", "Error while saving the target EDL [Write failed !]."},
  };
  for (const SaveCase& c : cases) {
    EdlRun run;
    ParseThreeElements(run, "playlist");
    EXPECT_EQ(-1, run.parser->Save(c.path)) << c.path;
    EXPECT_EQ(6717, static_cast<int>(run.job.xStatus.GetCode())) << c.path;
    EXPECT_NE(std::string::npos, run.job.xStatus.GetMessage().find(c.message)) << run.job.xStatus.GetMessage();
  }
  EdlRun none;
  ParseThreeElements(none, "playlist");
  EXPECT_EQ(-1, none.parser->Save(nullptr));
  EXPECT_NE(std::string::npos, none.job.xStatus.GetMessage().find("NULL EDL target path provided !"));
}

TEST(EdlSave, BareFileNameSavesIntoTheCurrentFolder) {
  EdlRun run;
  ParseThreeElements(run, "playlist");
  qvn::testsupport::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const int r = run.parser->Save("bare.edl");
  std::filesystem::current_path(previous);
  EXPECT_EQ(0, r);
  EXPECT_TRUE(std::filesystem::exists(dir.File("bare.edl")));
}

}  // namespace
