// GrabField jobs of server clips: a media file copied to an Ovx server
// simulator, which keeps it as a clip, then grabbed back from it.
#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/OvxSimPeer.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "transcoder/processors/grabfield/tests/DecoderMaker.h"
#include "transcoder/processors/grabfield/tests/FastClients.h"
#include "transcoder/processors/grabfield/tests/GrabFixture.h"
#include "transcoder/processors/restore/tests/FastServerWriters.h"
#include "transcoder/grabs/tests/GrabWriterTestSupport.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "transcoder/processors/restore/RestoreWriterFactories.h"

namespace {

using namespace grabtest;


std::string StoredClip(const ovxtest::OvxSim& sim) {
  for (const auto& l : sim.Commands())
    if (l.rfind("STOR ", 0) == 0 && l.find(".XML") == std::string::npos) return l.substr(5);
  return {};
}

TEST(ServerGrab, AClipWrittenToTheServerIsGrabbedBackFrameByFrame) {
  ftptest::ScopedFtpRecovery flags(true);
  ovxtest::OvxSim sim;
  auto sleeps = std::make_shared<std::vector<uint32_t>>();
  GrabFieldOptions grab = FastClients();
  // Once wrongType is set, every decoder is made for M-JPEG.
  auto wrongType = std::make_shared<bool>(false);
  grab.makeDecoder = [wrongType, made = AdapterDecoders()](qvn::media::OvxVideoCodec codec) {
    return made(*wrongType ? qvn::media::OvxVideoCodec::kMjpeg : codec);
  };
  grab.trainSleep = [sleeps](uint32_t ms) { sleeps->push_back(ms); };
  GrabRun run(grab, restoretest::FastServerWriters());
  const std::string src = run.dir.FileString("steps.mxf");
  qvn::testsupport::Ffmpeg(StepsD10Args(12) + " '" + src + "'");
  const int copied = run.Run(
      src,
      [&](QUORVANE_JOB& j) {
        QUORVANE_DESTINATION& d = j.AddDestinationPath("ftp://" + sim.Server() + "/clips/");
        d.bDestIsClip = true;
      },
      QvnJobType::kCopy);
  ASSERT_EQ(copied, 0) << run.initiator.message;
  const std::string clip = StoredClip(sim);
  ASSERT_FALSE(clip.empty());

  LogCapture log("quorvane.jobs.grabfield");
  struct Case {
    const char* name;
    int32_t field;
    int frame;
    int32_t essence;
  } cases[] = {
      {"short IN", QvnJob::Timecode::kShortIn, 0, 0},
      {"short OUT", QvnJob::Timecode::kShortOut, 11, 0},
      {"odd field of the day", 2 * 4 + 1, 4, 0},
      {"low resolution asked", QvnJob::Timecode::kShortIn, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int code = run.Run("ftp://" + sim.Server() + "/clips/" + clip, [&](QUORVANE_JOB& j) {
      j.boundaries.fieldTc.SetFieldCount(c.field);
      j.codecMode = qvn::media::CodecModeOf(c.essence);
      GrabRun::AddDest(j, run.out, std::string("s") + std::to_string(c.frame), "png");
    });
    ASSERT_EQ(code, 0) << run.initiator.message;
    const std::string jpg = run.initiator.written[0];
    EXPECT_EQ(ProbeSize(jpg), "720x576") << jpg;
    EXPECT_EQ(FrameOfLuma(MeanLuma(jpg)), c.frame) << MeanLuma(jpg);
  }
  EXPECT_NE(log.Text().find("Grab of low res codec not yet allowed, main codec selected"), std::string::npos);

  // A time of day past the clip's end.
  const int outside = run.Run("ftp://" + sim.Server() + "/clips/" + clip, [&](QUORVANE_JOB& j) {
    j.boundaries.fieldTc.SetFieldCount(5000);
    GrabRun::AddDest(j, run.out, "outside", "jpg");
  });
  EXPECT_EQ(outside, 8010);
  EXPECT_NE(run.initiator.message.find("out of clip limits"), std::string::npos) << run.initiator.message;
  // A clip that is no longer recorded is never waited for.
  EXPECT_TRUE(sleeps->empty());


  // Decoders that cannot read the clip: the writers give up, and a grab
  // that wrote no picture is no success.
  *wrongType = true;
  const int undecoded = run.Run("ftp://" + sim.Server() + "/clips/" + clip, [&](QUORVANE_JOB& j) {
    j.boundaries.fieldTc.SetFieldCount(QvnJob::Timecode::kShortIn);
    GrabRun::AddDest(j, run.out, "undecoded", "jpg");
  });
  EXPECT_EQ(undecoded, 6010);
  EXPECT_NE(run.initiator.message.find("No picture written"), std::string::npos) << run.initiator.message;
}

}  // namespace
