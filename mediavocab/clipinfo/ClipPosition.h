#pragma once

#include <cstdint>
#include <string>

class VrkMXFInfo;

// The report forms of a position of a clip: a number of fields past the
// record's recorded start, read on the current clip record's short-IN
// primary date-timecode (which describes the recorded start).
namespace qvn::clipinfo {

struct ClipPositionValues {
  // Field of the day in decimal; "4294967295" when the record has no
  // primary timecode.
  std::string tcNumber;
  // Format 4098 of the field of the day in the record's video system;
  // "invalid" when the record has no primary timecode.
  std::string tcText;
  // YYYY-MM-DD; "1970-01-01" when the primary timecode does not decode.
  std::string date;
};

// All three empty when the record holds no clip.
ClipPositionValues ClipValuesAt(const VrkMXFInfo& info, int64_t nFields);

// A field of the day as a timecode of the video system, format 4098.
std::string FormatTc4098(uint32_t nFieldOfDay, int nVideoSystem);

// The record's recorded start, GOP start and last field (the GOP start is
// the recorded start for a record that keeps none).
uint32_t ClipStartField(const VrkMXFInfo& info);
uint32_t GopStartField(const VrkMXFInfo& info);
uint32_t LastField(const VrkMXFInfo& info);

}  // namespace qvn::clipinfo
