// A grab of a train the server is still recording: the field asked is past
// the recorded head when the job starts, and is grabbed once the train has
// recorded it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ftp/VrkFtpClient.h"
#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/OvxSimPeer.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "transcoder/processors/grabfield/tests/DecoderMaker.h"
#include "transcoder/processors/grabfield/tests/FastClients.h"
#include "transcoder/processors/grabfield/tests/GrabFixture.h"
#include "transcoder/processors/grabfield/tests/StepsBlockClip.h"
#include "transcoder/grabs/tests/GrabWriterTestSupport.h"

namespace {

using namespace grabtest;

constexpr uint64_t kTicksPerDay = uint64_t{599400} * 86400;

using ovxtest::SimCommand;

TEST(TrainGrab, AFieldAheadOfTheRecordingIsGrabbedOnceTheTrainReachesIt) {
  ftptest::ScopedFtpRecovery flags(true);
  StepsBlockClip steps(24);
  ASSERT_GE(steps.BlockCount(), 3u);
  const uint32_t first = backuptest::kFirstField;
  // The train's table as read when the job starts: one block recorded.
  StepsBlockClip::Table table;
  table.out = table.shortOut = first + 16;
  table.clipNumber = 0;
  const std::string xml = steps.WriteTable("train.xml", table);
  // Field 0 of the train was recorded kFirstField fields before 10:00:00:00.
  const TcDate firstDate = table.shortInLtc;
  const uint64_t start = firstDate.ToUInt64() - uint64_t{first} * kTicksPerField;
  const int32_t startOfDay = static_cast<int32_t>((start & ((uint64_t{1} << 52) - 1)) % kTicksPerDay / kTicksPerField);

  struct Case {
    const char* name;
    bool date;
    int frame;
  } cases[] = {{"time of day", false, 22}, {"date-timecode", true, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ovxtest::OvxSim train({"--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
                           "/clips/000000A_NEWS.TRN=" + steps.Blocks() + ",visible=1,seq=0", "--put",
                           "/clips/000000A_NEWS.XML=" + xml, "--start-date", std::to_string(start), "--train-head",
                           std::to_string(first + 10)});
    auto sleeps = std::make_shared<std::vector<uint32_t>>();
    auto waits = std::make_shared<std::vector<uint32_t>>();
    GrabFieldOptions options = FastClients();
    options.makeDecoder = AdapterDecoders();
    // The recording goes on while the job waits: by a block during the wait
    // for the train, to its end during the pause after a field not found.
    options.trainSleep = [&train, sleeps](uint32_t ms) {
      sleeps->push_back(ms);
      SimCommand(train, "SITE SIMCLOCK 20");
      SimCommand(train, "SITE SIMGROW 000000A_NEWS.TRN 1");
    };
    options.wait = [&train, waits](qvn::platform::Event& e, uint32_t ms) {
      waits->push_back(ms);
      if (ms == 1000) {
        SimCommand(train, "SITE SIMCLOCK 100");
        SimCommand(train, "SITE SIMGROW 000000A_NEWS.TRN 99");
      }
      return e.Wait(1);
    };
    GrabRun run(options);
    LogCapture log("quorvane.jobs.grabfield");
    const int32_t field = static_cast<int32_t>(first) + 2 * c.frame;
    const int code = run.Run("ftp://" + train.Server() + "/clips/000000A_NEWS.MXF", [&](QUORVANE_JOB& j) {
      j.videoSystem = 3;
      if (c.date) {
        TcDate d = firstDate;
        d.AddFields(static_cast<uint32_t>(2 * c.frame));
        j.boundaries.fieldTc.SetDate(d);
      } else {
        j.boundaries.fieldTc.SetFieldCount(startOfDay + field);
      }
      GrabRun::AddDest(j, run.out, std::string("train") + (c.date ? "d" : "t"), "png");
    });
    ASSERT_EQ(code, 0) << run.initiator.message << "\n" << log.Text();

    // One wait for the train, bounded to 5 s, then one conversion that found
    // nothing yet and one that found the field.
    ASSERT_EQ(sleeps->size(), 1u);
    EXPECT_GT(sleeps->front(), 0u);
    EXPECT_LE(sleeps->front(), 5000u);
    const std::vector<std::string> commands = train.Commands();
    EXPECT_EQ(ovxtest::Count(commands, "RPC 1 "), 2u);
    EXPECT_EQ(std::count(waits->begin(), waits->end(), 1000u), 1);
    // The train is read as ".TRN", from the frame before the field asked
    // (the reader's preroll), never as the name the job gave.
    EXPECT_EQ(ovxtest::Count(commands, "RETR 000000A_NEWS.TRN"), 1u);
    EXPECT_EQ(ovxtest::Count(commands, "RETR 000000A_NEWS.MXF"), 0u);
    EXPECT_EQ(ovxtest::Count(commands, "SITE SEEK " + std::to_string(field - 4)), 1u);

    const std::string jpg = run.initiator.written[0];
    EXPECT_EQ(jpg.substr(jpg.size() - 4), ".jpg");
    EXPECT_EQ(ProbeSize(jpg), "720x576") << jpg;
    EXPECT_EQ(FrameOfStepLuma(MeanLuma(jpg)), c.frame) << MeanLuma(jpg);
  }
}

}  // namespace
