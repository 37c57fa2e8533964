#include "services/RequestTimecode.h"

#include "jobs/model/QvnJob.h"
#include "jobs/model/QvnPath.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "services/ParsingError.h"
#include "toolbox/timecode/TimeCode.h"

namespace jobsv2 {

namespace {

constexpr int64_t kSaturated = 1'000'000'000;

[[noreturn]] void Fail(const char* subject, const char* extra) {
  throw ParsingError(XStatus_InvalidRequestValue, subject, extra);
}

char NextChar(std::string_view text, size_t& pos) { return pos < text.size() ? text[pos++] : '\0'; }

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

const char* BoundarySubject(int which) {
  switch (which) {
    case kProtectIn:
      return "Boundaries/ProtectIn";
    case kProtectOut:
      return "Boundaries/ProtectOut";
    case kShortIn:
      return "Boundaries/ShortIn";
    default:
      return "Boundaries/ShortOut";
  }
}

const std::optional<TimecodeElement>* BoundaryOf(const BoundariesElement& b, int which) {
  switch (which) {
    case kProtectIn:
      return &b.protectIn;
    case kProtectOut:
      return &b.protectOut;
    case kShortIn:
      return &b.shortIn;
    case kShortOut:
      return &b.shortOut;
    default:
      return nullptr;
  }
}

const TimecodeElement* Get(const std::optional<TimecodeElement>& e) { return e ? &*e : nullptr; }

}  // namespace

int64_t ReadTimecodeNumber(std::string_view text, size_t& pos, const char* marker) {
  size_t p = pos;
  while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r'))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  const size_t digits = p;
  int64_t value = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    value = std::min(kSaturated, value * 10 + (text[p] - '0'));
    ++p;
  }
  if (p == digits) throw ParsingError(XStatus_InvalidRequestValue, marker, "");
  pos = p;
  return negative ? -value : value;
}

void ParseTimecodeText(RequestTimecode& value, const std::string& text) {
  size_t pos = 0;
  const int64_t hh = ReadTimecodeNumber(text, pos, "@timecode (HH:xxxxxxxxx)");
  if (hh < 0 || hh > 23) Fail("@timecode (HH:xxxxxxxxx)", "Error parsing hours in timecode value");
  if (NextChar(text, pos) != ':')
    Fail("@timecode (xx:xxxxxxxxx)", "Invalid character in timecode value (expected ':')");
  const int64_t mm = ReadTimecodeNumber(text, pos, "@timecode (xx:MM:xxxxxx)");
  if (mm < 0 || mm > 59) Fail("@timecode (xx:MM:xxxxxx)", "Error parsing minutes in timecode value");
  if (NextChar(text, pos) != ':')
    Fail("@timecode (xxxxx:xxxxxx)", "Invalid character in timecode value (expected ':')");
  const int64_t ss = ReadTimecodeNumber(text, pos, "@timecode (xx:xx:SSxxxx)");
  if (ss < 0 || ss > 59) Fail("@timecode (xx:xx:SSxxxx)", "Error parsing seconds in timecode value");
  uint8_t standard;
  switch (NextChar(text, pos)) {
    case ';':
    case ',':
      standard = 2;
      break;
    case ':':
    case '.':
      standard = 0;
      break;
    default:
      Fail("@timecode (xxxxxxxx.xxx)", "Invalid character in timecode value (expected ':', ';', '.' or ',')");
  }
  const int64_t ff = ReadTimecodeNumber(text, pos, "@timecode (xxxxxxxxxFFx)");
  if (standard == 2) {
    if (ff < 0 || ff > 29) Fail("@timecode (hh:mm:ss;FFx)", "Error parsing frames in timecode value");
  } else {
    if (ff < 0 || ff > 29) Fail("@timecode (hh:mm:ss:FFx)", "Error parsing frames in timecode value");
    if (ff >= 25) standard = 1;
  }
  value.standard = standard;
  value.hours = static_cast<uint8_t>(hh);
  value.minutes = static_cast<uint8_t>(mm);
  value.seconds = static_cast<uint8_t>(ss);
  value.frames = static_cast<uint8_t>(ff);
  value.secondField = pos < text.size() && text[pos] == '.';
}

void ApplyTimecodeSystem(int tcSystem, RequestTimecode& value) {
  switch (tcSystem) {
    case 0:
      value.videoSystem = VrkTbx::VS_PAL;
      if (value.frames > 24) Fail("@timecode (hh:mm:ss:FFx)", "Error parsing frames in timecode value");
      if (value.standard == 2)
        Fail("VidSystem",
             "Requested video system is PAL but the timecode specification uses the NTSC_DROP syntax; SOAP request "
             "is invalid");
      break;
    case 1:
      value.videoSystem = VrkTbx::VS_NTSC_DROP;
      if (value.standard == 0) value.standard = 1;
      break;
    default:
      Fail("VidSystem", "Invalid tcsystem specified; SOAP request is invalid");
  }
}

void ParseSchemaDate(RequestTimecode& value, const std::string& text) {
  size_t pos = 0;
  const int64_t year = ReadTimecodeNumber(text, pos, "@date (YYYYxxxxxx)");
  if (year < 1970 || year > 9999) Fail("@date (YYYY-xx-xx)", "Invalid year (YYYY) encountered in XML Schema date");
  if (NextChar(text, pos) != '-') Fail("@date (xxxx-xxxxx)", "Invalid character encountered in XML Schema date");
  const int64_t month = ReadTimecodeNumber(text, pos, "@date (xxxxxMMxxx)");
  if (month < 1 || month > 12) Fail("@date (xxxx-MM-xx)", "Invalid month (MM) encountered in XML Schema date");
  if (NextChar(text, pos) != '-') Fail("@date (xxxxxxx-xx)", "Invalid character encountered in XML Schema date");
  const int64_t day = ReadTimecodeNumber(text, pos, "@date (xxxxxxxxDD)");
  // A day past its month's end would silently run into the next month.
  if (day < 1 || day > DaysInMonth(static_cast<unsigned>(year), static_cast<unsigned>(month)))
    Fail("@date (xxxx-xx-DD)", "Invalid day (DD) encountered in XML Schema date");
  if (pos != text.size()) Fail("@date", "Non-local date specified in SOAP request; Currently not supported");
  value.year = static_cast<uint16_t>(year);
  value.month = static_cast<uint8_t>(month);
  value.day = static_cast<uint8_t>(day);
}

void ReadTCxxByName(RequestTimecode& value, const TimecodeElement& element) {
  if (element.kind != TimecodeElement::Kind::ByName)
    throw ParsingError(XStatus_TypeConversionFailed, "TCxx", "Error casting TCxx to TCxxByName");
  if (element.name == "Now") {
    value.kind = RequestTimecode::kNow;
    value.date.SetTotalFields(2);
  } else if (element.name == "ShortRef") {
    value.kind = RequestTimecode::kShortRef;
  } else if (element.name == "ShortIn") {
    value.kind = RequestTimecode::kShortIn;
  } else if (element.name == "ShortOut") {
    value.kind = RequestTimecode::kShortOut;
  } else {
    throw ParsingError(XStatus_InvalidRequestValue, "TCxxByName/@name", "");
  }
}

void ReadTC32(RequestTimecode& value, const TimecodeElement* element, int tcSystem, const std::string& subject) {
  if (element == nullptr) return;
  switch (element->kind) {
    case TimecodeElement::Kind::Specified: {
      ParseTimecodeText(value, element->timecode);
      ApplyTimecodeSystem(tcSystem, value);
      const CTimeCode tc(value.hours, value.minutes, value.seconds, value.frames, value.secondField,
                         static_cast<VrkTbx::VideoSystem>(value.videoSystem));
      value.position = static_cast<int32_t>(tc.GetFieldCount());
      value.kind = RequestTimecode::kSpecifiedPosition;
      break;
    }
    case TimecodeElement::Kind::ByName:
      ReadTCxxByName(value, *element);
      break;
    default:
      throw ParsingError(XStatus_UnsupportedRequestType, subject, "");
  }
  value.present = true;
}

void ReadTC64(RequestTimecode& value, const TimecodeElement* element, int tcSystem, const std::string& subject) {
  if (element == nullptr) return;
  switch (element->kind) {
    case TimecodeElement::Kind::Specified:
      try {
        ParseTimecodeText(value, element->timecode);
        ApplyTimecodeSystem(tcSystem, value);
        ParseSchemaDate(value, element->date);
      } catch (const ParsingError& e) {
        throw ParsingError(e.Code(), subject, e.what());
      }
      value.date.Set(value.standard, value.year, value.month, value.day, value.hours, value.minutes, value.seconds,
                     value.frames, value.secondField ? 1 : 0);
      break;
    case TimecodeElement::Kind::ByName:
      ReadTCxxByName(value, *element);
      break;
    default:
      throw ParsingError(XStatus_UnsupportedRequestType, subject, "");
  }
  value.present = true;
}

void ReadBoundaryTimecode(RequestTimecode& value, const BoundariesElement& boundaries, int which) {
  value = RequestTimecode{};
  const auto* boundary = BoundaryOf(boundaries, which);
  switch (boundaries.form) {
    case TimecodeForm::TC64:
      if (boundary) ReadTC64(value, Get(*boundary), boundaries.tcSystem, BoundarySubject(which));
      value.tcType = boundaries.tcType == "1" ? 1 : 0;
      break;
    case TimecodeForm::TC32:
      if (boundary) ReadTC32(value, Get(*boundary), boundaries.tcSystem, BoundarySubject(which));
      break;
    default:
      throw ParsingError(XStatus_UnsupportedRequestType, "Boundaries", "");
  }
}

void ReadImageTimecode(RequestTimecode& value, const ImageElement& image) {
  value = RequestTimecode{};
  value.present = true;
  switch (image.form) {
    case TimecodeForm::TC32:
      ReadTC32(value, Get(image.location), image.tcSystem, "Image/Location");
      break;
    case TimecodeForm::TC64:
      ReadTC64(value, Get(image.location), image.tcSystem, "Image/Location");
      value.tcType = image.tcType == "1" ? 1 : 0;
      break;
    default:
      throw ParsingError(XStatus_UnsupportedRequestType, "Image", "");
  }
}

bool IsTimecodeByName(const RequestTimecode& value) {
  return value.present && value.kind >= RequestTimecode::kNow && value.kind <= RequestTimecode::kShortOut;
}

void CheckDateTimecodeKind(const RequestTimecode& value) {
  if (!value.present) throw ParsingError(XStatus_MissingRequestElement, "Boundaries/[I/O timecode specification]", "");
  if (value.kind != RequestTimecode::kNow && value.kind != RequestTimecode::kUndefined &&
      value.kind != RequestTimecode::kSpecifiedDate)
    throw ParsingError(XStatus_InvalidRequestValue, "timecode value type",
                       "Timecode value should be Specified, Now or Undefined");
}

void ThrowMissingTimecode() {
  throw ParsingError(XStatus_MissingRequestElement, "Boundaries/ <I/O timecode specification> ", "");
}

void ApplyTimecodeToJob(const RequestTimecode& value, QUORVANE_JOB* job, QvnJob::Timecode& boundary) {
  if (!value.present) throw ParsingError(XStatus_MissingRequestElement, "Boundaries/[I/O timecode specification]", "");
  switch (value.kind) {
    case RequestTimecode::kShortRef:
      boundary.SetFieldCount(QvnJob::Timecode::kShortRef);
      break;
    case RequestTimecode::kShortIn:
      boundary.SetFieldCount(QvnJob::Timecode::kShortIn);
      break;
    case RequestTimecode::kShortOut:
      boundary.SetFieldCount(QvnJob::Timecode::kShortOut);
      break;
    case RequestTimecode::kSpecifiedPosition:
      boundary.SetFieldCount(value.position);
      if (job) {
        job->timecodesType = -1;
        job->videoSystem = static_cast<uint8_t>(value.videoSystem);
      }
      break;
    case RequestTimecode::kNow:
    case RequestTimecode::kUndefined:
    case RequestTimecode::kSpecifiedDate:
      CheckDateTimecodeKind(value);
      boundary.SetDate(value.date);
      if (job) {
        job->timecodesType = value.tcType;
        job->videoSystem = static_cast<uint8_t>(value.videoSystem);
      }
      break;
    default:
      break;
  }
}

int CompareTimecodes(const RequestTimecode& a, const RequestTimecode& b) {
  if (!a.present || !b.present || a.kind != b.kind) return -2;
  switch (a.kind) {
    case RequestTimecode::kSpecifiedPosition:
      return a.position != b.position ? 1 : 0;
    case RequestTimecode::kSpecifiedDate:
      CheckDateTimecodeKind(a);
      CheckDateTimecodeKind(b);
      if (a.date < b.date) return -1;
      return a.date == b.date ? 0 : 1;
    default:
      return 0;
  }
}

}  // namespace jobsv2
