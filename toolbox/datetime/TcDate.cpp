/*
 * Keeps a date and a timecode as one tick count since 1970 and turns it into labels, text, packed
 * bytes and tagged streams and back. Setting a value adds a calendar day number to a time of day
 * counted in fields by TcBcd; reading it divides the two apart again. Field arithmetic works on
 * the ticks, scaled by the field length of the value's standard. Packed words, the byte form and
 * the compact stream form share one bit layout, while the tagged stream form writes the members
 * separately.
 */
#include "toolbox/datetime/TcDate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "toolbox/datetime/TcBcd.h"

namespace {

// The last day of 2200 is day 84370, and 52 bits of ticks reach past day 86900, so dates within
// these years fit the packed form.
constexpr uint16_t kMinYear = 1970;
constexpr uint16_t kMaxYear = 2200;
constexpr int kPackedSize = 8;

// Days since 1970-01-01 of a calendar date. Months and days beyond their
// range run into the following months and years, as a calendar normaliser
// would; a date before 1970-01-01 gives day 0.
uint64_t DayNumber(uint16_t year, uint8_t month, uint8_t day) {
  using namespace std::chrono;
  // Month 0 becomes December of the year before, and month 13 (index 12) becomes January of the
  // next year. The added 12 keeps the remainder from going negative.
  const int monthIndex = static_cast<int>(month) - 1;  // -1 for month 0
  const int y = year + (monthIndex < 0 ? -1 : monthIndex / 12);
  const unsigned m = static_cast<unsigned>((monthIndex % 12 + 12) % 12) + 1;
  const sys_days first{std::chrono::year{y} / std::chrono::month{m} / 1};
  // The day is added as a plain offset from the first of the month: 31 February 2023 is 30 days
  // after 1 February, so 3 March, and day 0 is the last day of the month before.
  const auto n = first.time_since_epoch().count() + static_cast<int>(day) - 1;
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

TcBcd BcdOf(int standard) {
  TcBcd bcd;
  bcd.SetStandard(standard);
  return bcd;
}

}  // namespace

// 599400 ticks a second divide evenly by all three field rates. A day is also a whole number of
// fields in each, for example 5178816 * 10000 = 4320000 * 11988 ticks, so days and fields can be
// split without a remainder.
uint64_t TcDate::TicksPerField(int standard) {
  switch (standard) {
    case 0: return 11988;  // 1/50 s
    case 1: return 9990;   // 1/60 s: non-drop labels run at the nominal rate
    case 2: return 10000;  // 1/59.94 s
    default: return 0;
  }
}

TcDate::TcDate(const TcDateParts& parts) { SetDateTime(parts); }

TcDate::TcDate(int standard, uint16_t year, uint8_t month, uint8_t day, uint8_t hours,
               uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t field) {
  Set(standard, year, month, day, hours, minutes, seconds, frames, field);
}

// Bits 52 to 59 are ignored. The top two bits give a standard of 0 to 3, where 3 has no field
// rate.
TcDate::TcDate(uint64_t packed)
    : m_qwTicks(packed & kTickMask),
      m_nStandard(static_cast<int>(packed >> 62)),
      m_nExtra(static_cast<uint8_t>((packed >> 60) & 3)) {}

void TcDate::GetDateTime(TcDateParts& parts) const {
  using namespace std::chrono;
  const uint64_t days = GetDays();
  const year_month_day ymd{sys_days{std::chrono::days{static_cast<int64_t>(days)}}};
  parts.standard = m_nStandard;
  parts.year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
  parts.month = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
  parts.day = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
  unsigned d = 0, h = 0, m = 0, s = 0, f = 0, field = 0;
  if (TicksPerField(m_nStandard) != 0) {
    // The count is below one day, so d comes back as 0 and the date rests on GetDays alone. Ticks
    // that do not fill a field are rounded down.
    BcdOf(m_nStandard).SplitFieldCount(GetFieldOfDay(), d, h, m, s, f, field);
  } else {
    const uint64_t second = m_qwTicks % kTicksPerDay / kTicksPerSecond;
    h = static_cast<unsigned>(second / 3600);
    m = static_cast<unsigned>(second / 60 % 60);
    s = static_cast<unsigned>(second % 60);
  }
  parts.hours = static_cast<uint8_t>(h);
  parts.minutes = static_cast<uint8_t>(m);
  parts.seconds = static_cast<uint8_t>(s);
  parts.frames = static_cast<uint8_t>(f);
  parts.field = static_cast<uint8_t>(field);
}

void TcDate::SetDateTime(const TcDateParts& p) {
  Set(p.standard, p.year, p.month, p.day, p.hours, p.minutes, p.seconds, p.frames, p.field);
}

// The extra bits are left as they were. Hours beyond 23 are not cut off: their ticks add to the
// day, so 24:00:00:00 gives midnight of the following day.
void TcDate::Set(int standard, uint16_t year, uint8_t month, uint8_t day, uint8_t hours,
                 uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t field) {
  year = std::clamp(year, kMinYear, kMaxYear);
  // Calendar arithmetic, not local time: the day number must not depend on
  // the machine's time zone or its history of offsets.
  const uint64_t dayNumber = DayNumber(year, month, day);
  const uint64_t perField = TicksPerField(standard);
  uint64_t timeOfDay = 0;
  if (perField != 0) {
    timeOfDay = BcdOf(standard).ToFieldCount(0, hours, minutes, seconds, frames, field) * perField;
  } else {
    timeOfDay = ((uint64_t{hours} * 60 + minutes) * 60 + seconds) * kTicksPerSecond;
  }
  m_qwTicks = timeOfDay + dayNumber * kTicksPerDay;
  m_nStandard = standard;
}

int TcDate::ToString(char* buffer, int size) const {
  TcDateParts p;
  GetDateTime(p);
  static const char* const kNames[] = {"PAL ", "NTND", "NTDF", "UNK "};
  const char* name = (m_nStandard >= 0 && m_nStandard <= 2) ? kNames[m_nStandard] : kNames[3];
  const char separator = m_nStandard == 2 ? ';' : ':';
  const char mark = p.field ? '.' : ' ';
  // With a size of 0 snprintf writes nothing but still answers the length, which lets a caller
  // measure first.
  const size_t n = (buffer != nullptr && size > 0) ? static_cast<size_t>(size) : 0;
  // kTextLength for every year of four digits.
  return std::snprintf(n ? buffer : nullptr, n, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d%c%2.2d%c %s",
                       p.year, p.month, p.day, p.hours, p.minutes, p.seconds, separator, p.frames,
                       mark, name);
}

// Without the tick mask, a count of 2^52 or more would run into the extra and standard bits.
uint64_t TcDate::ToUInt64() const {
  return (m_qwTicks & kTickMask) | uint64_t{m_nExtra & 3u} << 60 |
         uint64_t{static_cast<unsigned>(m_nStandard) & 3u} << 62;
}

// The flag is tested before the pointer, so a set flag gives -1 even for a size query. Shifting
// makes the byte order independent of the machine.
int TcDate::Encode8(bool flag, uint8_t* out) const {
  if (flag) return -1;
  if (out == nullptr) return kPackedSize;
  const uint64_t packed = ToUInt64();
  for (int i = 0; i < kPackedSize; ++i) out[i] = static_cast<uint8_t>(packed >> (8 * i));
  return kPackedSize;
}

int TcDate::Decode8(bool flag, const uint8_t* in) {
  // Clearing comes first, so a refused call leaves a null PAL value and not the old one.
  Clear();
  if (flag) return -1;
  if (in == nullptr) return -2;
  uint64_t packed = 0;
  for (int i = 0; i < kPackedSize; ++i) packed |= uint64_t{in[i]} << (8 * i);
  *this = TcDate(packed);
  return kPackedSize;
}

void TcDate::AddFields(int64_t n) {
  const uint64_t perField = TicksPerField(m_nStandard);
  if (perField == 0 || n == 0) return;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart; here it gives
  // 2^63.
  const uint64_t magnitude =
      n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Dividing the limit first detects an overflow before the multiplication could wrap.
  const uint64_t ticks = magnitude > kMax / perField ? kMax : magnitude * perField;
  if (n > 0)
    m_qwTicks = m_qwTicks > kMax - ticks ? kMax : m_qwTicks + ticks;
  else
    m_qwTicks = m_qwTicks > ticks ? m_qwTicks - ticks : 0;
}

void TcDate::SubtractFields(int64_t n) {
  // Negating this value would overflow, so its 2^63 fields are added in two steps, each of which
  // stops at the upper limit.
  if (n == std::numeric_limits<int64_t>::min()) {
    AddFields(std::numeric_limits<int64_t>::max());
    AddFields(1);
    return;
  }
  AddFields(-n);
}

TcDate TcDate::operator+(int64_t n) const {
  TcDate r(*this);
  r.AddFields(n);
  return r;
}

uint64_t TcDate::GetTotalFields() const {
  const uint64_t perField = TicksPerField(m_nStandard);
  return perField ? m_qwTicks / perField : 0;
}

void TcDate::SetTotalFields(uint64_t fields) {
  const uint64_t perField = TicksPerField(m_nStandard);
  // The whole tick count is replaced, date included; a standard without a field rate leaves it
  // unchanged.
  if (perField) m_qwTicks = fields * perField;
}

uint32_t TcDate::GetFieldOfDay() const {
  const uint64_t perField = TicksPerField(m_nStandard);
  return perField ? static_cast<uint32_t>(m_qwTicks % kTicksPerDay / perField) : 0;
}

void TcDate::SetFieldOfDay(uint32_t fields) {
  const uint64_t perField = TicksPerField(m_nStandard);
  // Cuts the value back to midnight and adds the fields. A count of a full day or more therefore
  // moves the date on.
  if (perField) m_qwTicks = m_qwTicks / kTicksPerDay * kTicksPerDay + fields * perField;
}

int32_t TcDate::DiffFields(const TcDate& other) const {
  const uint64_t perField = TicksPerField(m_nStandard);
  if (perField == 0) return 0;
  // The smaller count is taken from the larger, since the unsigned difference would wrap
  // otherwise. The division then drops part fields toward zero in both directions.
  const bool negative = m_qwTicks < other.m_qwTicks;
  const uint64_t fields =
      (negative ? other.m_qwTicks - m_qwTicks : m_qwTicks - other.m_qwTicks) / perField;
  // Differences beyond 32 bits (about 400 days of fields) stop at the limits.
  constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
  // The negative side reaches one further: 2147483648 fields still fit as the lowest int32_t.
  if (negative) return fields > kMax + 1 ? std::numeric_limits<int32_t>::min()
                                         : static_cast<int32_t>(-static_cast<int64_t>(fields));
  return fields > kMax ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(fields);
}

void TcDate::SetDays(uint64_t days) { m_qwTicks = days * kTicksPerDay + m_qwTicks % kTicksPerDay; }

TcDate TcDate::GetPreviousDay() const {
  TcDate r(*this);
  // A value within the first day goes to tick 0 and loses its time of day.
  r.m_qwTicks = m_qwTicks > kTicksPerDay ? m_qwTicks - kTicksPerDay : 0;
  return r;
}

void TcDate::Clear() {
  m_qwTicks = 0;
  m_nStandard = 0;
  m_nExtra = 0;
}

int TcDate::Read(TaggedReader& reader) {
  uint16_t tag = 0;
  const int answer = reader.NextTag(tag);
  if (answer == TAGGED_OK && tag != 0) return TAGGED_ERR_NO_TAG0;
  // An object that ends at once is returned as TAGGED_END, which is not 0, so the caller sees a
  // failure. The compact answer goes on, as the version reads its own form.
  if (answer != TAGGED_OK && answer != TAGGED_COMPACT) return answer;
  DataVersion version(0, 0);
  const int rc = reader.ReadVersion(version);
  if (rc != TAGGED_OK) return rc;
  return ReadMembers(reader, version);
}

int TcDate::ReadMembers(TaggedReader& reader, const DataVersion& version) {
  // Only the major version is checked; a newer minor version may bring tags that the loop below
  // passes over.
  if (version.m_wMajor != 0) return TAGGED_ERR_VERSION;
  // Read into a copy: a failed read leaves the value as it was.
  TcDate value;
  uint16_t tag = 0;
  int answer = reader.NextTag(tag);
  // The compact form is accepted only as the first answer. Later in the loop it counts as an error
  // and is returned.
  if (answer == TAGGED_COMPACT) {
    uint64_t packed = 0;
    const int rc = reader.ReadUInt64(packed);
    if (rc != TAGGED_OK) return rc;
    uint8_t bytes[kPackedSize];
    for (int i = 0; i < kPackedSize; ++i) bytes[i] = static_cast<uint8_t>(packed >> (8 * i));
    if (value.Decode8(false, bytes) != kPackedSize) return TAGGED_ERR_VERSION;
    *this = value;
    return TAGGED_OK;
  }
  // Tags may come in any order, and a member whose tag is absent keeps the default of the fresh
  // copy.
  for (; answer != TAGGED_END; answer = reader.NextTag(tag)) {
    if (answer != TAGGED_OK) return answer;
    int rc = TAGGED_OK;
    uint8_t byte = 0;
    switch (tag) {
      case 1:
        rc = reader.ReadUInt64(value.m_qwTicks);
        break;
      case 2:
        rc = reader.ReadByte(byte);
        value.m_nStandard = byte;
        break;
      case 3:
        rc = reader.ReadByte(value.m_nExtra);
        break;
      default:
        break;  // skipped by the next NextTag
    }
    if (rc != TAGGED_OK) return rc;
  }
  *this = value;
  return TAGGED_OK;
}

int TcDate::Write(TaggedWriter& writer) const {
  int rc = writer.OpenTag(0);
  // A compact answer does not end the write: the version still has to come first, and WriteMembers
  // asks again for the form of the members.
  if (rc != TAGGED_OK && rc != TAGGED_COMPACT) return rc;
  const DataVersion version(0, 0);
  if ((rc = writer.WriteVersion(version)) != TAGGED_OK) return rc;
  return WriteMembers(writer, version);
}

int TcDate::WriteMembers(TaggedWriter& writer, const DataVersion& version) const {
  // Stricter than reading: the minor version must be 0 as well.
  if (!(version == DataVersion(0, 0))) return TAGGED_ERR_VERSION;
  int rc = writer.OpenTag(1);
  // One packed word replaces all three members, so the ticks are cut to 52 bits here, while the
  // tagged form below writes all 64.
  if (rc == TAGGED_COMPACT) return writer.WriteUInt64(ToUInt64());
  if (rc != TAGGED_OK) return rc;
  if ((rc = writer.WriteUInt64(m_qwTicks)) != TAGGED_OK) return rc;
  if ((rc = writer.OpenTag(2)) != TAGGED_OK) return rc;
  if ((rc = writer.WriteByte(static_cast<uint8_t>(m_nStandard))) != TAGGED_OK) return rc;
  if ((rc = writer.OpenTag(3)) != TAGGED_OK) return rc;
  return writer.WriteByte(m_nExtra);
}
