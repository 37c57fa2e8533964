#pragma once

#include <cstdint>

#include "toolbox/datetime/Serializable.h"

// Date and time of one value in TcDate: calendar date (UTC) and the timecode
// labels of the time of day in the value's standard.
struct TcDateParts {
  int standard = 0;  // 0 PAL, 1 NTSC non-drop, 2 NTSC drop-frame
  uint16_t year = 1970;
  uint8_t month = 1;
  uint8_t day = 1;
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t frames = 0;
  uint8_t field = 0;
};

// A date and a timecode in one value: ticks of 1/599400 s since 1970-01-01
// and the television standard in which the time of day is labelled. Packed in
// 64 bits: ticks in bits 0-51, two extra bits in 60-61 (carried along, never
// interpreted), the standard in 62-63.
//
// Standard 3 (and any other value) has no field rate: field operations leave
// the value as it is and answer 0, and the time of day is read in whole
// seconds.
class TcDate : public ISerializable {
 public:
  static constexpr uint64_t kTicksPerSecond = 599400;
  static constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86400;
  static constexpr uint64_t kTickMask = (uint64_t{1} << 52) - 1;
  static constexpr int kTextLength = 28;
  // Field length in ticks by standard (0 for a standard without one).
  static uint64_t TicksPerField(int standard);

  TcDate() = default;
  TcDate(const TcDate&) = default;
  explicit TcDate(const TcDateParts& parts);
  TcDate(int standard, uint16_t year, uint8_t month, uint8_t day, uint8_t hours,
         uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t field);
  explicit TcDate(uint64_t packed);
  TcDate& operator=(const TcDate&) = default;

  void GetDateTime(TcDateParts& parts) const;
  void SetDateTime(const TcDateParts& parts);
  // Years outside 1970..2200 are clamped; months and days beyond their range
  // run into the following ones.
  void Set(int standard, uint16_t year, uint8_t month, uint8_t day, uint8_t hours,
           uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t field);

  // Writes at most size - 1 characters and a NUL; answers the full length
  // (kTextLength), also for a null buffer or a short one.
  int ToString(char* buffer, int size) const;

  uint64_t ToUInt64() const;
  // The packed form as two little-endian 32-bit words, low first. A set flag
  // gives -1; Encode8 with a null pointer answers the size (8), Decode8 -2.
  int Encode8(bool flag, uint8_t* out) const;
  int Decode8(bool flag, const uint8_t* in);

  // In fields of the value's own standard. Results stop at tick 0 (before
  // 1970-01-01 00:00) and at the largest tick count instead of wrapping.
  void AddFields(int64_t n);
  void SubtractFields(int64_t n);
  TcDate operator+(int64_t n) const;
  uint64_t GetTotalFields() const;
  void SetTotalFields(uint64_t fields);
  uint32_t GetFieldOfDay() const;
  void SetFieldOfDay(uint32_t fields);
  // this - other in fields of this value's standard, limited to 32 bits.
  int32_t DiffFields(const TcDate& other) const;

  uint64_t GetDays() const { return m_qwTicks / kTicksPerDay; }
  void SetDays(uint64_t days);
  TcDate GetPreviousDay() const;
  uint64_t GetSeconds() const { return m_qwTicks / kTicksPerSecond; }

  bool IsNull() const { return m_qwTicks == 0; }
  // Relabels the same instant in another standard.
  void SetStandard(int standard) { m_nStandard = standard; }
  void Clear();

  // On the tick count alone.
  bool operator<(const TcDate& b) const { return m_qwTicks < b.m_qwTicks; }
  bool operator>(const TcDate& b) const { return m_qwTicks > b.m_qwTicks; }
  bool operator==(const TcDate& b) const { return m_qwTicks == b.m_qwTicks; }
  bool operator!=(const TcDate& b) const { return m_qwTicks != b.m_qwTicks; }

  int Read(TaggedReader& reader) override;
  int Write(TaggedWriter& writer) const override;
  int ReadMembers(TaggedReader& reader, const DataVersion& version) override;
  int WriteMembers(TaggedWriter& writer, const DataVersion& version) const override;

  uint64_t m_qwTicks = 0;
  int m_nStandard = 0;
  uint8_t m_nExtra = 0;
};
