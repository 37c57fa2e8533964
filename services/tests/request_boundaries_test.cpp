/*
 * Checks which in and out points a job request may carry, what the job holds afterwards, and where
 * a grabbed image may be taken from. Small builders make the parsed elements directly, without any
 * XML, and tables of cases pass them to the static parser methods, with a fresh job for each row.
 * An accepted row is judged by the field count and date ticks left in the job, a refused one by
 * the text of its ParsingError. Expected dates are computed with TcDate in the same system the
 * elements use, so the two must be changed together.
 */
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <optional>
#include <string>

#include "jobs/model/QvnJob.h"
#include "jobs/model/QvnPath.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"

namespace {

using jobsv2::BoundariesElement;
using jobsv2::COvxGbSOAPParser;
using jobsv2::ImageElement;
using jobsv2::ParsingError;
using jobsv2::TimecodeElement;
using jobsv2::TimecodeForm;
using Kind = TimecodeElement::Kind;
using Opt = std::optional<TimecodeElement>;

constexpr int kClip = COvxGbSOAPParser::kSourceServerClip, kFile = COvxGbSOAPParser::kSourceFile,
              kTrain = COvxGbSOAPParser::kSourceTrain;

// The shared default date lets two points differ by time alone; a case that crosses midnight has
// to pass its own date. The 32-bit cases carry the date as well, but their stored ticks stay 0.
TimecodeElement At(const std::string& tc, const std::string& date = "2009-02-01") {
  return {Kind::Specified, tc, date, ""};
}
TimecodeElement Named(const std::string& name) { return {Kind::ByName, "", "", name}; }

// A 64-bit boundaries element in PAL.
BoundariesElement B64(Opt shortIn, Opt shortOut = {}, Opt protectIn = {}, Opt protectOut = {}) {
  BoundariesElement b;
  b.form = TimecodeForm::TC64;
  b.tcType = "1";
  b.shortIn = shortIn;
  b.shortOut = shortOut;
  b.protectIn = protectIn;
  b.protectOut = protectOut;
  return b;
}
BoundariesElement B32(Opt shortIn, Opt shortOut = {}, Opt protectIn = {}, Opt protectOut = {}) {
  // Built from the 64-bit element so that the four points are set in one place. The cleared tcType
  // goes with a job whose timecodesType ends up as -1.
  BoundariesElement b = B64(shortIn, shortOut, protectIn, protectOut);
  b.form = TimecodeForm::TC32;
  b.tcType.clear();
  return b;
}

// 2009-02-01 at a PAL timecode, as the date type builds it.
uint64_t Ticks(int h, int m, int s, int f) { return TcDate(0, 2009, 2, 1, h, m, s, f, 0).m_qwTicks; }

// What one boundary must hold afterwards: a field count and a date's ticks.
struct Held {
  // Zero or more is a 32-bit position counted in fields. In the expected values -2 is the name
  // ShortIn, -3 ShortOut and -4 ShortRef, while -1 means that the ticks decide.
  int32_t fields;
  uint64_t ticks;
};
const Held kUnset{-1, 0};
// An out point left open is marked by the ticks of three fields, not by 0, which is an unset
// point. The ticks of two fields mark Now, so the three values must stay distinct.
const Held kOpenEnd{-1, 3 * TcDate::TicksPerField(0)};

struct Refusal {
  int32_t code;
  std::string subject, extra;
};

// The rows fill this by position, so a new field in the middle shifts them all. Refused rows leave
// out the four points; accepted rows give all four, since a point left out would be expected as
// unset.
struct BoundaryCase {
  const char* what;
  BoundariesElement boundaries;
  int sourceKind;
  bool byIdOnly;
  QvnJobType jobType;
  std::optional<Refusal> refusal;
  Held shortIn = kUnset, shortOut = kUnset, protectIn = kUnset, protectOut = kUnset;
};

// Compares both halves, so a point stored in the wrong form shows up as well as a wrong value.
void Check(const Held& expected, QvnJob::Timecode& got, const char* what, const char* which) {
  EXPECT_EQ(got.GetFieldCount(), expected.fields) << what << " " << which;
  EXPECT_EQ(got.Date().m_qwTicks, expected.ticks) << what << " " << which;
}

TEST(RequestBoundaries, RulesBySourceKindAndWhatIsStored) {
  const Held in{-1, Ticks(10, 0, 0, 0)}, out{-1, Ticks(10, 1, 0, 0)}, pin{-1, Ticks(9, 59, 0, 0)},
      pout{-1, Ticks(10, 2, 0, 0)};
  const Refusal mix{30011, "Boundaries", "Can't mix Specified and Byname values"};
  // Without protect points the short ones are stored twice, as in, out, in, out. A lone ShortIn
  // leaves the end open for a train or a clip by id, but is refused for a file or a clip by
  // number. Order is checked on full dates in the 64-bit form: 23:00 to 01:00 passes with the next
  // day's date, and 10:00 to 09:00 on one day does not. The 32-bit form accepts that pair, as 10 *
  // 3600 * 50 = 1800000 and 1620000 fields. In PAL 10:00:59:24 is one frame before 10:01:00:00,
  // the smallest step that puts ProtectOut too early.
  const BoundaryCase cases[] = {
      {"train, ShortIn only", B64(At("10:00:00:00")), kTrain, false, QvnJobType::kNone, {}, in, kOpenEnd, in, kOpenEnd},
      {"file, ShortIn only", B64(At("10:00:00:00")), kFile, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries", "You can't specify only the shortin for a job from file"}},
      {"clip by number, ShortIn only", B64(At("10:00:00:00")), kClip, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ShortOut", "Boundaries/ShortOut cannot be Undefined for a clip"}},
      {"clip by id, ShortIn only", B64(At("10:00:00:00")), kClip, true, QvnJobType::kNone, {}, in, kOpenEnd, in, kOpenEnd},
      {"all four", B64(At("10:00:00:00"), At("10:01:00:00"), At("09:59:00:00"), At("10:02:00:00")), kFile, false, QvnJobType::kNone,
       {}, in, out, pin, pout},
      {"ShortOut without ProtectOut", B64(At("10:00:00:00"), At("10:01:00:00")), kFile, false, QvnJobType::kNone, {}, in, out, in,
       out},
      {"32-bit ShortOut earlier than ShortIn", B32(At("10:00:00:00"), At("09:00:00:00")), kFile, false, QvnJobType::kNone, {},
       {10 * 3600 * 50, 0}, {9 * 3600 * 50, 0}, {10 * 3600 * 50, 0}, {9 * 3600 * 50, 0}},
      {"64-bit ShortOut earlier than ShortIn", B64(At("10:00:00:00"), At("09:00:00:00")), kFile, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries", "Boundaries ShortOut before ShortIn."}},
      {"64-bit ShortOut on the next day", B64(At("23:00:00:00"), At("01:00:00:00", "2009-02-02")), kFile, false, QvnJobType::kNone,
       {}, {-1, Ticks(23, 0, 0, 0)}, {-1, TcDate(0, 2009, 2, 2, 1, 0, 0, 0, 0).m_qwTicks}, {-1, Ticks(23, 0, 0, 0)},
       {-1, TcDate(0, 2009, 2, 2, 1, 0, 0, 0, 0).m_qwTicks}},
      {"ShortIn before ProtectIn", B64(At("10:00:00:00"), At("10:01:00:00"), At("10:00:00:01")), kFile, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries", "Boundaries ShortIn before ProtectIn."}},
      {"ProtectOut before ShortOut", B64(At("10:00:00:00"), At("10:01:00:00"), {}, At("10:00:59:24")), kFile, false,
       QvnJobType::kNone, Refusal{30011, "Boundaries", "Boundaries ProtectOut before ShortOut."}},
      {"named ShortIn, specified ProtectIn", B64(Named("Now"), {}, At("09:00:00:00")), kTrain, false, QvnJobType::kNone, mix},
      {"named ShortOut, specified ShortIn", B64(At("10:00:00:00"), Named("ShortOut")), kTrain, false, QvnJobType::kNone, mix},
      {"no ShortIn", B64({}, At("10:00:00:00")), kTrain, false, QvnJobType::kNone, Refusal{30005, "Boundaries/ShortIn", ""}},
      {"ShortRef in on a transfer", B64(Named("ShortRef")), kTrain, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ShortIn", "Boundaries/ShortRef only for a Grab"}},
      {"ShortRef in on a grab", B64(Named("ShortRef")), kTrain, false, QvnJobType::kGrabField, {}, {-4, 0}, kOpenEnd, {-4, 0},
       kOpenEnd},
      {"Now in on a file", B64(Named("Now")), kFile, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ShortIn", "Boundaries/ShortIn cannot be Now for a file"}},
      {"Now in on a clip by number", B64(Named("Now")), kClip, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ShortIn", "Boundaries/ShortIn cannot be Now for a clip"}},
      {"Now in on a train", B64(Named("Now")), kTrain, false, QvnJobType::kNone, {}, {-1, 2 * TcDate::TicksPerField(0)}, kOpenEnd,
       {-1, 2 * TcDate::TicksPerField(0)}, kOpenEnd},
      {"Now in with a ProtectIn", B64(Named("Now"), {}, Named("ShortOut")), kTrain, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ShortIn or Boundaries/ProtectIn",
               "Boundaries/ProtectIn cannot be defined if Boundaries/ShortIn=Now"}},
      {"named ProtectIn", B64(Named("ShortOut"), {}, Named("ShortIn")), kTrain, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ProtectIn", "Boundaries/ProtectIn should not be a named value for short jobs"}},
      {"Now in and out", B64(Named("Now"), Named("Now")), kTrain, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries", "Can't set shortin and shortout to NOW except for update"}},
      {"Now out on a file", B64(Named("ShortIn"), Named("Now")), kFile, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ShortOut", "Boundaries/ShortOut cannot be Now for a file"}},
      {"Now out on a clip by number", B64(Named("ShortIn"), Named("Now")), kClip, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ShortOut", "Boundaries/ShortOut cannot be Now for a clip"}},
      {"ShortRef out on a transfer", B64(Named("ShortIn"), Named("ShortRef")), kTrain, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ShortOut", "Boundaries/ShortRef only for a Grab"}},
      {"ShortOut in with ShortIn out", B64(Named("ShortOut"), Named("ShortIn")), kTrain, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries", "Boundaries ShortOut before ShortIn."}},
      {"named out", B64(Named("ShortIn"), Named("ShortOut")), kTrain, false, QvnJobType::kNone, {}, {-2, 0}, {-3, 0}, {-2, 0},
       {-3, 0}},
      {"named ProtectOut", B64(At("10:00:00:00"), At("10:01:00:00"), {}, Named("ShortOut")), kFile, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ProtectOut", "Boundaries/ProtectOut should not be a named value for short jobs"}},
      {"bad date in ProtectOut", B64(At("10:00:00:00"), {}, {}, At("10:00:00:00", "2009-02-29")), kFile, false, QvnJobType::kNone,
       Refusal{30011, "Boundaries/ProtectOut",
               ParsingError::FormatMessage(30011, "@date (xxxx-xx-DD)",
                                           "Invalid day (DD) encountered in XML Schema date")}},
  };
  for (const auto& c : cases) {
    QUORVANE_JOB job;
    // Has to be set before the call, because ShortRef is accepted or refused by the job's type.
    job.jobType = c.jobType;
    try {
      COvxGbSOAPParser::ProcessBoundaries(c.boundaries, job, c.sourceKind, c.byIdOnly);
      if (c.refusal) {
        // Records the failure and goes on, so one wrong row does not hide the rows after it.
        ADD_FAILURE() << c.what << ": accepted";
        continue;
      }
    } catch (const ParsingError& e) {
      if (!c.refusal) {
        ADD_FAILURE() << c.what << ": " << e.what();
        continue;
      }
      EXPECT_EQ(e.Code(), c.refusal->code) << c.what;
      EXPECT_EQ(std::string(e.what()), ParsingError::FormatMessage(c.refusal->code, c.refusal->subject,
                                                                   c.refusal->extra))
          << c.what;
      // A lone ShortIn on a file is exempt, so nothing is asserted about what the job holds after
      // that refusal. The row is recognised by its message, which must therefore stay the same
      // here and in the table.
      if (std::string(c.refusal->extra) != "You can't specify only the shortin for a job from file") {
        // Refused before anything is stored.
        Check(kUnset, job.ShortIn(), c.what, "ShortIn");
        Check(kUnset, job.ProtectIn(), c.what, "ProtectIn");
      }
      continue;
    }
    Check(c.shortIn, job.ShortIn(), c.what, "ShortIn");
    Check(c.shortOut, job.ShortOut(), c.what, "ShortOut");
    Check(c.protectIn, job.ProtectIn(), c.what, "ProtectIn");
    Check(c.protectOut, job.ProtectOut(), c.what, "ProtectOut");
  }
}

TEST(RequestBoundaries, JobTakesTimecodeKindSystemAndTrainDuration) {
  QUORVANE_JOB job;
  auto b = B64(At("10:00:00:00"), At("10:01:00:00"));
  // Given for a file, so it must not reach the job: the duration below is 300, not 120.
  b.maxClipDuration = "120";
  COvxGbSOAPParser::ProcessBoundaries(b, job, kFile, false);
  EXPECT_EQ(job.timecodesType, 1);
  EXPECT_EQ(job.videoSystem, 3);
  EXPECT_EQ(job.DefaultBackupDurationMinutes, 300);  // a file has no open end

  QUORVANE_JOB train;
  auto open = B32(At("10:00:00;00"));
  open.tcSystem = 1;
  // A train without a ShortOut does take the duration, and a negative number is stored as it
  // stands.
  open.maxClipDuration = "-45";
  COvxGbSOAPParser::ProcessBoundaries(open, train, kTrain, false);
  EXPECT_EQ(train.DefaultBackupDurationMinutes, -45);
  EXPECT_EQ(train.timecodesType, -1);
  EXPECT_EQ(train.videoSystem, 4);

  QUORVANE_JOB bad;
  auto text = B64(At("10:00:00:00"));
  text.maxClipDuration = "2h";
  // Text that is not a whole number leaves as boost's exception, not as a ParsingError, so a
  // caller that catches only the latter will not see it.
  EXPECT_THROW(COvxGbSOAPParser::ProcessBoundaries(text, bad, kTrain, false), boost::bad_lexical_cast);

  BoundariesElement other;
  other.form = TimecodeForm::Other;
  try {
    COvxGbSOAPParser::ProcessBoundaries(other, bad, kTrain, false);
    ADD_FAILURE() << "abstract boundaries accepted";
  } catch (const ParsingError& e) {
    EXPECT_EQ(e.Code(), 30001);
    EXPECT_EQ(std::string(e.what()), ParsingError::FormatMessage(30001, "Boundaries", ""));
  }
}

TEST(RequestGrabImage, PositionsByKindAndSource) {
  ImageElement tc64;
  tc64.form = TimecodeForm::TC64;
  // On a train, Now and ShortRef are accepted but leave the field position unset, whereas a clip
  // stores ShortRef as -4 and ShortOut as -3. A specified date is stored for both. The kind is
  // judged as well: the last row has a position that would pass and is refused for asking for a
  // frame.
  const struct {
    const char* what;
    bool train;
    std::optional<TimecodeElement> location;
    int imageKind;
    std::optional<Refusal> refusal;
    Held stored = kUnset;
  } cases[] = {
      {"train Now", true, Named("Now"), ImageElement::kField, {}, kUnset},
      {"train ShortRef", true, Named("ShortRef"), ImageElement::kField, {}, kUnset},
      {"train ShortIn", true, Named("ShortIn"), ImageElement::kField,
       Refusal{30011, "Grab/Image", "Image 'ShortIn' not supported for trains"}},
      {"train ShortOut", true, Named("ShortOut"), ImageElement::kField,
       Refusal{30011, "Grab/Image", "Image 'ShortOut' not supported for trains"}},
      {"train date", true, At("10:00:00:00"), ImageElement::kField, {}, {-1, Ticks(10, 0, 0, 0)}},
      {"clip Now", false, Named("Now"), ImageElement::kField,
       Refusal{30011, "Grab/Image", "Image 'Now' only supported for trains"}},
      {"clip ShortRef", false, Named("ShortRef"), ImageElement::kField, {}, {-4, 0}},
      {"clip ShortOut", false, Named("ShortOut"), ImageElement::kField, {}, {-3, 0}},
      {"clip date", false, At("10:00:00:01"), ImageElement::kField, {}, {-1, Ticks(10, 0, 0, 1)}},
      {"frame kind", false, At("10:00:00:00"), ImageElement::kFrame,
       Refusal{30011, "Grab/Image/@kind",
               "Image kind specification is invalid: only 'field' kind supported for Grab jobs"}},
  };
  for (const auto& c : cases) {
    QUORVANE_JOB job;
    job.jobType = QvnJobType::kGrabField;
    // The image rules read the kind of source from the job, unlike ProcessBoundaries, which gets
    // it as an argument, so this must be set first.
    job.source.isTrain = c.train;
    ImageElement image = tc64;
    image.location = c.location;
    image.kind = c.imageKind;
    try {
      COvxGbSOAPParser::ProcessGrabImages(job, &image);
      EXPECT_FALSE(c.refusal) << c.what << ": accepted";
      Check(c.stored, job.boundaries.fieldTc, c.what, "grab");
    } catch (const ParsingError& e) {
      // An assertion rather than an expectation, because the next statement reads the optional. An
      // unexpected refusal therefore ends the whole test here.
      ASSERT_TRUE(c.refusal) << c.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), ParsingError::FormatMessage(c.refusal->code, c.refusal->subject,
                                                                   c.refusal->extra))
          << c.what;
    }
  }
  QUORVANE_JOB job;
  // Keeps its default form, which is handled as 32-bit: one second is stored as 25 frames of two
  // fields, 50, and the timecode kind as -1.
  ImageElement tc32;
  tc32.location = At("00:00:01:00");
  COvxGbSOAPParser::ProcessGrabImages(job, &tc32);
  EXPECT_EQ(job.boundaries.fieldTc.GetFieldCount(), 50);
  EXPECT_EQ(job.timecodesType, -1);
  try {
    // A null image counts as a missing element and gives 30005, the code a missing ShortIn gives
    // above.
    COvxGbSOAPParser::ProcessGrabImages(job, static_cast<const ImageElement*>(nullptr));
    ADD_FAILURE() << "no image accepted";
  } catch (const ParsingError& e) {
    EXPECT_EQ(std::string(e.what()), ParsingError::FormatMessage(30005, "Grab/Image", ""));
  }
}

}  // namespace
