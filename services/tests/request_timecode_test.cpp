#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/model/QvnJob.h"
#include "jobs/model/QvnPath.h"
#include "services/ParsingError.h"
#include "services/tests/RefusalFixture.h"
#include "services/RequestTimecode.h"

namespace {

using jobsv2::ParsingError;
using jobsv2::RequestTimecode;
using jobsv2::TimecodeElement;
using jobsv2::TimecodeForm;
using Kind = TimecodeElement::Kind;

using reqtest::ExpectRefusal;

TimecodeElement Specified(const std::string& tc, const std::string& date = "") {
  return TimecodeElement{Kind::Specified, tc, date, ""};
}
TimecodeElement ByName(const std::string& name) { return TimecodeElement{Kind::ByName, "", "", name}; }

constexpr int kPal = 0, kNtsc = 1;

TEST(TimecodeText, AcceptedTextsAndTheirSystems) {
  const struct {
    const char* text;
    int tcSystem;
    int standard, videoSystem, h, m, s, f;
    bool second;
  } cases[] = {
      {"10:00:00:00", kPal, 0, 3, 10, 0, 0, 0, false},
      {"10:00:00:00.", kPal, 0, 3, 10, 0, 0, 0, true},
      {"23:59:59.24", kPal, 0, 3, 23, 59, 59, 24, false},
      {"10:00:00;00", kNtsc, 2, 4, 10, 0, 0, 0, false},
      {"01:02:03,29.", kNtsc, 2, 4, 1, 2, 3, 29, true},
      {"10:00:00:27", kNtsc, 1, 4, 10, 0, 0, 27, false},
      {"10:00:00:12", kNtsc, 1, 4, 10, 0, 0, 12, false},  // ntsc makes non-drop syntax NTSC
      {" 1: 2: 3:04xyz", kPal, 0, 3, 1, 2, 3, 4, false},
  };
  for (const auto& c : cases) {
    RequestTimecode v;
    jobsv2::ParseTimecodeText(v, c.text);
    jobsv2::ApplyTimecodeSystem(c.tcSystem, v);
    EXPECT_EQ(v.standard, c.standard) << c.text;
    EXPECT_EQ(v.videoSystem, c.videoSystem) << c.text;
    EXPECT_EQ(std::vector<int>({v.hours, v.minutes, v.seconds, v.frames}), std::vector<int>({c.h, c.m, c.s, c.f}))
        << c.text;
    EXPECT_EQ(v.secondField, c.second) << c.text;
  }
}

TEST(TimecodeText, EachGrammarStepReportsItsMarker) {
  const std::string colon = "Invalid character in timecode value (expected ':')";
  const std::string frames = "Error parsing frames in timecode value";
  const struct {
    const char* text;
    int tcSystem;
    const char* subject;
    std::string extra;
  } cases[] = {
      {"24:00:00:00", kPal, "@timecode (HH:xxxxxxxxx)", "Error parsing hours in timecode value"},
      {"256:00:00:00", kPal, "@timecode (HH:xxxxxxxxx)", "Error parsing hours in timecode value"},
      {"99999999999999999999:00:00:00", kPal, "@timecode (HH:xxxxxxxxx)", "Error parsing hours in timecode value"},
      {"-1:00:00:00", kPal, "@timecode (HH:xxxxxxxxx)", "Error parsing hours in timecode value"},
      {"xx:00:00:00", kPal, "@timecode (HH:xxxxxxxxx)", ""},
      {"", kPal, "@timecode (HH:xxxxxxxxx)", ""},
      {"10-00-00-00", kPal, "@timecode (xx:xxxxxxxxx)", colon},
      {"10:60:00:00", kPal, "@timecode (xx:MM:xxxxxx)", "Error parsing minutes in timecode value"},
      {"10::00:00", kPal, "@timecode (xx:MM:xxxxxx)", ""},
      {"10:00;00:00", kPal, "@timecode (xxxxx:xxxxxx)", colon},
      {"10:00:60:00", kPal, "@timecode (xx:xx:SSxxxx)", "Error parsing seconds in timecode value"},
      {"10:00:00", kPal, "@timecode (xxxxxxxx.xxx)",
       "Invalid character in timecode value (expected ':', ';', '.' or ',')"},
      {"10:00:00/00", kPal, "@timecode (xxxxxxxx.xxx)",
       "Invalid character in timecode value (expected ':', ';', '.' or ',')"},
      {"10:00:00:", kPal, "@timecode (xxxxxxxxxFFx)", ""},
      {"10:00:00;30", kNtsc, "@timecode (hh:mm:ss;FFx)", frames},
      {"10:00:00:30", kNtsc, "@timecode (hh:mm:ss:FFx)", frames},
      {"10:00:00:27", kPal, "@timecode (hh:mm:ss:FFx)", frames},
      {"10:00:00;00", kPal, "VidSystem",
       "Requested video system is PAL but the timecode specification uses the NTSC_DROP syntax; SOAP request is "
       "invalid"},
      {"10:00:00:00", 2, "VidSystem", "Invalid tcsystem specified; SOAP request is invalid"},
      {"10:00:00:00", -1, "VidSystem", "Invalid tcsystem specified; SOAP request is invalid"},
  };
  for (const auto& c : cases) {
    RequestTimecode v;
    ExpectRefusal(
        [&] {
          jobsv2::ParseTimecodeText(v, c.text);
          jobsv2::ApplyTimecodeSystem(c.tcSystem, v);
        },
        30011, c.subject, c.extra, c.text);
  }
}

TEST(SchemaDate, AcceptedDatesAndEachStepsRefusal) {
  const struct {
    const char* text;
    int y, m, d;
  } good[] = {{"2009-02-01", 2009, 2, 1}, {"2000-02-29", 2000, 2, 29}, {"2012-02-29", 2012, 2, 29},
              {"1970-01-01", 1970, 1, 1}, {"9999-12-31", 9999, 12, 31}};
  for (const auto& c : good) {
    RequestTimecode v;
    jobsv2::ParseSchemaDate(v, c.text);
    EXPECT_EQ(std::vector<int>({v.year, v.month, v.day}), std::vector<int>({c.y, c.m, c.d})) << c.text;
  }
  const std::string day = "Invalid day (DD) encountered in XML Schema date";
  const std::string bad = "Invalid character encountered in XML Schema date";
  const std::string nonLocal = "Non-local date specified in SOAP request; Currently not supported";
  const struct {
    const char* text;
    const char* subject;
    std::string extra;
  } cases[] = {
      {"1969-12-31", "@date (YYYY-xx-xx)", "Invalid year (YYYY) encountered in XML Schema date"},
      {"10000-01-01", "@date (YYYY-xx-xx)", "Invalid year (YYYY) encountered in XML Schema date"},
      {"year-01-01", "@date (YYYYxxxxxx)", ""},
      {"2009/02/01", "@date (xxxx-xxxxx)", bad},
      {"2009-13-01", "@date (xxxx-MM-xx)", "Invalid month (MM) encountered in XML Schema date"},
      {"2009-00-01", "@date (xxxx-MM-xx)", "Invalid month (MM) encountered in XML Schema date"},
      {"2009-xx-01", "@date (xxxxxMMxxx)", ""},
      {"2009--01", "@date (xxxx-MM-xx)", "Invalid month (MM) encountered in XML Schema date"},  // read as -1
      {"2009-02 01", "@date (xxxxxxx-xx)", bad},
      {"2009-02-", "@date (xxxxxxxxDD)", ""},
      {"2009-02-00", "@date (xxxx-xx-DD)", day},
      {"2009-02-32", "@date (xxxx-xx-DD)", day},
      {"2009-02-31", "@date (xxxx-xx-DD)", day},
      {"2009-02-29", "@date (xxxx-xx-DD)", day},
      {"2100-02-29", "@date (xxxx-xx-DD)", day},
      {"2009-04-31", "@date (xxxx-xx-DD)", day},
      {"2009-02-01Z", "@date", nonLocal},
      {"2009-02-01+01:00", "@date", nonLocal},
  };
  for (const auto& c : cases) {
    RequestTimecode v;
    ExpectRefusal([&] { jobsv2::ParseSchemaDate(v, c.text); }, 30011, c.subject, c.extra, c.text);
  }
}

TEST(TimecodeElements, ThirtyTwoBitFormGivesFieldPositions) {
  const struct {
    const char* text;
    int tcSystem;
    int32_t position;
  } cases[] = {
      {"10:00:00:00", kPal, 10 * 3600 * 50},
      {"10:00:00:00.", kPal, 10 * 3600 * 50 + 1},
      {"00:00:01:05", kPal, 60},
      {"00:01:00;02", kNtsc, 1800 * 2},  // frames 0 and 1 of minute 1 are dropped
      {"00:10:00;00", kNtsc, 17982 * 2},
  };
  for (const auto& c : cases) {
    RequestTimecode v;
    const auto e = Specified(c.text);
    jobsv2::ReadTC32(v, &e, c.tcSystem, "Boundaries/ShortIn");
    EXPECT_TRUE(v.present) << c.text;
    EXPECT_EQ(v.kind, RequestTimecode::kSpecifiedPosition) << c.text;
    EXPECT_EQ(v.position, c.position) << c.text;
  }

  RequestTimecode untouched;
  jobsv2::ReadTC32(untouched, nullptr, kPal, "x");
  EXPECT_FALSE(untouched.present);
  EXPECT_EQ(untouched.kind, RequestTimecode::kSpecifiedDate);

  for (Kind k : {Kind::Abstract, Kind::Other}) {
    RequestTimecode v;
    const TimecodeElement e{k, "10:00:00:00", "", ""};
    ExpectRefusal([&] { jobsv2::ReadTC32(v, &e, kPal, "Image/Location"); }, 30001, "Image/Location", "", "32");
    ExpectRefusal([&] { jobsv2::ReadTC64(v, &e, kPal, "Image/Location"); }, 30001, "Image/Location", "", "64");
  }
  // Grammar errors of the 32-bit form keep their own subject.
  RequestTimecode v;
  const auto bad = Specified("10:00:00;00");
  ExpectRefusal([&] { jobsv2::ReadTC32(v, &bad, kPal, "Boundaries/ShortIn"); }, 30011, "VidSystem",
                "Requested video system is PAL but the timecode specification uses the NTSC_DROP syntax; SOAP "
                "request is invalid",
                "32 drop");
}

TEST(TimecodeElements, SixtyFourBitFormGivesDatesAndWrapsItsErrors) {
  RequestTimecode v;
  const auto e = Specified("10:20:30:12.", "2009-02-01");
  jobsv2::ReadTC64(v, &e, kPal, "Boundaries/ShortIn");
  EXPECT_TRUE(v.present);
  EXPECT_EQ(v.kind, RequestTimecode::kSpecifiedDate);
  TcDateParts parts;
  v.date.GetDateTime(parts);
  EXPECT_EQ(std::vector<int>({parts.year, parts.month, parts.day, parts.hours, parts.minutes, parts.seconds,
                              parts.frames, parts.field}),
            std::vector<int>({2009, 2, 1, 10, 20, 30, 12, 1}));
  EXPECT_EQ(v.date.GetDays(), 14276u);  // days from 1970-01-01 to 2009-02-01

  RequestTimecode ntsc;
  const auto drop = Specified("10:00:00;02", "2009-02-01");
  jobsv2::ReadTC64(ntsc, &drop, kNtsc, "Boundaries/ShortIn");
  EXPECT_EQ(ntsc.date.m_nStandard, 2);
  EXPECT_EQ(ntsc.videoSystem, 4);

  const struct {
    TimecodeElement element;
    std::string inner;
  } cases[] = {
      {Specified("10:00:00:00", "2009-13-01"),
       ParsingError::FormatMessage(30011, "@date (xxxx-MM-xx)", "Invalid month (MM) encountered in XML Schema date")},
      {Specified("10:00:00:00", "2009-02-31"),
       ParsingError::FormatMessage(30011, "@date (xxxx-xx-DD)", "Invalid day (DD) encountered in XML Schema date")},
      {Specified("25:00:00:00", "2009-02-01"),
       ParsingError::FormatMessage(30011, "@timecode (HH:xxxxxxxxx)", "Error parsing hours in timecode value")},
      {Specified("10:00:00;00", "2009-02-01"),
       ParsingError::FormatMessage(30011, "VidSystem",
                                   "Requested video system is PAL but the timecode specification uses the NTSC_DROP "
                                   "syntax; SOAP request is invalid")},
  };
  for (const auto& c : cases) {
    RequestTimecode bad;
    ExpectRefusal([&] { jobsv2::ReadTC64(bad, &c.element, kPal, "Boundaries/ShortIn"); }, 30011,
                  "Boundaries/ShortIn", c.inner, c.element.date + " " + c.element.timecode);
    EXPECT_FALSE(bad.present);
  }
}

TEST(TimecodeElements, NamesSetKindsAndUnknownNamesAreRefused) {
  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {{"Now", RequestTimecode::kNow},
               {"ShortRef", RequestTimecode::kShortRef},
               {"ShortIn", RequestTimecode::kShortIn},
               {"ShortOut", RequestTimecode::kShortOut}};
  for (const auto& c : cases) {
    for (bool wide : {false, true}) {
      RequestTimecode v;
      const auto e = ByName(c.name);
      if (wide)
        jobsv2::ReadTC64(v, &e, kPal, "Boundaries/ProtectIn");
      else
        jobsv2::ReadTC32(v, &e, kPal, "Boundaries/ProtectIn");
      EXPECT_TRUE(v.present) << c.name;
      EXPECT_EQ(v.kind, c.kind) << c.name;
      EXPECT_TRUE(jobsv2::IsTimecodeByName(v)) << c.name;
      EXPECT_EQ(v.date.GetTotalFields(), c.kind == RequestTimecode::kNow ? 2u : 0u) << c.name;
    }
  }
  for (const char* name : {"Later", "now", "", "3"}) {
    RequestTimecode v;
    const auto e = ByName(name);
    ExpectRefusal([&] { jobsv2::ReadTC32(v, &e, kPal, "x"); }, 30011, "TCxxByName/@name", "", name);
  }
  RequestTimecode v;
  ExpectRefusal([&] { jobsv2::ReadTCxxByName(v, Specified("10:00:00:00")); }, 60000, "TCxx",
                "Error casting TCxx to TCxxByName", "cast");
}

TEST(TimecodeElements, BoundariesAndImagesReadTheirForm) {
  jobsv2::BoundariesElement b64;
  b64.form = TimecodeForm::TC64;
  b64.tcType = "1";
  b64.shortIn = Specified("10:00:00:00", "2009-02-01");
  RequestTimecode v;
  jobsv2::ReadBoundaryTimecode(v, b64, jobsv2::kShortIn);
  EXPECT_TRUE(v.present);
  EXPECT_EQ(v.tcType, 1);
  jobsv2::ReadBoundaryTimecode(v, b64, jobsv2::kShortOut);  // absent
  EXPECT_FALSE(v.present);
  EXPECT_EQ(v.tcType, 1);
  b64.tcType = "true";
  jobsv2::ReadBoundaryTimecode(v, b64, jobsv2::kShortIn);
  EXPECT_EQ(v.tcType, 0);
  b64.protectOut = Specified("10:00:00:00", "2009-02-30");
  ExpectRefusal([&] { jobsv2::ReadBoundaryTimecode(v, b64, jobsv2::kProtectOut); }, 30011, "Boundaries/ProtectOut",
                ParsingError::FormatMessage(30011, "@date (xxxx-xx-DD)",
                                            "Invalid day (DD) encountered in XML Schema date"),
                "protect out");

  jobsv2::BoundariesElement b32;
  b32.tcSystem = kNtsc;
  b32.protectIn = ByName("ShortIn");
  b32.shortOut = Specified("00:00:00:01");
  jobsv2::ReadBoundaryTimecode(v, b32, jobsv2::kProtectIn);
  EXPECT_EQ(v.kind, RequestTimecode::kShortIn);
  EXPECT_EQ(v.tcType, -1);
  jobsv2::ReadBoundaryTimecode(v, b32, jobsv2::kShortOut);
  EXPECT_EQ(v.position, 2);
  EXPECT_EQ(v.videoSystem, 4);
  jobsv2::ReadBoundaryTimecode(v, b32, 7);
  EXPECT_FALSE(v.present);

  jobsv2::BoundariesElement other;
  other.form = TimecodeForm::Other;
  ExpectRefusal([&] { jobsv2::ReadBoundaryTimecode(v, other, 0); }, 30001, "Boundaries", "", "boundaries kind");

  jobsv2::ImageElement image;
  image.form = TimecodeForm::TC64;
  jobsv2::ReadImageTimecode(v, image);  // no Location
  EXPECT_TRUE(v.present);
  EXPECT_EQ(v.kind, RequestTimecode::kSpecifiedDate);
  EXPECT_TRUE(v.date.IsNull());
  EXPECT_EQ(v.tcType, 0);
  image.form = TimecodeForm::TC32;
  image.location = Specified("00:00:00:02");
  jobsv2::ReadImageTimecode(v, image);
  EXPECT_EQ(v.position, 4);
  EXPECT_EQ(v.tcType, -1);
  image.form = TimecodeForm::Other;
  ExpectRefusal([&] { jobsv2::ReadImageTimecode(v, image); }, 30001, "Image", "", "image kind");
}

RequestTimecode Read32(const TimecodeElement& e, int tcSystem = kPal) {
  RequestTimecode v;
  jobsv2::ReadTC32(v, &e, tcSystem, "t");
  return v;
}
RequestTimecode Read64(const TimecodeElement& e, int tcSystem = kPal) {
  RequestTimecode v;
  jobsv2::ReadTC64(v, &e, tcSystem, "t");
  return v;
}

TEST(TimecodeToJob, BoundariesReceiveMarkersPositionsAndDates) {
  const struct {
    RequestTimecode value;
    int32_t fieldCount;
    bool dated;
  } cases[] = {
      {Read32(ByName("ShortRef")), QvnJob::Timecode::kShortRef, false},
      {Read32(ByName("ShortIn")), QvnJob::Timecode::kShortIn, false},
      {Read64(ByName("ShortOut")), QvnJob::Timecode::kShortOut, false},
      {Read32(Specified("00:00:02:00"), kNtsc), 120, false},
      {Read64(Specified("10:00:00:00", "2009-02-01")), QvnJob::Timecode::kUndefined, true},
      {Read64(ByName("Now")), QvnJob::Timecode::kUndefined, true},
  };
  for (const auto& c : cases) {
    QUORVANE_JOB job;
    job.timecodesType = 7;
    job.videoSystem = 9;
    QvnJob::Timecode boundary;
    jobsv2::ApplyTimecodeToJob(c.value, &job, boundary);
    EXPECT_EQ(boundary.GetFieldCount(), c.fieldCount) << c.value.kind;
    if (c.dated) {
      EXPECT_EQ(boundary.Date(), c.value.date) << c.value.kind;
      EXPECT_FALSE(boundary.Date().IsNull());
    } else {
      EXPECT_TRUE(boundary.Date().IsNull()) << c.value.kind;
    }
    const bool writesJob = c.value.kind >= RequestTimecode::kSpecifiedDate || c.value.kind == RequestTimecode::kNow;
    EXPECT_EQ(job.timecodesType, writesJob ? c.value.tcType : 7) << c.value.kind;
    EXPECT_EQ(job.videoSystem, writesJob ? c.value.videoSystem : 9) << c.value.kind;

    QvnJob::Timecode alone;
    jobsv2::ApplyTimecodeToJob(c.value, nullptr, alone);  // no job: only the boundary
    EXPECT_EQ(alone.GetFieldCount(), c.fieldCount);
  }
  const auto pal = Read64(Specified("10:00:00:00", "2009-02-01"));
  EXPECT_EQ(pal.tcType, -1);  // set by the boundaries element, not the timecode
  QUORVANE_JOB job;
  QvnJob::Timecode boundary;
  ExpectRefusal([&] { jobsv2::ApplyTimecodeToJob(RequestTimecode{}, &job, boundary); }, 30005,
                "Boundaries/[I/O timecode specification]", "", "absent");
  EXPECT_FALSE(boundary.IsDefined());
}

TEST(TimecodeCompare, KindsPositionsAndDates) {
  const auto early = Read64(Specified("10:00:00:00", "2009-02-01"));
  const auto late = Read64(Specified("10:00:00:01", "2009-02-01"));
  const auto nextDay = Read64(Specified("00:00:00:00", "2009-02-02"));
  const auto p1 = Read32(Specified("10:00:00:00")), p2 = Read32(Specified("09:00:00:00"));
  const struct {
    RequestTimecode a, b;
    int expected;
    const char* what;
  } cases[] = {
      {early, late, -1, "earlier date"},
      {late, early, 1, "later date"},
      {nextDay, late, 1, "next day"},
      {early, early, 0, "same date"},
      {p1, p2, 1, "positions never earlier"},
      {p2, p1, 1, "positions differ"},
      {p1, p1, 0, "same position"},
      {Read32(ByName("ShortIn")), Read64(ByName("ShortIn")), 0, "same name"},
      {Read32(ByName("ShortIn")), Read32(ByName("ShortOut")), -2, "names differ"},
      {p1, early, -2, "kinds differ"},
      {RequestTimecode{}, RequestTimecode{}, -2, "absent"},
      {early, RequestTimecode{}, -2, "one absent"},
  };
  for (const auto& c : cases) EXPECT_EQ(jobsv2::CompareTimecodes(c.a, c.b), c.expected) << c.what;

  ExpectRefusal([&] { jobsv2::CheckDateTimecodeKind(p1); }, 30011, "timecode value type",
                "Timecode value should be Specified, Now or Undefined", "position");
  ExpectRefusal([&] { jobsv2::CheckDateTimecodeKind(RequestTimecode{}); }, 30005,
                "Boundaries/[I/O timecode specification]", "", "absent");
  ExpectRefusal([] { jobsv2::ThrowMissingTimecode(); }, 30005, "Boundaries/ <I/O timecode specification> ", "",
                "missing");
}

}  // namespace
