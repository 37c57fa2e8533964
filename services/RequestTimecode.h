#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "toolbox/datetime/TcDate.h"

struct QUORVANE_JOB;
namespace QvnJob {
class Timecode;
}

namespace jobsv2 {

// A time position read from a job request: a 32-bit form (a field position)
// or a 64-bit form (a date), or a name that refers to another boundary.
struct RequestTimecode {
  enum Kind : int32_t {
    kNow = 0,
    kUndefined = 1,
    kShortRef = 2,
    kShortIn = 3,
    kShortOut = 4,
    kSpecifiedDate = 5,
    kSpecifiedPosition = 6,
  };

  uint8_t standard = 0;  // of TcDate: 0 PAL or non-drop syntax, 1 NTSC non-drop, 2 NTSC drop-frame
  uint16_t year = 0;
  uint8_t month = 0, day = 0;
  uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  bool secondField = false;
  TcDate date;
  int32_t tcType = -1;    // 0 or 1 from a 64-bit element
  int32_t position = -1;  // fields since midnight of a 32-bit value
  int32_t videoSystem = 0;
  int32_t kind = kSpecifiedDate;
  bool present = false;
};

// A time position element as the request reader hands it over: its concrete
// kind and the texts the kind carries.
struct TimecodeElement {
  enum class Kind { Abstract, Specified, ByName, Other };
  Kind kind = Kind::Specified;
  std::string timecode;  // Specified
  std::string date;      // Specified, 64-bit form
  std::string name;      // ByName: the TimecodeName value
};

// Whether a boundaries or image element is of the 32-bit or the 64-bit form.
enum class TimecodeForm { TC32, TC64, Other };

struct BoundariesElement {
  TimecodeForm form = TimecodeForm::TC32;
  int tcSystem = 0;    // VideoEncodingSystem: 0 pal, 1 ntsc
  std::string tcType;  // 64-bit form
  std::optional<TimecodeElement> protectIn, protectOut, shortIn, shortOut;
  std::optional<std::string> maxClipDuration;  // free text, read as minutes for a train
};

struct ImageElement {
  enum ImageKind { kField = 0, kFrame = 1 };
  TimecodeForm form = TimecodeForm::TC32;
  int kind = kField;
  int tcSystem = 0;
  std::string tcType;
  std::optional<TimecodeElement> location;
};

enum BoundaryWhich { kProtectIn = 0, kProtectOut = 1, kShortIn = 2, kShortOut = 3 };

void ReadBoundaryTimecode(RequestTimecode& value, const BoundariesElement& boundaries, int which);
void ReadImageTimecode(RequestTimecode& value, const ImageElement& image);
// A null element leaves the value as it is.
void ReadTC32(RequestTimecode& value, const TimecodeElement* element, int tcSystem, const std::string& subject);
void ReadTC64(RequestTimecode& value, const TimecodeElement* element, int tcSystem, const std::string& subject);
void ReadTCxxByName(RequestTimecode& value, const TimecodeElement& element);

// HH:MM:SS, a separator (":" or "." non-drop, ";" or "," drop-frame), FF and
// an optional "." for the second field.
void ParseTimecodeText(RequestTimecode& value, const std::string& text);
// YYYY-MM-DD without a time zone; the day must exist in its month.
void ParseSchemaDate(RequestTimecode& value, const std::string& text);
// Sets the video system of tcSystem and checks the parsed text against it.
void ApplyTimecodeSystem(int tcSystem, RequestTimecode& value);
// One decimal number at pos (leading blanks and a sign allowed), saturated
// far beyond any field's range; throws 30011 with the marker when there is
// no number.
int64_t ReadTimecodeNumber(std::string_view text, size_t& pos, const char* marker);

// Writes the value into one of the job's boundaries, and its tcType and
// video system into the job when there is one.
void ApplyTimecodeToJob(const RequestTimecode& value, QUORVANE_JOB* job, QvnJob::Timecode& boundary);
// -2 not comparable; for positions 1 when they differ, else 0; for dates -1,
// 0 or 1 by their order; names of one kind are equal.
int CompareTimecodes(const RequestTimecode& a, const RequestTimecode& b);
bool IsTimecodeByName(const RequestTimecode& value);
void CheckDateTimecodeKind(const RequestTimecode& value);
[[noreturn]] void ThrowMissingTimecode();

}  // namespace jobsv2
