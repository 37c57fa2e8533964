#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace vrkmd {

extern const char* const kMonthNames[12];

// Calendar date; day 0 means not set. Month 0 is January.
struct Date {
  uint8_t day = 0;
  uint8_t month = 0;
  uint16_t year = 0;

  bool IsSet() const { return day != 0; }
  // Characters used: 10, 11, or 0 (and 1 January 1970) for a text it cannot read.
  std::size_t ParseDate(std::string_view text);
  // Forms: 0 seconds since 1970 (UTC), 1 YYYY/MM/DD, 2 DD MON YYYY,
  // 3 DD-Mon-YYYY, 4 YYYY-MM-DD. Nothing for an unset date or another form.
  void WriteDate(std::ostream& out, int form) const;
  void FromSeconds(int64_t seconds);
  int64_t ToSeconds() const;
};

struct Time {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
};

// Characters used: 8 when hours, minutes and seconds were read, else 0 (and
// 00:00:00).
std::size_t ParseTime(std::string_view text, Time& time);
std::ostream& operator<<(std::ostream& out, const Time& time);

struct DateTime : Date, Time {
  std::size_t ParseDateTime(std::string_view text);
  // Forms as WriteDate; 1 to 3 add " HH:MM:SS", 4 adds "THH:MM:SS".
  void WriteDateTime(std::ostream& out, int form) const;
  void FromSeconds(int64_t seconds);
  int64_t ToSeconds() const;
};

// Aspect ratios: 0 "Undefined", 1 "1.0", 2 "4/3", 3 "16/9", 4 "2.21/1".
int AspectRatioCode(std::string_view text);
const char* AspectRatioText(int code);

// IPv4 address, first octet in the top byte.
struct IPAddress {
  uint32_t address = 0;
};
// Reads up to four numbers with one separator between them; the octets not
// read stay 0. `used` receives the characters consumed.
IPAddress ParseIPAddress(std::string_view text, std::size_t* used = nullptr);
std::ostream& operator<<(std::ostream& out, const IPAddress& address);

}  // namespace vrkmd
