/*
 * Converts dates, times, aspect ratios and IPv4 addresses between their stored fields and their
 * text forms. Parsers return or report how many characters they used, which lets DateTime run the
 * date parser first and hand the remainder to the time parser. Conversions to and from seconds go
 * through two UTC helpers, so the local time zone has no influence. A date or time text that
 * cannot be read leaves a fixed default in the fields instead of the old value.
 */
#include "edl/date_texts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vrkmd {

// Indexed by the zero-based month. ParseDate compares against this exact spelling after bringing
// its input to one capital and two small letters, so the case used here matters.
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// timegm carries out-of-range fields over, as the forms that print seconds expect.
int64_t UtcSeconds(const Date& d, int hour, int minute, int second) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so the year is shifted and the stored month
  // goes in as it is.
  tm.tm_year = static_cast<int>(d.year) - 1900;
  tm.tm_mon = d.month;
  tm.tm_mday = d.day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}

void BreakDown(int64_t seconds, Date& d) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Years outside 0 to 65535 would not fit the 16-bit field, so they fall back to 1 January 1970,
  // as does a failed conversion.
  if (gmtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 65535) {
    d.day = 1;
    d.month = 0;
    d.year = 1970;
    return;
  }
  d.day = static_cast<uint8_t>(tm.tm_mday);
  d.month = static_cast<uint8_t>(tm.tm_mon);
  d.year = static_cast<uint16_t>(tm.tm_year + 1900);
}

void Put2(std::ostream& out, unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", v);
  out << buf;
}

}  // namespace

std::size_t Date::ParseDate(std::string_view view) {
  // sscanf needs a terminated string, which a string_view does not promise.
  const std::string text(view);
  const std::size_t n = text.size();
  // The length test comes first because it makes positions 4 and 7 readable. "2024-03-05" gives
  // year 2024, month 2, day 5 and returns 10; "2024-03/05" is refused because its separators
  // differ.
  if (n > 9 && text[4] == text[7] && (text[4] == '-' || text[4] == '/')) {
    int y = 0, m = 0, d = 0;
    char c1 = 0, c2 = 0;
    if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d", &y, &c1, &m, &c2, &d) == 5) {
      year = static_cast<uint16_t>(y);
      month = static_cast<uint8_t>(m - 1);
      day = static_cast<uint8_t>(d);
      return 10;
    }
  } else if (n > 10 && text[2] == text[6] && (text[2] == ' ' || text[2] == '-')) {
    int y = 0, d = 0;
    char c1 = 0, c2 = 0;
    // %3c stores three characters without a terminator; the fourth zero ends the string for
    // strcmp.
    char mon[4] = {0, 0, 0, 0};
    if (std::sscanf(text.c_str(), "%2d%c%3c%c%4d", &d, &c1, mon, &c2, &y) == 5) {
      // "05-mar-2024" becomes "Mar", matches index 2 and returns 11. An unknown month name leaves
      // the loop unmatched and ends at the defaults below.
      mon[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mon[0])));
      mon[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(mon[1])));
      mon[2] = static_cast<char>(std::tolower(static_cast<unsigned char>(mon[2])));
      for (int i = 0; i < 12; ++i) {
        if (std::strcmp(mon, kMonthNames[i]) == 0) {
          day = static_cast<uint8_t>(d);
          month = static_cast<uint8_t>(i);
          year = static_cast<uint16_t>(y);
          return 11;
        }
      }
    }
  }
  day = 1;
  month = 0;
  year = 1970;
  return 0;
}

void Date::WriteDate(std::ostream& out, int form) const {
  if (day == 0) return;
  char buf[64];
  const unsigned mon = month;
  const char* name = mon < 12 ? kMonthNames[mon] : "???";
  switch (form) {
    case 0:
      out << ToSeconds();
      return;
    case 1:
      std::snprintf(buf, sizeof buf, "%04u/%02u/%02u", unsigned{year}, mon + 1, unsigned{day});
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "%02u %c%c%c %04u", unsigned{day}, name[0],
                    std::toupper(static_cast<unsigned char>(name[1])),
                    std::toupper(static_cast<unsigned char>(name[2])), unsigned{year});
      break;
    case 3:
      std::snprintf(buf, sizeof buf, "%02u-%s-%04u", unsigned{day}, name, unsigned{year});
      break;
    case 4:
      std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{year}, mon + 1, unsigned{day});
      break;
    default:
      return;
  }
  out << buf;
}

void Date::FromSeconds(int64_t seconds) { BreakDown(seconds, *this); }
int64_t Date::ToSeconds() const { return UtcSeconds(*this, 0, 0, 0); }

std::size_t ParseTime(std::string_view view, Time& time) {
  const std::string text(view);
  int h = 0, m = 0, s = 0;
  char c1 = 0, c2 = 0;
  // The separators are read but not compared, so "12:30:45" and "12.30.45" give the same time.
  if (std::sscanf(text.c_str(), "%2d%c%2d%c%2d", &h, &c1, &m, &c2, &s) == 5) {
    time.hour = static_cast<uint8_t>(h);
    time.minute = static_cast<uint8_t>(m);
    time.second = static_cast<uint8_t>(s);
    return 8;
  }
  time = Time{};
  return 0;
}

std::ostream& operator<<(std::ostream& out, const Time& time) {
  Put2(out, time.hour);
  out << ':';
  Put2(out, time.minute);
  out << ':';
  Put2(out, time.second);
  return out;
}

std::size_t DateTime::ParseDateTime(std::string_view text) {
  // Cleared first so that a text holding just a date ends with 00:00:00 and not with an earlier
  // time.
  static_cast<Time&>(*this) = Time{};
  std::size_t n = ParseDate(text);
  // Steps over the one character between date and time without checking it: "2024-03-05T12:30:45"
  // goes 10, 11, then 11 + 8 = 19.
  if (n != 0) ++n;
  // For a ten-character date n is now 11, and substr would throw for a start beyond the end.
  if (n < text.size()) n += ParseTime(text.substr(n), *this);
  return n;
}

void DateTime::WriteDateTime(std::ostream& out, int form) const {
  // The form is checked here as well, because WriteDate would stay silent for an unknown one and
  // the time would still be printed.
  if (day == 0 || form < 0 || form > 4) return;
  // Handled before WriteDate, whose form 0 calls Date::ToSeconds and would lose the time of day.
  if (form == 0) {
    out << ToSeconds();
    return;
  }
  WriteDate(out, form);
  out << (form == 4 ? 'T' : ' ') << static_cast<const Time&>(*this);
}

void DateTime::FromSeconds(int64_t seconds) {
  BreakDown(seconds, *this);
  int64_t rest = seconds % 86400;
  // The remainder of a negative number is negative in C++. For -1 it becomes 86399, which gives
  // 23:59:59 on the 31 December 1969 that BreakDown finds.
  if (rest < 0) rest += 86400;
  const int64_t h = rest / 3600;
  hour = static_cast<uint8_t>(h > 23 ? 23 : h);
  rest -= h * 3600;
  minute = static_cast<uint8_t>(rest / 60);
  second = static_cast<uint8_t>(rest % 60);
}

int64_t DateTime::ToSeconds() const { return UtcSeconds(*this, hour, minute, second); }

int AspectRatioCode(std::string_view text) {
  if (text == "1.0") return 1;
  if (text == "4/3") return 2;
  if (text == "16/9") return 3;
  if (text == "2.21/1") return 4;
  return 0;
}

const char* AspectRatioText(int code) {
  static const char* const kTexts[] = {"Undefined", "1.0", "4/3", "16/9", "2.21/1"};
  return code >= 0 && code <= 4 ? kTexts[code] : kTexts[0];
}

IPAddress ParseIPAddress(std::string_view text, std::size_t* used) {
  uint32_t octets[4] = {0, 0, 0, 0};
  std::size_t pos = 0;
  std::size_t end = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  };
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      skipBlanks();
      if (pos >= text.size()) break;
      ++pos;  // the separator
    }
    skipBlanks();
    std::size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) break;
    uint32_t v = 0;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])))
      v = v * 10 + static_cast<uint32_t>(text[p++] - '0');
    // Keeps the low eight bits: 300 becomes 44, and -1 wraps to 255.
    octets[i] = (negative ? 0u - v : v) & 0xFF;
    pos = p;
    end = p;
  }
  if (used) *used = end;
  return IPAddress{(octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3]};
}

std::ostream& operator<<(std::ostream& out, const IPAddress& a) {
  return out << (a.address >> 24) << '.' << ((a.address >> 16) & 0xFF) << '.' << ((a.address >> 8) & 0xFF) << '.'
             << (a.address & 0xFF);
}

}  // namespace vrkmd
