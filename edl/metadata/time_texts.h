#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "toolbox/datetime/TcDate.h"

namespace vrkmd {

// Server timecode systems 0 to 8. A unit is one field (two per frame).
inline constexpr int kTimecodeSystemCount = 9;
int32_t UnitsPerSecond(int system);
int32_t UnitsPerDay(int system);
bool IsDropFrameSystem(int system);
// Names of "Ovx_TC_System_str" and "Ovx_Video_System_str"; numbers outside
// 0 to 8 are named like 0.
const char* TimecodeSystemName(int system);
const char* VideoSystemName(int system);
// The first system whose timecode-system name is `name`, else 0.
int TimecodeSystemFromName(std::string_view name);

// A field count split into days and time of day in a timecode system.
struct TimecodeParts {
  uint16_t days = 0;
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t units = 255;  // fields within the second; 255 = not set
  char separator = ':';

  bool IsSet() const { return units != 255; }
  void FromCount(int64_t count, int system);
  int32_t ToCount(int system) const;
  void Print(std::ostream& out, int system) const;
  std::string ToString(int system) const;
  // "[d-]hh:mm:ss<sep>ff[.]"; an unreadable text leaves 00:00:00 with units 0.
  void Parse(std::string_view text);
};

// The readable text of a field count: the count in decimal when it is
// negative as a signed 32-bit number, else its timecode (empty in system 0).
std::string FormatTimecode(int64_t count, int system);

// The 8 bytes of TcDate::Encode8 as 16 upper-case hexadecimal digits. Only
// version 0 has a packed form; other versions give 16 zeros, which read back
// as the zero timecode.
std::string FormatPackedTimecode(const TcDate& timecode, uint16_t version);
// Left-padded with '0' to 16 digits or cut to 16; a non-digit counts as 0.
TcDate ParsePackedTimecode(std::string_view text, uint16_t version);

}  // namespace vrkmd
