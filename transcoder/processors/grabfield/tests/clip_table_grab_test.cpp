// GrabField jobs of a server clip whose table gives a REF point and the
// short IN's date-timecode: the REF, a date and a time of day each become
// the field of the clip they name.
#include <gtest/gtest.h>

#include <memory>

#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/OvxSimPeer.h"
#include "transcoder/processors/grabfield/tests/DecoderMaker.h"
#include "transcoder/processors/grabfield/tests/FastClients.h"
#include "transcoder/processors/grabfield/tests/GrabFixture.h"
#include "transcoder/processors/grabfield/tests/StepsBlockClip.h"
#include "transcoder/grabs/tests/GrabWriterTestSupport.h"

namespace {

using namespace grabtest;

TEST(ClipTableGrab, TheRefADateAndATimeOfDayGrabTheFieldsTheTableGives) {
  ftptest::ScopedFtpRecovery flags(true);
  StepsBlockClip steps(16);
  const int32_t first = static_cast<int32_t>(backuptest::kFirstField);
  StepsBlockClip::Table table;
  table.out = table.shortOut = backuptest::kFirstField + steps.fields;
  table.offsetRef = 12;  // frame 6
  // The short IN (field 1000) was recorded at 10:00:00:00.
  constexpr int32_t kTenOClock = 10 * 3600 * 50;
  table.offsetTc = kTenOClock - first;
  const std::string xml = steps.WriteTable("clip.xml", table);
  ovxtest::OvxSim sim({"--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
                       "/clips/110A_NEWS.MXF=" + steps.Blocks() + ",seq=5", "--put", "/clips/110A_NEWS.XML=" + xml});

  GrabFieldOptions grab = FastClients();
  grab.makeDecoder = AdapterDecoders();
  GrabRun run(grab);

  auto dateAt = [&](int fields) {
    TcDate d = table.shortInLtc;
    d.AddFields(fields);
    return d;
  };
  struct Case {
    const char* name;
    int32_t field;     // boundaries.fieldTc's field count, when no date
    int dateFields;    // else fields after the short IN's date-timecode
    bool date;
    int frame;         // of the steps; -1: refused with 8010
  } cases[] = {
      {"short REF", QvnJob::Timecode::kShortRef, 0, false, 6},
      {"nothing asked", QvnJob::Timecode::kUndefined, 0, false, 6},
      {"short IN", QvnJob::Timecode::kShortIn, 0, false, 0},
      {"date-timecode", 0, 2 * 9, true, 9},
      {"date-timecode of the odd field", 0, 2 * 5 + 1, true, 5},
      {"time of day", kTenOClock + 2 * 3, 0, false, 3},
      {"date-timecode before the clip", 0, -2, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int code = run.Run("ftp://" + sim.Server() + "/clips/110A_NEWS.MXF", [&](QUORVANE_JOB& j) {
      j.videoSystem = 3;
      j.timecodesType = 0;
      if (c.date)
        j.boundaries.fieldTc.SetDate(dateAt(c.dateFields));
      else
        j.boundaries.fieldTc.SetFieldCount(c.field);
      GrabRun::AddDest(j, run.out, std::string("g") + std::to_string(&c - cases), "png");
    });
    if (c.frame < 0) {
      EXPECT_EQ(code, 8010);
      EXPECT_NE(run.initiator.message.find("out of clip limits"), std::string::npos) << run.initiator.message;
      continue;
    }
    ASSERT_EQ(code, 0) << run.initiator.message;
    const std::string jpg = run.initiator.written[0];
    EXPECT_EQ(ProbeSize(jpg), "720x576") << jpg;
    EXPECT_EQ(FrameOfStepLuma(MeanLuma(jpg)), c.frame) << MeanLuma(jpg);
  }
}

}  // namespace
