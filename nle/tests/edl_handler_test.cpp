// The EDL processing of an EDL backup job on the Vrk EDL target as the
// factory makes it: the handler finds the target's timeline by cast and
// registers every source medium with it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jobs/edl/tests/EdlRun.h"
#include "nle/NleExport.h"
#include "nle/VrkEdlProcessor.h"
#include "testsupport/RequestPaths.h"

namespace {

using qvn::jobedl::testing::Edl;
using qvn::jobedl::testing::FakeMediaInfo;
using qvn::jobedl::testing::FileElement;
using qvn::jobedl::testing::RefElement;
using qvn::jobedl::testing::Track;

std::string Configuration() {
  return std::string("<NLE name='Vrk EDL'><SelectiveTranscodeTargets><SelectiveTranscodeTarget SourceCodec='-1'>") +
         qvn::jobedl::testing::kSelectiveProfile + "</SelectiveTranscodeTarget></SelectiveTranscodeTargets></NLE>";
}

struct RealTargetRun {
  RealTargetRun() : processor(nle_export::CreateNLEProcessor(Configuration().c_str())), run(processor.get(), "/out/0/") {}
  CVrkNLEVrkEDLProcessor& Target() { return *dynamic_cast<CVrkNLEVrkEDLProcessor*>(processor.get()); }
  int Parse(const std::string& text) { return run.Parse(text); }

  std::unique_ptr<CVrkNLEProcessor> processor;
  qvn::jobedl::testing::ProcessorEdlRun run;
  FakeMediaInfo& media = run.media;
  QUORVANE_JOB& job = run.job;
  std::unique_ptr<COvxGbMetaProcEDLHandler>& handler = run.handler;
};

TEST(EdlOnVrkEdlTarget, OneMediaUsedTwiceIsOneClipCoveringBothUses) {
  RealTargetRun run;
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  const std::string track = FileElement("a", "/media/a.mxf", "A", 100, 50) + RefElement("a", 400, 30);
  ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", track)))) << run.job.xStatus.GetMessage();
  ASSERT_EQ(run.Target().Clips().size(), 1u);
  const _sNLEInfos& clip = *run.Target().Clips()[0];
  // Fields 100 to 430 of an interlaced clip, in frames.
  EXPECT_EQ(clip.inPoint, 50);
  EXPECT_EQ(clip.duration, 165u);
  EXPECT_EQ(clip.markIn, 50);
  EXPECT_EQ(clip.audioLength, 165u * 1920);
}

TEST(EdlOnVrkEdlTarget, ChildJobsTranscodeWithTheTargetsSelectiveProfile) {
  RealTargetRun run;
  run.job.Dests.front().metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined("/side/"));
  run.media.entries["/media/a.mxf"].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
  ASSERT_EQ(0, run.Parse(Edl("pal", "playlist", Track("video", FileElement("a", "/media/a.mxf", "A", 100, 50)))))
      << run.job.xStatus.GetMessage();
  const auto* children = run.handler->GenerateChildJobs(nullptr, nullptr);
  ASSERT_NE(children, nullptr);
  // The caller owns the child jobs.
  std::vector<std::unique_ptr<QUORVANE_JOB>> owned(children->begin(), children->end());
  ASSERT_EQ(owned.size(), 1u);
  const QUORVANE_JOB* child = owned.front().get();
  ASSERT_FALSE(child->Dests.empty());
  EXPECT_NE(child->Dests.front().encoderProfileXml.find("enc_x.dll"), std::string::npos);
  EXPECT_EQ(child->source.path.GetPath(), "/media/a.mxf");
  EXPECT_TRUE(run.job.xStatus.IsOk()) << run.job.xStatus.GetMessage();
  // The child's side file in the side-file folder is the target's to delete with the edit.
  const std::string side = child->Dests.front().metadataHandler.GetMetadataPath();
  EXPECT_EQ(side.rfind("/side/", 0), 0u) << side;
  EXPECT_EQ(run.Target().EDLFiles(), std::vector<std::string>{side});
}

}  // namespace
