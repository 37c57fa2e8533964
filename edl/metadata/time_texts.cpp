#include "edl/metadata/time_texts.h"

#include <cstdio>
#include <sstream>

namespace vrkmd {

namespace {

struct SystemRow {
  const char* videoName;
  const char* timecodeName;
  int32_t unitsPerSecond;
  int32_t unitsPerDay;
  bool dropFrame;
};

constexpr SystemRow kSystems[kTimecodeSystemCount] = {
    {"unknown system", "unknown system", 0, 0, false},
    {"sys_23.976", "", 48, 4147200, false},
    {"sys_24", "", 48, 4147200, false},
    {"sys_25 (PAL)", "sys_25 (PAL)", 50, 4320000, false},
    {"sys_29.97 (NTSC)", "sys_29.97 (NTSC)", 60, 5178816, true},
    {"sys_30 (NTSC)", "sys_30 (NTSC)", 60, 5184000, false},
    {"sys_50", "", 50, 4320000, false},
    {"sys_59.94", "", 60, 5178816, true},
    {"sys_60", "", 60, 5184000, false},
};

const SystemRow& Row(int system) { return kSystems[system >= 0 && system < kTimecodeSystemCount ? system : 0]; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Encode8 and Decode8 know one layout, selected by the version's low byte.
bool IsUnknownVersion(uint16_t version) { return version != 0xFFFF && (version & 0xFF) != 0; }

}  // namespace

int32_t UnitsPerSecond(int system) { return Row(system).unitsPerSecond; }
int32_t UnitsPerDay(int system) { return Row(system).unitsPerDay; }
bool IsDropFrameSystem(int system) { return Row(system).dropFrame; }
const char* TimecodeSystemName(int system) { return Row(system).timecodeName; }
const char* VideoSystemName(int system) { return Row(system).videoName; }

int TimecodeSystemFromName(std::string_view name) {
  for (int i = 0; i < kTimecodeSystemCount; ++i)
    if (name == kSystems[i].timecodeName) return i;
  return 0;
}

void TimecodeParts::FromCount(int64_t count, int system) {
  const SystemRow& row = Row(system);
  days = 0;
  hours = minutes = seconds = 0;
  units = 255;
  if (count < 0 || row.unitsPerSecond == 0) return;
  const int64_t u = row.unitsPerSecond;
  int64_t d = count / row.unitsPerDay;
  int64_t r = count - d * row.unitsPerDay;
  if (row.dropFrame) {
    // Move r from real time to the drop-frame numbering: two frames more
    // for every minute that is not a multiple of ten.
    int64_t previous = 0;
    for (;;) {
      const int64_t m = r / (60 * u) - r / (600 * u);
      if (m == previous) break;
      r += 4 * (m - previous);
      previous = m;
    }
  }
  int64_t h = r / (3600 * u);
  r -= h * 3600 * u;
  if (h > 23) {
    ++d;
    h -= 24;
  }
  const int64_t m = r / (60 * u);
  r -= m * 60 * u;
  const int64_t s = r / u;
  days = static_cast<uint16_t>(d);
  hours = static_cast<uint8_t>(h);
  minutes = static_cast<uint8_t>(m);
  seconds = static_cast<uint8_t>(s);
  units = static_cast<uint8_t>(r - s * u);
}

int32_t TimecodeParts::ToCount(int system) const {
  const SystemRow& row = Row(system);
  if (row.unitsPerSecond == 0) return 0;
  const int64_t m = int64_t{hours} * 60 + minutes;
  int64_t count = units + (seconds + m * 60) * row.unitsPerSecond;
  if (row.dropFrame) count += (m / 10 - m) * 4;
  count += int64_t{days} * row.unitsPerDay;
  return static_cast<int32_t>(count);
}

void TimecodeParts::Print(std::ostream& out, int system) const {
  if (units == 255) return;
  char buf[48];
  int n = 0;
  if (days != 0) n = std::snprintf(buf, sizeof buf, "%u-", unsigned{days});
  char sep = separator;
  if (system >= 1 && system < kTimecodeSystemCount) sep = IsDropFrameSystem(system) ? ';' : ':';
  std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%02u:%02u:%02u%c%02u%s", unsigned{hours},
                unsigned{minutes}, unsigned{seconds}, sep, unsigned{units} / 2u, (units & 1) ? "." : "");
  out << buf;
}

std::string TimecodeParts::ToString(int system) const {
  std::ostringstream out;
  Print(out, system);
  return out.str();
}

void TimecodeParts::Parse(std::string_view view) {
  days = 0;
  hours = minutes = seconds = 0;
  units = 0;
  const std::string text(view);
  int d = 0, h = 0, m = 0, s = 0, f = 0;
  char sep = 0, last = 0;
  int items = 0;
  bool ok = false;
  if (text.find('-') != std::string::npos) {
    items = std::sscanf(text.c_str(), "%d-%2d:%2d:%2d%c%2d%c", &d, &h, &m, &s, &sep, &f, &last);
    ok = items == 6 || items == 7;
    if (items == 6) last = 0;
  } else {
    items = std::sscanf(text.c_str(), "%2d:%2d:%2d%c%2d%c", &h, &m, &s, &sep, &f, &last);
    ok = items == 5 || items == 6;
    if (items == 5) last = 0;
  }
  if (!ok) return;
  days = static_cast<uint16_t>(d);
  hours = static_cast<uint8_t>(h);
  minutes = static_cast<uint8_t>(m);
  seconds = static_cast<uint8_t>(s);
  separator = sep;
  units = static_cast<uint8_t>(f * 2 + (last == '.' ? 1 : 0));
}

std::string FormatTimecode(int64_t count, int system) {
  const auto c = static_cast<int32_t>(static_cast<uint32_t>(count));
  if (c < 0) return std::to_string(c);
  TimecodeParts parts;
  parts.FromCount(c, system);
  return parts.ToString(system);
}

std::string FormatPackedTimecode(const TcDate& timecode, uint16_t version) {
  uint8_t bytes[8] = {};
  if (!IsUnknownVersion(version)) timecode.Encode8(false, bytes);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

TcDate ParsePackedTimecode(std::string_view text, uint16_t version) {
  std::string digits(text.substr(0, 16));
  if (digits.size() < 16) digits.insert(0, 16 - digits.size(), '0');
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<uint8_t>(HexDigit(digits[2 * i]) << 4 | HexDigit(digits[2 * i + 1]));
  TcDate result;
  if (!IsUnknownVersion(version)) result.Decode8(false, bytes);
  return result;
}

}  // namespace vrkmd
