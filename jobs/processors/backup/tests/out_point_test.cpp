// A new OUT point received for a running backup and applied to its limits.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "jobs/processors/backup/OutPointUpdate.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using QvnBackup::PendingOutPoint;
using Outcome = PendingOutPoint::Outcome;

// The dated cases are written as distances in fields from this IN, so kIn + 2000 lies 2000 fields
// after the start of the backup.
const TcDate kIn(0, 2026, 12, 27, 10, 0, 0, 0, 0);

// A running backup from field 5000 of its media; short IN at 1000 and
// protect IN at 900 fields of the day, and protect IN at kIn when dated.
void MakeRunning(QUORVANE_JOB& job, int32_t videoSystem, bool dated) {
  job.jobId = 40;
  VrkMXFInfoEx info;
  info.m_nVideoSystem = videoSystem;
  job.metaDataHandler.SetClipInfo(info);
  job.metaDataHandler._OvxFldIn = 5000;
  // Both limits start at the same value and have to move together; the tests compare each of them
  // with the one expected OUT.
  job.metaDataHandler._OvxFldOut = job.metaDataHandler._OvxShortOut = 6000;
  // The short IN and the protect IN differ by 100 fields on purpose, so the result reveals which
  // one an OUT is measured from: 3000 gives 5000 + 3000 - 900 = 7100, not 7000.
  job.ShortIn().SetFieldCount(1000);
  // A count of -1 means that no position is given, which leaves the date as the only protect IN of
  // a dated job.
  job.ProtectIn().SetFieldCount(dated ? -1 : 900);
  if (dated) job.ProtectIn().SetDate(kIn);
  // A destination still growing at the old OUT.
  VrkMXFInfoEx dest;
  dest.m_ulMediaLimitOut = 6000;
  dest.m_nOut = 6000;
  // Starts at 2 because an applied OUT sets it to 1; any other outcome has to leave the 2 in
  // place.
  dest.m_nFileGrowing = 2;
  VrkMXFClipInfo clip;
  clip.m_nShortOut = 6000;
  dest.AddClipInfo(clip);
  job.AddDestinationPath("/tmp/out.mxf").metadataHandler.SetClipInfo(dest);
}

TEST(OutPointUpdate, NoRunningJobLosesTheUpdate) {
  PendingOutPoint pending;
  QUORVANE_JOB update;
  update.ShortOut().SetFieldCount(3000);
  // Without a running job Receive reports failure and stores nothing, so the pending OUT keeps its
  // empty value of -1.
  EXPECT_FALSE(pending.Receive(nullptr, update));
  EXPECT_EQ(pending.Get().fieldOut, -1);
}

TEST(OutPointUpdate, AppliesLegacyAndDatedOuts) {
  ASSERT_GT(TcDate::TicksPerField(0), 0u);
  // A date of two total fields in all is the dated way to ask for an immediate stop, as the count
  // -2 is the legacy way.
  TcDate now;
  now.SetTotalFields(2);
  ASSERT_EQ(now.GetTotalFields(), 2u);
  const uint32_t palDay = TcGetFieldsPerDay(VrkTbx::VS_PAL);
  struct Case {
    const char* name;
    int32_t videoSystem;
    bool dated;
    std::function<void(QUORVANE_JOB&)> setUpdate;
    Outcome outcome;
    uint32_t fieldOut;      // the job's new _OvxFldOut (6000: unchanged)
    int32_t shortOutCount;  // the job's short OUT count afterwards
  };
  // In PAL the odd OUT 3001 gives 5000 + 3001 - 900 = 7101 and is lowered to 7100, while the job's
  // short OUT keeps 3001 as it was sent. An OUT of 500 lies before the protect IN at 900, so it
  // belongs to the next day: a day of 4320000 fields is added to both the limit and the count.
  const Case cases[] = {
      {"legacy, odd OUT lowered to a frame", VrkTbx::VS_PAL, false,
       [](QUORVANE_JOB& u) { u.ShortOut().SetFieldCount(3001); }, Outcome::kChanged, 5000 + 3001 - 900 - 1, 3001},
      {"legacy from the protect OUT", VrkTbx::VS_PAL, false,
       [](QUORVANE_JOB& u) { u.ProtectOut().SetFieldCount(3000); }, Outcome::kChanged, 5000 + 3000 - 900, 3000},
      {"legacy past midnight", VrkTbx::VS_PAL, false, [](QUORVANE_JOB& u) { u.ShortOut().SetFieldCount(500); },
       Outcome::kChanged, 5000 + 500 + palDay - 900, static_cast<int32_t>(500 + palDay)},
      {"field-based system keeps an odd OUT", VrkTbx::VS_FIELD_PAL, false,
       [](QUORVANE_JOB& u) { u.ShortOut().SetFieldCount(3001); }, Outcome::kChanged, 5000 + 3001 - 900, 3001},
      {"legacy stop now", VrkTbx::VS_PAL, false, [](QUORVANE_JOB& u) { u.ShortOut().SetFieldCount(-2); },
       Outcome::kStopNow, 6000, -2},
      {"no OUT given", VrkTbx::VS_PAL, false, [](QUORVANE_JOB&) {}, Outcome::kUnchanged, 6000, -1},
      {"dated OUT", VrkTbx::VS_PAL, true,
       [](QUORVANE_JOB& u) {
         u.ShortOut().SetDate(kIn + 2000);
         // The type decides whether the date counts at all: the next case sends the same date
         // without it and nothing changes.
         u.timecodesType = 1;
       },
       Outcome::kChanged, 7000, -1},
      {"dated OUT without its type", VrkTbx::VS_PAL, true, [](QUORVANE_JOB& u) { u.ShortOut().SetDate(kIn + 2000); },
       Outcome::kUnchanged, 6000, -1},
      {"dated OUT before the IN", VrkTbx::VS_PAL, true,
       [](QUORVANE_JOB& u) {
         // An OUT 50 fields before the IN leaves no range to back up, so it ends the backup at
         // once and the limits stay at 6000.
         u.ProtectOut().SetDate(kIn + (-50));
         u.timecodesType = 1;
       },
       Outcome::kStopNow, 6000, -1},
      {"dated stop now", VrkTbx::VS_PAL, true,
       [now](QUORVANE_JOB& u) {
         u.ShortOut().SetDate(now);
         u.timecodesType = 1;
       },
       Outcome::kStopNow, 6000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB running, update;
    MakeRunning(running, c.videoSystem, c.dated);
    c.setUpdate(update);
    PendingOutPoint pending;
    // Receive only stores the update; the limits of the job move in Apply, so the two steps are
    // checked separately.
    ASSERT_TRUE(pending.Receive(&running, update));
    EXPECT_EQ(pending.Apply(running), c.outcome);
    EXPECT_EQ(running.metaDataHandler._OvxFldOut, c.fieldOut);
    EXPECT_EQ(running.metaDataHandler._OvxShortOut, c.fieldOut);
    EXPECT_EQ(running.ShortOut().GetFieldCount(), c.shortOutCount);
    // The protect OUT follows the short OUT even when the update named only one of the two.
    EXPECT_EQ(running.ProtectOut().GetFieldCount(), c.shortOutCount);
    VrkMXFInfoEx dest;
    ASSERT_TRUE(running.Dests.front().CopyDestMetadata(dest));
    // Stopping now and leaving things unchanged both keep the destination's old OUT; only a
    // changed OUT is passed on to its metadata.
    const bool moved = c.outcome == Outcome::kChanged;
    EXPECT_EQ(dest.m_ulMediaLimitOut, moved ? c.fieldOut : 6000u);
    EXPECT_EQ(dest.m_nOut, static_cast<int32_t>(moved ? c.fieldOut : 6000u));
    EXPECT_EQ(dest.GetClipInfo()->m_nShortOut, static_cast<int32_t>(moved ? c.fieldOut : 6000u));
    EXPECT_EQ(dest.m_nFileGrowing, moved ? 1 : 2);
  }
}

// A backup whose IN came from its clip (no position given): a 32-bit OUT
// counts from the clip's first timecode, as a position given at the start.
TEST(OutPointUpdate, APositionOutOfABackupWithoutGivenInCountsFromTheClipsTimecode) {
  const uint32_t palDay = TcGetFieldsPerDay(VrkTbx::VS_PAL);
  const struct {
    const char* name;
    int32_t out;
    uint32_t fieldOut;
  } cases[] = {
      {"150 fields past the first timecode", 1800150, 5150},
      {"a time of day before the clip lies on the next day", 1799000, 5000 + palDay - 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB running, update;
    MakeRunning(running, VrkTbx::VS_PAL, false);
    VrkMXFInfoEx info = running.metaDataHandler.GetClipInfo();
    info.m_nIn = 5000;
    VrkMXFClipInfo clip;
    // The offset is 1795000, so an OUT of 1800150 is field 1800150 - 1795000 = 5150. The OUT
    // 1799000 lies before the first timecode 1800000 and gets a day added: 1799000 + 4320000 -
    // 1795000 = 4324000.
    clip.m_nOffsetTc = 1800000 - 5000;  // the clip's first field is 10:00:00:00
    info.AddClipInfo(clip);
    running.metaDataHandler.SetClipInfo(info);
    // Both INs have to be cleared, since MakeRunning gave the job positions that would otherwise
    // serve as the base of the OUT.
    running.ShortIn().SetFieldCount(-1);
    running.ProtectIn().SetFieldCount(-1);
    update.ShortOut().SetFieldCount(c.out);
    PendingOutPoint pending;
    ASSERT_TRUE(pending.Receive(&running, update));
    EXPECT_EQ(pending.Apply(running), Outcome::kChanged);
    EXPECT_EQ(running.metaDataHandler._OvxFldOut, c.fieldOut);
    EXPECT_EQ(running.metaDataHandler._OvxShortOut, c.fieldOut);
  }
}

TEST(OutPointUpdate, LaterUpdatesWinAndReadsAreWhole) {
  QUORVANE_JOB running;
  MakeRunning(running, VrkTbx::VS_PAL, false);
  PendingOutPoint pending;
  std::thread sender([&] {
    for (int32_t i = 0; i < 2000; ++i) {
      QUORVANE_JOB update;
      update.ShortOut().SetFieldCount(2000 + 2 * i);
      // The same marker in every update lets the reader notice an OUT that was stored without its
      // type.
      update.timecodesType = 7;
      pending.Receive(&running, update);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const auto v = pending.Get();
    // The value -1 is legal as long as the sender has not stored its first update; after that the
    // OUT and the type must come from the same one.
    EXPECT_TRUE(v.fieldOut == -1 || (v.fieldOut >= 2000 && v.timecodeType == 7));
  }
  // The last value is certain only once the sender has ended: 2000 + 2 * 1999 = 5998.
  sender.join();
  EXPECT_EQ(pending.Get().fieldOut, 2000 + 2 * 1999);
}

}  // namespace
