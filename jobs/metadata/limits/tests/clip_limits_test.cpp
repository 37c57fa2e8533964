/*
 * Checks how the metadata handler turns the boundaries asked for in a job into field numbers of a
 * finished clip, and how it writes them into the clip information of the source and the
 * destinations. Each test builds a job with Prepare, which must come before the boundaries are
 * used, then sets boundaries or limits and calls one stage of the handler. ExpectLimits compares
 * the four limits left in the handler. The first tests look at the computation alone, one runs the
 * whole way to the destinations, and the last ones start from limits set by hand to reach the
 * checks and corrections.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "jobs/metadata/QvnMetadataHandler.h"
#include "jobs/metadata/limits/tests/limits_fixture.h"
#include "jobs/model/QvnJob.h"
#include "toolbox/datetime/TcDate.h"

namespace {

using namespace limitstest;

// A limit that still has this value was not computed.
constexpr uint32_t kU = CQvnMetadataHandler::kUnset;

// std::tm counts years from 1900 and months from 0, so 2026-03-04 is stored as 126, 2, 4.
std::tm Day(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return t;
}

// A finished 25i clip: media fields [in, out], one clip record whose first
// field is `firstTod` on 2026-03-04 unless told otherwise.
struct ClipSource {
  int32_t in = 1000;
  int32_t out = 5000000;
  bool withClip = true;
  int32_t shortIn = 2000;
  int32_t shortOut = 4000000;
  // Time of the field `in`, not of shortIn. At 25i a second has 50 fields, so 10:00:02 is field
  // 1100.
  int32_t firstTod = Tod(10, 0, 0);
  int32_t system = 3;
};

// Gives the job a source that is not growing, which is why the tests can pass a null client. The
// job type is left to the test, because some results depend on it.
void Prepare(QUORVANE_JOB& job, const ClipSource& s) {
  VrkMXFInfoEx info;
  info.m_nVideoSystem = s.system;
  info.m_nIn = s.in;
  info.m_nOut = s.out;
  info.m_nFileGrowing = 0;
  if (s.withClip) {
    VrkMXFClipInfo clip;
    clip.SetClipName("clip");
    clip.m_nShortIn = s.shortIn;
    clip.m_nShortOut = s.shortOut;
    // Field plus offset gives the time of day: for field 1000 the sum is firstTod again.
    clip.m_nOffsetTc = s.firstTod - s.in;
    const std::tm day = Day(2026, 3, 4);
    clip.SetShortInLtc(s.system, &day, s.firstTod);
    clip.SetShortInLtcOriginal(s.system, &day, s.firstTod);
    info.AddClipInfo(clip);
  }
  job.metaDataHandler.SetClipInfo(info);
  job.timecodesType = 0;
}

TcDate DateTc(uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s) {
  return TcDate(0, y, mo, d, h, mi, s, 0, 0);
}

// The values stand in time order, field IN, short IN, short OUT, field OUT, and the case tables
// fill them by position.
struct Limits {
  uint32_t fldIn, shortIn, shortOut, fldOut;
};

void ExpectLimits(const CQvnMetadataHandler& h, const Limits& want) {
  EXPECT_EQ(h._OvxFldIn, want.fldIn);
  EXPECT_EQ(h._OvxShortIn, want.shortIn);
  EXPECT_EQ(h._OvxShortOut, want.shortOut);
  EXPECT_EQ(h._OvxFldOut, want.fldOut);
}

// Time-of-day boundaries against a media whose first field is at a given
// time; -1 leaves a boundary undefined.
struct LegacyCase {
  const char* name;
  ClipSource source;
  int32_t protectIn, shortIn, shortOut, protectOut;
  // The expected return value. In these cases it is true when both points of the IN pair or both
  // of the OUT pair are defined; one half alone does not count.
  bool given;
  Limits want;
};

// Covers times of day without a date. A side that is not fully given is taken from the clip
// record, or from the media range when there is no record.
TEST(ClipLimitsLegacy, BoundariesMapOntoMediaFields) {
  ClipSource lateStart;
  lateStart.firstTod = Tod(23, 59, 0);
  ClipSource noClip;
  noClip.withClip = false;
  // With the media starting at 23:59:00 a morning time lies on the next day.
  const uint32_t nextDay = kFieldsPerDay + 1000 - Tod(23, 59, 0);
  // nextDay comes to 1000 + 3000 = 4000, as one minute is left before midnight. In the case with
  // only the OUT pair the short OUT 1200 ends up before the clip's short IN 2000, so this stage
  // does not put the points in order. With half of the IN pair the given short IN would be field
  // 1100, but the clip's 2000 stays.
  const LegacyCase cases[] = {
      {"after midnight", lateStart, Tod(9, 59, 0), Tod(10, 0, 0), Tod(10, 1, 0), Tod(10, 2, 0), true,
       {Tod(9, 59, 0) + nextDay, Tod(10, 0, 0) + nextDay, Tod(10, 1, 0) + nextDay, Tod(10, 2, 0) + nextDay}},
      {"same day", ClipSource{}, Tod(10, 0, 0), Tod(10, 0, 2), Tod(10, 0, 4), Tod(10, 0, 6), true,
       {1000, 1100, 1200, 1300}},
      {"only the OUT pair", ClipSource{}, -1, -1, Tod(10, 0, 4), Tod(10, 0, 6), true, {1000, 2000, 1200, 1300}},
      {"only half of the IN pair", ClipSource{}, -1, Tod(10, 0, 2), -1, -1, false, {1000, 2000, 4000000, 5000000}},
      {"no clip record", noClip, -1, -1, -1, -1, false, {1000, 1000, 5000000, 5000000}},
  };
  for (const LegacyCase& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB job;
    Prepare(job, c.source);
    job.ProtectIn().SetFieldCount(c.protectIn);
    job.ShortIn().SetFieldCount(c.shortIn);
    job.ShortOut().SetFieldCount(c.shortOut);
    job.ProtectOut().SetFieldCount(c.protectOut);
    EXPECT_EQ(job.metaDataHandler.SetupClipLimitsLegacy(&job, kFieldsPerDay), c.given);
    ExpectLimits(job.metaDataHandler, c.want);
    EXPECT_EQ(job.metaDataHandler.m_nGrowing, 1);
  }
}

// The reference is field 1000 at 10:00:00 on 2026-03-04, so 10:01:00 lies 60 * 50 = 3000 fields
// later. The short OUT dated 1970-01-02 shows that the day of an undated time is ignored. On the
// transcode, 09:00:00 is counted from 10:00:00 of the day before, 23 hours earlier.
TEST(ClipLimitsDtc, DatesAreTakenAgainstTheClipsReference) {
  struct Case {
    const char* name;
    QvnJobType jobType;
    TcDate protectIn, shortIn, shortOut, protectOut;
    Limits want;
  } cases[] = {
      {"dated", QvnJobType::kBackup, DateTc(2026, 3, 4, 10, 1, 0), DateTc(2026, 3, 4, 10, 1, 2), DateTc(2026, 3, 4, 10, 2, 0),
       DateTc(2026, 3, 4, 10, 2, 2), {1000 + 3000, 1000 + 3100, 1000 + 6000, 1000 + 6100}},
      // Times of day only (1970-01-01): placed on the clip's day first.
      {"time of day only", QvnJobType::kBackup, DateTc(1970, 1, 1, 10, 1, 0), DateTc(1970, 1, 1, 10, 1, 2),
       DateTc(1970, 1, 2, 10, 2, 0), DateTc(1970, 1, 1, 10, 2, 2), {1000 + 3000, 1000 + 3100, 1000 + 6000, 1000 + 6100}},
      // Before the reference on a job that is not a backup or transfer: the
      // reference of the day before.
      {"earlier on a transcode", QvnJobType::kTranscode, DateTc(2026, 3, 4, 9, 0, 0), DateTc(2026, 3, 4, 9, 0, 2),
       DateTc(2026, 3, 4, 9, 0, 4), DateTc(2026, 3, 4, 9, 0, 6),
       {1000 + Tod(23, 0, 0), 1000 + Tod(23, 0, 2), 1000 + Tod(23, 0, 4), 1000 + Tod(23, 0, 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB job;
    job.jobType = c.jobType;
    Prepare(job, ClipSource{});
    job.ProtectIn().SetDate(c.protectIn);
    job.ShortIn().SetDate(c.shortIn);
    job.ShortOut().SetDate(c.shortOut);
    job.ProtectOut().SetDate(c.protectOut);
    job.metaDataHandler.SetupClipLimitsDTC(&job);
    ExpectLimits(job.metaDataHandler, c.want);
  }
}

// The computation also changes the job: later readers of the boundaries find full dates there and
// not the bare times.
TEST(ClipLimitsDtc, TimeOfDayBoundariesAreStoredWithTheClipsDate) {
  QUORVANE_JOB job;
  job.jobType = QvnJobType::kBackup;
  Prepare(job, ClipSource{});
  job.ProtectIn().SetDate(DateTc(1970, 1, 1, 10, 1, 0));
  job.ShortIn().SetDate(DateTc(1970, 1, 1, 10, 1, 2));
  job.ShortOut().SetDate(DateTc(1970, 1, 1, 10, 2, 0));
  job.ProtectOut().SetDate(DateTc(1970, 1, 1, 10, 2, 2));
  job.metaDataHandler.SetupClipLimitsDTC(&job);
  EXPECT_EQ(job.ProtectIn().Date(), DateTc(2026, 3, 4, 10, 1, 0));
  EXPECT_EQ(job.ProtectOut().Date(), DateTc(2026, 3, 4, 10, 2, 2));
}

// The new record takes its short points from the media range and not from the request: the protect
// IN asked for is one minute into the clip, yet the short IN is 1000.
TEST(ClipLimitsDtc, WithoutClipRecordOneIsMadeFromTheMediaRange) {
  QUORVANE_JOB job;
  job.jobType = QvnJobType::kBackup;
  ClipSource s;
  s.withClip = false;
  Prepare(job, s);
  job.ProtectIn().SetDate(DateTc(2026, 3, 4, 10, 1, 0));
  job.metaDataHandler.SetupClipLimitsDTC(&job);
  const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  ASSERT_EQ(info.GetClipInfoCount(), 1);
  EXPECT_EQ(info.GetClipInfo()->m_nShortIn, 1000);
  EXPECT_EQ(info.GetClipInfo()->m_nShortOut, 5000000);
  EXPECT_EQ(info.GetClipInfo()->m_nOffsetTc, 0);
}

// A finished clip has no moving head to start from, so the marker of 2 total fields is refused.
// The limits stay unset, and the destination still has the IN of a freshly made information
// object.
TEST(ClipLimits, BackupNowOnAFinishedClipFailsBeforeAnyLimit) {
  QUORVANE_JOB job;
  job.jobType = QvnJobType::kBackup;
  Prepare(job, ClipSource{});
  TcDate now;
  now.SetTotalFields(2);
  job.ProtectIn().SetDate(now);
  job.AddDestinationPath("/tmp/out.mxf").metadataHandler.SetClipInfo(VrkMXFInfoEx());
  job.metaDataHandler.SetupDestsClipLimits(&job, nullptr);
  EXPECT_EQ(job.xStatus.GetCode(), 30003);
  EXPECT_NE(job.xStatus.GetMessage().find("ProtectIn = BACKUP_NOW"), std::string::npos);
  ExpectLimits(job.metaDataHandler, {kU, kU, kU, kU});
  EXPECT_EQ(job.Dests.front().GetDestMetadata()->m_nIn, VrkMXFInfoEx().m_nIn);
}

// Time 1001 fields after the start is field 2001, which moves to 2002 because a 25i frame starts
// on an even field. The other three points are already even.
TEST(ClipLimits, WholeRoadWritesTheTransferredRangeIntoEveryDestination) {
  QUORVANE_JOB job;
  job.jobType = QvnJobType::kOvxTransfer;
  Prepare(job, ClipSource{});
  job.ProtectIn().SetFieldCount(Tod(10, 0, 0) + 1001);  // odd: moved to the next frame
  job.ShortIn().SetFieldCount(Tod(10, 0, 0) + 2000);
  job.ShortOut().SetFieldCount(Tod(10, 0, 0) + 3000);
  job.ProtectOut().SetFieldCount(Tod(10, 0, 0) + 3500);
  // Copied before the limits are computed, so the new range checked below can only have been
  // written by the call.
  VrkMXFInfoEx destInfo(job.metaDataHandler.GetClipInfo());
  job.AddDestinationPath("/tmp/a.mxf").metadataHandler.SetClipInfo(destInfo);
  job.AddDestinationPath("/tmp/b.mxf");  // no clip information: left alone
  job.metaDataHandler.SetupDestsClipLimits(&job, nullptr);
  ASSERT_TRUE(job.xStatus.IsOk()) << job.xStatus.GetCode();
  ExpectLimits(job.metaDataHandler, {2002, 3000, 4000, 4500});

  const VrkMXFInfoEx& src = job.metaDataHandler.GetClipInfo();
  EXPECT_EQ(src.m_nIn, 2002);
  EXPECT_EQ(src.m_nOut, 4500);
  int system = 0;
  std::tm day{};
  // The reference point now names the first transferred field.
  EXPECT_EQ(src.GetClipInfo()->GetShortInLtc(&system, &day), Tod(10, 0, 0) + 1002);

  const std::optional<VrkMXFInfoEx> d = job.Dests.front().GetDestMetadata();
  ASSERT_TRUE(d.has_value());
  // The source was prepared with 0, so this value comes from the handler's own m_nGrowing.
  EXPECT_EQ(d->m_nFileGrowing, 1);
  EXPECT_EQ(d->m_nIn, 2002);
  EXPECT_EQ(d->m_ulMediaLimitIn, 2002u);
  EXPECT_EQ(d->m_nOut, 4500);
  EXPECT_EQ(d->m_ulMediaLimitOut, 4500u);
  EXPECT_EQ(d->GetClipInfo()->m_nShortIn, 3000);
  EXPECT_EQ(d->GetClipInfo()->m_nShortOut, 4000);
  EXPECT_EQ(d->GetClipInfo()->GetShortInLtc(&system, &day), Tod(10, 0, 0) + 1002);
  EXPECT_FALSE(job.Dests.back().GetDestMetadata().has_value());
}

// Limits set by hand, then checked and written.
struct UpdateCase {
  const char* name;
  ClipSource source;
  Limits given;
  // Expected status code: 0 when the limits are accepted, 8045 when the field range does not fit
  // the media.
  int32_t code;
  Limits want;
};

// At 25i odd INs move up and odd OUTs move down, so the range can only shrink. A known media range
// takes an IN from 1000 up to but not including 5000000, and an OUT after 1000 up to and including
// 5000000. Short points outside the field range are pulled back to its ends. A short IN on the
// field OUT would leave nothing between the two and returns to the field IN.
TEST(ClipLimitsUpdate, AlignmentMediaCheckAndShortPointFixes) {
  ClipSource p50;
  p50.system = 6;
  ClipSource unknownRange;
  // Equal ends stand for a range that is not known, which lifts the check that would refuse an IN
  // at the end.
  unknownRange.out = unknownRange.in;
  const UpdateCase cases[] = {
      {"25i odd limits move inwards", ClipSource{}, {101 + 1000, 2001, 3001, 301 + 4000}, 0, {1102, 2002, 3000, 4300}},
      {"25i even limits stay", ClipSource{}, {1100, 2000, 3000, 4300}, 0, {1100, 2000, 3000, 4300}},
      {"50p odd limits stay", p50, {1101, 2001, 3001, 4301}, 0, {1101, 2001, 3001, 4301}},
      {"IN before the media", ClipSource{}, {998, 2000, 3000, 4000}, 8045, {998, 2000, 3000, 4000}},
      {"IN past the media", ClipSource{}, {5000000, 5000000, 5000000, 5000000}, 8045, {5000000, 5000000, 5000000, 5000000}},
      {"OUT past the media", ClipSource{}, {1000, 2000, 3000, 5000002}, 8045, {1000, 2000, 3000, 5000002}},
      {"OUT before the media", ClipSource{}, {1000, 1000, 1000, 1000}, 8045, {1000, 1000, 1000, 1000}},
      {"unknown range takes an IN at its end", unknownRange, {1000, 1000, 1000, 1000}, 0, {1000, 1000, 1000, 1000}},
      {"short IN before the field IN", ClipSource{}, {2000, 1500, 3000, 4000}, 0, {2000, 2000, 3000, 4000}},
      {"short OUT after the field OUT", ClipSource{}, {2000, 2500, 4500, 4000}, 0, {2000, 2500, 4000, 4000}},
      {"short IN at the field OUT", ClipSource{}, {2000, 4000, 4000, 4000}, 0, {2000, 2000, 4000, 4000}},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB job;
    job.jobType = QvnJobType::kOvxTransfer;
    Prepare(job, c.source);
    CQvnMetadataHandler& h = job.metaDataHandler;
    // Setting the limits directly skips the setup stage, so odd and misplaced values reach the
    // update exactly as listed.
    h._OvxFldIn = c.given.fldIn;
    h._OvxShortIn = c.given.shortIn;
    h._OvxShortOut = c.given.shortOut;
    h._OvxFldOut = c.given.fldOut;
    h.UpdateMetadatasWithNewLimits(&job, nullptr);
    EXPECT_EQ(job.xStatus.GetCode(), c.code);
    ExpectLimits(h, c.want);
    // The clip information shows the requested range, also when it is wrong.
    EXPECT_EQ(static_cast<uint32_t>(h.GetClipInfo().m_nIn), c.want.fldIn);
    EXPECT_EQ(static_cast<uint32_t>(h.GetClipInfo().GetClipInfo()->m_nShortOut), c.want.shortOut);
  }
}

// The limits equal those already in the clip, so its reference point must not be moved. The
// destination starts from an empty record and must still receive the range, the offset, the
// reference point with its day, and the growing state.
TEST(ClipLimitsUpdate, UnchangedLimitsLeaveTheClipButRefreshDestinations) {
  QUORVANE_JOB job;
  job.jobType = QvnJobType::kOvxTransfer;
  Prepare(job, ClipSource{});
  CQvnMetadataHandler& h = job.metaDataHandler;
  h.m_nGrowing = 2;
  const Limits same{1000, 2000, 4000000, 5000000};
  h._OvxFldIn = same.fldIn;
  h._OvxShortIn = same.shortIn;
  h._OvxShortOut = same.shortOut;
  h._OvxFldOut = same.fldOut;
  VrkMXFInfoEx stale;
  // A destination without clip information is left alone, so it needs at least an empty record to
  // be refreshed.
  stale.AddClipInfo(VrkMXFClipInfo());
  job.AddDestinationPath("/tmp/a.mxf").metadataHandler.SetClipInfo(stale);
  h.UpdateMetadatasWithNewLimits(&job, nullptr);
  ASSERT_TRUE(job.xStatus.IsOk());
  int system = 0;
  std::tm day{};
  EXPECT_EQ(h.GetClipInfo().GetClipInfo()->GetShortInLtc(&system, &day), Tod(10, 0, 0));
  const std::optional<VrkMXFInfoEx> d = job.Dests.front().GetDestMetadata();
  EXPECT_EQ(d->m_nFileGrowing, 2);
  EXPECT_EQ(d->m_nIn, 1000);
  EXPECT_EQ(d->m_nOut, 5000000);
  EXPECT_EQ(d->GetClipInfo()->m_nShortIn, 2000);
  EXPECT_EQ(d->GetClipInfo()->m_nOffsetTc, Tod(10, 0, 0) - 1000);
  EXPECT_EQ(d->GetClipInfo()->GetShortInLtc(&system, &day), Tod(10, 0, 0));
  EXPECT_EQ(day.tm_mday, 4);
}

}  // namespace
