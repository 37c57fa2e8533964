// Essence selection and clip opening of a backup against the Ovx server
// simulator, and the field/timecode arithmetic of the backup range.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ftp/jobio/QvnError.h"
#include "ftp/tests/OvxSimPeer.h"
#include "jobs/model/QvnJob.h"
#include "jobs/processors/backup/BackupSource.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using ovxtest::Count;
using ovxtest::OvxSim;
using ovxtest::TestOvxClient;

const char* kClip = "/clips/110A_BACKUP.MXF";

// Keeps the order in which the server received the seeks, so a comparison covers a first attempt
// and its fallback as well as their number.
std::vector<std::string> Seeks(const OvxSim& sim) {
  std::vector<std::string> seeks;
  for (const auto& line : sim.Commands())
    if (line.rfind("SITE SEEK", 0) == 0) seeks.push_back(line);
  return seeks;
}

TEST(BackupCodecMode, SelectsTheServerEssence) {
  struct Case {
    int32_t mode;
    std::optional<std::string> dirf;  // the command sent, none for an unknown mode
    int essence;                      // the client's essence afterwards
  };
  // Mode 2 asks for the main essence just like mode 0. Mode 7 is unknown and must send nothing, so
  // its -1 is a filler: that case compares with the essence read before the call.
  const Case cases[] = {{0, "SITE DIRF 0", 0}, {1, "SITE DIRF 1", 1}, {2, "SITE DIRF 0", 0}, {7, std::nullopt, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ftptest::ScopedFtpRecovery flags(true);
    OvxSim sim({"--put-bytes", std::string(kClip) + "=10000", "--dirf", "0,1,2"});
    TestOvxClient client;
    ASSERT_EQ(client.OpenOvxClip(sim.Server() + kClip, true), 0);
    // Read after the clip is open and before the mode is set, as this is the value an unknown mode
    // has to leave behind.
    const int before = client.EssenceMode();
    QvnBackup::SetOvxCodecMode(client, qvn::media::CodecModeOf(c.mode));
    const auto cmds = sim.Commands();
    if (c.dirf) {
      // Exactly one, so neither the opening of the clip nor a repeated call may send the same
      // command as well.
      EXPECT_EQ(Count(cmds, *c.dirf), 1u);
      EXPECT_EQ(client.EssenceMode(), c.essence);
    } else {
      EXPECT_EQ(Count(cmds, "SITE DIRF 0") + Count(cmds, "SITE DIRF 1") + Count(cmds, "SITE DIRF 2"), 0u);
      EXPECT_EQ(client.EssenceMode(), before);
    }
  }
}

TEST(BackupClipOpening, StartsEarlyOnlyForTheAuxiliaryEssence) {
  struct Case {
    const char* name;
    int32_t codecMode;
    int32_t progressive;
    std::string refused;  // fields the server refuses to seek to
    std::optional<uint32_t> early;  // none: the opening fails
    std::vector<std::string> seeks;
  };
  // All cases start at field 1000. The auxiliary essence seeks 4 fields ahead when interlaced
  // (996) and 2 when progressive (998); if that is refused it tries 1000 itself and reports 0
  // early fields. The main case has 996 refused too, which does no harm because that field is
  // never asked for.
  const Case cases[] = {
      {"aux interlaced", 1, 0, "", 4u, {"SITE SEEK 996"}},
      {"aux progressive", 1, 1, "", 2u, {"SITE SEEK 998"}},
      {"aux refused early", 1, 0, "996", 0u, {"SITE SEEK 996", "SITE SEEK 1000"}},
      {"aux refused", 1, 0, "996,1000", std::nullopt, {"SITE SEEK 996", "SITE SEEK 1000"}},
      {"main", 0, 0, "996", 0u, {"SITE SEEK 1000"}},
      {"low resolution reads main", 2, 0, "", 0u, {"SITE SEEK 1000"}},
      {"main refused", 0, 0, "1000", std::nullopt, {"SITE SEEK 1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ftptest::ScopedFtpRecovery flags(true);
    std::vector<std::string> args{"--put-bytes", std::string(kClip) + "=100000"};
    // The option is left out when nothing is refused, so the simulator never gets it with an empty
    // list.
    if (!c.refused.empty()) args.insert(args.end(), {"--seek-refuse", c.refused});
    OvxSim sim(args);
    TestOvxClient client;
    ASSERT_EQ(client.OpenOvxClip(sim.Server() + kClip, true), 0);
    QUORVANE_JOB job;
    job.jobId = 321;
    job.codecMode = qvn::media::CodecModeOf(c.codecMode);
    job.metaDataHandler._OvxFldIn = 1000;
    VrkMXFInfoEx info;
    info.m_nProgressive = c.progressive;
    job.metaDataHandler.SetClipInfo(info);
    if (c.early) {
      // The return value is the number of fields the opening starts before the IN; whoever reads
      // the clip has to know it to find the first wanted field.
      EXPECT_EQ(QvnBackup::OpenSourceClip(client, job), *c.early);
      // The file is open for reading: the server sends the clip's bytes.
      char buffer[512];
      uint32_t got = 0;
      EXPECT_EQ(client.FtpReadFileWithRate(buffer, sizeof buffer, &got, 0), 0);
      EXPECT_EQ(got, sizeof buffer);
      client.CloseClip(false);
    } else {
      try {
        QvnBackup::OpenSourceClip(client, job);
        ADD_FAILURE() << "opening did not fail";
      } catch (const CQvnError& e) {
        EXPECT_EQ(e.GetCode(), 5600);
        // The job number leads the message and the client's error follows; the next check makes
        // sure that this error is not 0, which would read as success.
        EXPECT_EQ(e.GetMessage().rfind("[321] OvxFtpClient::OpenOvxClip() returned ", 0), 0u) << e.GetMessage();
        EXPECT_NE(e.GetMessage(), "[321] OvxFtpClient::OpenOvxClip() returned 0");
      }
    }
    // Runs for successful and failed openings alike, because a refused clip must have tried the
    // same fields in the same order.
    EXPECT_EQ(Seeks(sim), c.seeks);
  }
}

TEST(BackupTimecodeOffset, FollowsTheTimecodeModeAndStaysWithinTheDay) {
  const uint32_t perDay = TcGetFieldsPerDay(VrkTbx::VS_PAL);
  ASSERT_GT(perDay, 0u);
  struct Case {
    const char* name;
    int32_t destTCMode;
    uint8_t primary;
    bool withTimecodes;
    int32_t expected;
  };
  const int32_t ltc = 90000, user = 180000;
  const uint32_t in = 5000;
  // The offset is what must be added to a field to get its timecode: 90000 - 5000 = 85000 for the
  // LTC and 180000 - 5000 = 175000 for the user timecode. Mode 1 follows the clip's primary
  // timecode, while mode 0 takes the LTC even if the primary one is the user's.
  const Case cases[] = {
      {"LTC by default", 0, 1, true, ltc - static_cast<int32_t>(in)},
      {"user timecode asked", 3, 0, true, user - static_cast<int32_t>(in)},
      {"primary timecode is the user's", 1, 1, true, user - static_cast<int32_t>(in)},
      {"primary timecode is the LTC", 1, 0, true, ltc - static_cast<int32_t>(in)},
      // No timecode: the IN is brought back into the day.
      {"no timecode", 0, 0, false, static_cast<int32_t>(perDay) - 1 - static_cast<int32_t>(in)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB job;
    job.destTCMode = c.destTCMode;
    VrkMXFInfoEx info;
    info.m_nVideoSystem = VrkTbx::VS_PAL;
    VrkMXFClipInfo clip;
    clip.m_byPrimaryTc = c.primary;
    if (c.withTimecodes) {
      std::tm date{};
      date.tm_year = 126;
      // The year counts from 1900 and the month from 0, so this is 27 December 2026.
      date.tm_mon = 11;
      date.tm_mday = 27;
      ASSERT_EQ(clip.SetShortInLtc(VrkTbx::VS_PAL, &date, ltc), 8);
      ASSERT_EQ(clip.SetShortInUserTc(VrkTbx::VS_PAL, &date, user, 1), 8);
    }
    info.AddClipInfo(clip);
    job.metaDataHandler.SetClipInfo(info);
    const int32_t offset = QvnBackup::ComputeTimecodeOffset(job, in);
    EXPECT_EQ(offset, c.expected);
    // Whatever the source of the timecode, the IN plus its offset has to be a valid time of day,
    // from 0 up to but not including the day's length.
    EXPECT_GE(static_cast<int64_t>(in) + offset, 0);
    EXPECT_LT(static_cast<int64_t>(in) + offset, static_cast<int64_t>(perDay));
  }
}

TEST(BackupProgress, CountsAcrossMidnight) {
  const uint32_t day = 4320000;
  struct Case {
    uint32_t written, out, start, shortIn;
    int32_t percent;
  };
  // The percentage is the written part of the span from start to OUT: 250 of 2000 - 1000 gives 25,
  // and 999 of 1000 gives 99. Across midnight the span is 1000 fields before it plus 1000 after
  // it, so 1000 written fields are 50 percent. The empty range has no span to divide by.
  const Case cases[] = {
      {0, 1000, 1000, 0, 100},           // an empty range is done
      {250, 2000, 1000, 500, 25},        // within the day
      {999, 2000, 1000, 500, 99},        // truncated, not rounded
      {1000, 2000, 1000, 500, 100},
      // OUT past midnight: the short IN lies after it, the span crosses the day.
      {1000, 1000, day - 1000, day - 1000, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(QvnBackup::BackupProgressPercent(c.written, c.out, c.start, c.shortIn, day), c.percent);
  }
}

}  // namespace
