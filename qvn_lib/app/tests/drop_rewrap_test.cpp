// A file dropped with ALT held, through the program's processors: a Rewrap
// to the drop settings' target folder and wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/OvxSimPeer.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"
#include "platform/registry/registry.h"
#include "qvn_lib/app/ProgramProcessors.h"
#include "testsupport/media.h"
#include "qvn_lib/app/QuorvaneDrop.h"
#include "testsupport/testsupport.h"

namespace {

// Keeps the end status of the job.
class Watch : public QvnJobHelpers::IJobNotif {
 public:
  int OnNewJob(QUORVANE_JOB*) override { return 0; }
  void OnJobStatus(QUORVANE_JOB*, JobEvent, int32_t) override {}
  // The text is stored before the atomic code, so a thread that reads the code of a finished job
  // also finds that job's text complete. A later job overwrites both, so the values are those of
  // the last job to finish.
  void OnJobFinished(QUORVANE_JOB* job) override {
    msg = job->xStatus.GetMessage();
    code = static_cast<int>(job->xStatus.GetCode());
  }
  void OnJobRemoved(QUORVANE_JOB*) override {}
  // Starts at -1, which is not the 0 the tests expect, so a run in which no job finishes fails
  // instead of passing.
  std::atomic<int> code{-1};
  std::string msg;
};

TEST(DropRewrap, AltDroppedFileBecomesARewrap) {
  qvn::testsupport::ScopedRoot root;
  const std::string in = root.Root().string() + "/in.mxf";
  const std::string outDir = root.Root().string() + "/out/";
  std::filesystem::create_directories(outDir);
  // 480 ms at 25 frames per second gives 12 frames, the count ffprobe must find in the rewrapped
  // movie at the end.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000:f=440 -t 480ms"
                           " " + qvn::testsupport::Mpeg2CbrVideo() +
                           "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000"
                           " -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10"
                           " -ps 1 -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10 '" + in + "'");
  // The node serial number the MXF ids are made from.
  auto common =
      qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(common);
  common->SetDword("Global Serial Number", 12340);
  Watch watch;
  const quorvane_app::ProgramContext context = quorvane_app::MakeProgramContext();
  // The handler reports to the watch through a pointer, so the watch is declared first and
  // destroyed last.
  COvxGbJobHandler handler(&watch,
                           quorvane_app::ProgramProcessors(quorvane_app::MakeProgramProcessorOptions(context, {})),
                           quorvane_app::ProgramJobHandlerOptions());
  handler.StartJobHandler();
  // Holds a pointer to the handler, so it is declared after it and goes away before it.
  quorvane_app::CQuorvaneDrop drop(&handler);
  DropJobSettings s;
  s.showSettings = false;
  s.targetPath = outDir;
  s.targetFormat = 2;  // QuickTime
  quorvane_app::DropCommands c;
  c.testMode = [] { return true; };
  // The key state is set before the drop, in the order the main program's drop target uses; ALT is
  // what makes this drop a Rewrap.
  drop.SetKeyState(qvn::drop::kAlt);
  ASSERT_TRUE(drop.DropItems({in}, s, c));
  // DropItems only hands the job over; the wait of up to 60 seconds is for its end. Reading the
  // status or the folder earlier would race with the running job.
  ASSERT_EQ(drop.NoJobPending().Wait(60000), qvn::platform::WaitStatus::Signaled);
  // Stopped before the checks, so that no job is still reporting while the plain string msg is
  // read.
  handler.StopJobHandler();
  EXPECT_EQ(watch.code, 0) << watch.msg;
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(outDir)) written.push_back(e.path().string());
  // Directory iteration has no fixed order. Sorted, the movie comes before its side file, because
  // the names share their stem and ".mov" sorts before ".vrk.xml".
  std::sort(written.begin(), written.end());
  // The movie and, "XML Metadata" being on, its metadata side file.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(std::filesystem::path(written[0]).extension(), ".mov");
  // Cutting four characters removes ".mov", so a movie "a.mov" must have the side file
  // "a.vrk.xml".
  EXPECT_EQ(written[1], written[0].substr(0, written[0].size() - 4) + ".vrk.xml");
  std::ifstream side(written[1]);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string sideText((std::istreambuf_iterator<char>(side)), std::istreambuf_iterator<char>());
  EXPECT_NE(sideText.find("Vrk_Metadatas"), std::string::npos) << sideText.substr(0, 200);
  const auto probe = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                   "stream=codec_name,nb_frames", "-of", "default=nw=1", written[0]});
  ASSERT_TRUE(probe.Ok()) << probe.err;
  // The codec is still the MPEG-2 of the source: only the wrapper has changed.
  EXPECT_NE(probe.out.find("codec_name=mpeg2video"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("nb_frames=12"), std::string::npos) << probe.out;
}

// A file dropped without keys is copied to the default server; asked to,
// the copy removes the source once the clip is written.
TEST(DropCopy, ACopyAskedToRemoveItsSourceWritesTheClipThenRemovesTheFile) {
  ftptest::ScopedFtpRecovery recovery(true);
  ovxtest::OvxSim sim;
  qvn::testsupport::ScopedRoot root;
  const std::string in = root.Root().string() + "/in.mxf";
  // The same kind of D10 file, but 160 ms long, which is 4 frames at 25 per second.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000:f=440 -t 160ms"
                           " " + qvn::testsupport::Mpeg2CbrVideo() +
                           "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000"
                           " -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10"
                           " -ps 1 -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10 '" + in + "'");
  auto common =
      qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(common);
  common->SetDword("Global Serial Number", 12340);
  Watch watch;
  const quorvane_app::ProgramContext context = quorvane_app::MakeProgramContext();
  COvxGbJobHandler handler(&watch,
                           quorvane_app::ProgramProcessors(quorvane_app::MakeProgramProcessorOptions(context, {})),
                           quorvane_app::ProgramJobHandlerOptions());
  handler.StartJobHandler();
  quorvane_app::CQuorvaneDrop drop(&handler);
  DropJobSettings s;
  s.showSettings = false;
  s.restoreSrv.SetText("ftp://" + sim.Server() + "/Seq/");
  s.restoreDest = "000012A";
  s.srcFileDestiny = 0;  // "Remove source file if Restore/Copy is successful"
  quorvane_app::DropCommands c;
  c.testMode = [] { return true; };
  ASSERT_TRUE(drop.DropItems({in}, s, c));
  ASSERT_EQ(drop.NoJobPending().Wait(60000), qvn::platform::WaitStatus::Signaled);
  handler.StopJobHandler();
  EXPECT_EQ(watch.code, 0) << watch.msg;
  bool stored = false;
  // Only an upload of the clip itself counts. Commands are matched by their "STOR " prefix, and
  // those naming an .XML file are passed over, so metadata alone cannot satisfy the check.
  for (const std::string& line : sim.Commands())
    if (line.rfind("STOR ", 0) == 0 && line.find(".XML") == std::string::npos) stored = true;
  EXPECT_TRUE(stored);
  // Checked along with the end status and the upload, so a source removed without its clip having
  // been stored fails the test.
  EXPECT_FALSE(std::filesystem::exists(in));
  // The drop advances the clip number in the caller's own settings, from 000012A to 000013A,
  // keeping the letter.
  EXPECT_EQ(s.restoreDest, "000013A");  // the next drop takes the next clip
}

}  // namespace
