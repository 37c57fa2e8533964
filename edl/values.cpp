/*
 * Turns typed values into XML elements and back. A text kind takes the element's text through
 * ReadText and hands it to a parser, while Region, FillAndKey and Ganged pass ReadChildren a
 * callback that returns true for a child name it has handled. Writers format the data to text
 * first and then call the shared element helpers at the given indent level. In strict mode an
 * invalid colour or an unexpected boolean child throws vrkmd::Exception. TimeCode is the one kind
 * here whose Read uses the pal flag.
 */
#include "edl/values.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace vrkedl {

namespace {

std::string General(double v, int digits) {
  std::ostringstream s;
  // Precision counts significant digits in the default stream format, not decimals: with 6 digits
  // 3.14159265 gives 3.14159 and 1234567 gives 1.23457e+06. A value read back can therefore differ
  // from the one written.
  s.precision(digits);
  s << v;
  return s.str();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A character that isn't a hex digit counts as 0, so "#G10000" gives red 0 * 16 + 1 = 1 instead
  // of being rejected.
  return 0;
}

uint8_t HexPair(std::string_view t, std::size_t at) {
  return static_cast<uint8_t>(HexDigit(t[at]) * 16 + HexDigit(t[at + 1]));
}

template <class T>
std::string Printed(const T& v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

void String::Read(xmlpp::TextReader& reader, bool, bool) { text = ReadText(reader); }
void String::Write(std::ostream& out, int level, const char* prefix) const {
  WriteTextElement(out, level, "string", prefix, text);
}
bool String::Equals(const Value& other) const {
  return other.GetKind() == kString && static_cast<const String&>(other).text == text;
}

void Base64::Read(xmlpp::TextReader& reader, bool, bool) { text = ReadText(reader); }
void Base64::Write(std::ostream& out, int level, const char* prefix) const {
  // Up to 132 characters stay on one line with the tags; from 133 on, the text gets its own line
  // one level deeper. That line break and indentation then belong to the element's content.
  if (text.size() <= 132) {
    WriteTextElement(out, level, "base64", prefix, text);
    return;
  }
  WriteStartTag(out, level, "base64", prefix);
  Indent(out, level + 1);
  WriteText(out, text);
  out << '\n';
  WriteEndTag(out, level, "base64", prefix);
}

void Bool::Read(xmlpp::TextReader& reader, bool, bool) { value = reader.get_name() == "true"; }
void Bool::Write(std::ostream& out, int level, const char* prefix) const {
  WriteEmptyElement(out, level, value ? "true" : "false", prefix);
}
bool Bool::Equals(const Value& other) const {
  return other.GetKind() == kBool && static_cast<const Bool&>(other).value == value;
}

void Integer::Read(xmlpp::TextReader& reader, bool, bool) { ExtractInt64(ReadText(reader), value); }
void Integer::Write(std::ostream& out, int level, const char* prefix) const {
  WriteRawElement(out, level, "integer", prefix, std::to_string(value));
}
bool Integer::Equals(const Value& other) const {
  return other.GetKind() == kInteger && static_cast<const Integer&>(other).value == value;
}

void Real::Read(xmlpp::TextReader& reader, bool, bool) { ExtractDouble(ReadText(reader), value); }
void Real::Write(std::ostream& out, int level, const char* prefix) const {
  WriteRawElement(out, level, "real", prefix, General(value, 6));
}

bool ParseColor(std::string_view t, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) {
  // The length test comes before any channel is assigned, so a rejected text leaves all four
  // untouched, and it keeps the HexPair indexes in range.
  if (t.size() < 7 || t.size() > 9 || t[0] != '#') return false;
  r = HexPair(t, 1);
  g = HexPair(t, 3);
  b = HexPair(t, 5);
  // Only the nine-character form carries alpha: "#FF800040" gives 255, 128, 0, 64, while "#FF8000"
  // gives the same colour with alpha 255.
  a = t.size() == 9 ? HexPair(t, 7) : 255;
  return true;
}
bool ParseColor(std::string_view text, Color& c) { return ParseColor(text, c.red, c.green, c.blue, c.alpha); }

std::string ColorText(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  char buf[16];
  // Opaque colours take the short form, which ParseColor reads back as alpha 255, so both forms
  // survive a round trip. The longest text is 9 characters plus the terminator, which fits the
  // buffer.
  if (a == 255)
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", unsigned{r}, unsigned{g}, unsigned{b});
  else
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", unsigned{r}, unsigned{g}, unsigned{b}, unsigned{a});
  return buf;
}
std::ostream& operator<<(std::ostream& out, const Color& c) {
  return out << ColorText(c.red, c.green, c.blue, c.alpha);
}

void Color::Read(xmlpp::TextReader& reader, bool strict, bool) {
  // Outside strict mode a bad text is passed over and the colour keeps its previous value, opaque
  // black on a fresh object.
  if (!ParseColor(ReadText(reader), *this) && strict)
    throw vrkmd::Exception("node color doesn't contain a valid color " + Printed(*this));
}
void Color::Write(std::ostream& out, int level, const char* prefix) const {
  WriteRawElement(out, level, "color", prefix, Printed(*this));
}

void Date::Read(xmlpp::TextReader& reader, bool, bool) { ParseDate(ReadText(reader)); }
void Date::Write(std::ostream& out, int level, const char* prefix) const {
  std::ostringstream s;
  WriteDate(s, 4);
  WriteRawElement(out, level, "date", prefix, s.str());
}

void Time::Read(xmlpp::TextReader& reader, bool, bool) { vrkmd::ParseTime(ReadText(reader), *this); }
void Time::Write(std::ostream& out, int level, const char* prefix) const {
  WriteRawElement(out, level, "time", prefix, Printed(static_cast<const vrkmd::Time&>(*this)));
}

void DateTime::Read(xmlpp::TextReader& reader, bool, bool) { ParseDateTime(ReadText(reader)); }
void DateTime::Write(std::ostream& out, int level, const char* prefix) const {
  std::ostringstream s;
  WriteDateTime(s, 4);
  WriteRawElement(out, level, "datetime", prefix, s.str());
}

void TimeCode::Read(xmlpp::TextReader& reader, bool, bool pal) {
  static_cast<TcDate&>(*this) = ParseTimeCode(ReadText(reader), pal);
}
void TimeCode::Write(std::ostream& out, int level, const char* prefix) const {
  WriteRawElement(out, level, "timecode", prefix, PrintTimeCode(*this));
}

void IPAddress::Read(xmlpp::TextReader& reader, bool, bool) { address = vrkmd::ParseIPAddress(ReadText(reader)).address; }
void IPAddress::Write(std::ostream& out, int level, const char* prefix) const {
  WriteRawElement(out, level, "ipaddress", prefix, Printed(static_cast<const vrkmd::IPAddress&>(*this)));
}

bool ParseAddressAndPort(std::string_view text, vrkmd::IPAddress& address, uint16_t& port) {
  std::size_t used = 0;
  // The address is assigned before the separator is checked, so it changes even when the function
  // returns false, while port changes only on success.
  address = vrkmd::ParseIPAddress(text, &used);
  if (used >= text.size()) return false;
  uint64_t p = 0;
  if (!ExtractUnsigned(text.substr(used + 1), 0xFFFF, p)) return false;
  port = static_cast<uint16_t>(p);
  return true;
}

void IPAddressPort::Read(xmlpp::TextReader& reader, bool, bool) { ParseAddressAndPort(ReadText(reader), *this, port); }
void IPAddressPort::Write(std::ostream& out, int level, const char* prefix) const {
  WriteRawElement(out, level, "ipaddressport", prefix,
                  Printed(static_cast<const vrkmd::IPAddress&>(*this)) + ":" + std::to_string(port));
}

int32_t ParseVideoSystem(std::string_view text) {
  if (text == "pal") return kPal;
  if (text == "ntsc") return kNtsc;
  return kVideoSystemUndefined;
}
const char* VideoSystemName(int32_t system) {
  switch (system) {
    case kPal: return "pal";
    case kNtsc: return "ntsc";
    default: return "undefined";
  }
}
void VideoSystem::Read(xmlpp::TextReader& reader, bool, bool) { system = ParseVideoSystem(ReadText(reader)); }
void VideoSystem::Write(std::ostream& out, int level, const char* prefix) const {
  WriteRawElement(out, level, "videosystem", prefix, VideoSystemName(system));
}

namespace {
// The position in this table is the StereoMixMode number, so order and length must follow that
// enumeration; "mono" at index 8 is kMono. The bound 10 in the two functions below is the last
// index and has to move with it.
constexpr const char* kStereoNames[] = {"stereo",         "left_2_both", "right_2_both",       "both_2_left",
                                        "both_2_right",   "swap_left_right", "mute_left",      "mute_right",
                                        "mono",           "swap_and_mute_left", "swap_and_mute_right"};
}
const char* StereoMixModeName(int32_t mode) {
  return mode >= 0 && mode <= 10 ? kStereoNames[mode] : kStereoNames[0];
}
void Stereo::Read(xmlpp::TextReader& reader, bool, bool) {
  const std::string text = ReadText(reader);
  // Reset first, so an unknown name gives kStereoMix rather than the mode held before.
  mode = kStereoMix;
  for (int32_t i = 0; i <= 10; ++i)
    if (text == kStereoNames[i]) mode = i;
}
void Stereo::Write(std::ostream& out, int level, const char* prefix) const {
  WriteRawElement(out, level, "stereomixmode", prefix, StereoMixModeName(mode));
}

void Region::Read(xmlpp::TextReader& reader, bool strict, bool) {
  // An empty element has no children and no end tag to read up to, so the fields stay as they are.
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "region", strict, [&](uint32_t, const std::string& name) {
    if (name == "tc") {
      tc = static_cast<int32_t>(ReadInteger(reader, 0));
      return true;
    }
    if (name == "rectangle" || name == "ellipse") {
      shape = name == "ellipse" ? kEllipse : kRectangle;
      // Cleared before the attributes are read, so a shape without attributes doesn't keep the
      // geometry of an earlier one.
      x = y = width = height = 0;
      if (reader.get_attribute_count() != 0) {
        ExtractDouble(reader.get_attribute("x"), x);
        ExtractDouble(reader.get_attribute("y"), y);
        ExtractDouble(reader.get_attribute("width"), width);
        ExtractDouble(reader.get_attribute("height"), height);
        // Only the magnitude is kept: width -40 becomes 40, and x is not moved to match.
        width = std::fabs(width);
        height = std::fabs(height);
      }
      return true;
    }
    return false;
  });
}
void Region::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "region", prefix);
  WriteRawElement(out, level + 1, "tc", prefix, std::to_string(tc));
  Indent(out, level + 1);
  out << '<' << (prefix ? std::string(prefix) + ":" : std::string()) << (shape == kEllipse ? "ellipse" : "rectangle");
  out << " x='" << General(x, 5) << "' y='" << General(y, 5) << "' width='" << General(width, 5) << "' height='"
      << General(height, 5) << "'/>\n";
  WriteEndTag(out, level, "region", prefix);
}

void FillAndKey::Read(xmlpp::TextReader& reader, bool strict, bool) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "fillandkey", strict, [&](uint32_t, const std::string& name) {
    if (name == "fillandkeyguid") {
      guid = ReadGuid(reader);
      return true;
    }
    if (name == "fillandkeytype") {
      const std::string t = ReadText(reader);
      // Exactly "Fill" or "Key" is needed, with the capital; other text resets the type to
      // kFillAndKeyNone.
      type = t == "Fill" ? kFill : t == "Key" ? kKey : kFillAndKeyNone;
      return true;
    }
    return false;
  });
}
void FillAndKey::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "fillandkey", prefix);
  WriteGuidElement(out, level + 1, "fillandkeyguid", prefix, guid);
  WriteRawElement(out, level + 1, "fillandkeytype", prefix, type == kFill ? "Fill" : type == kKey ? "Key" : "");
  WriteEndTag(out, level, "fillandkey", prefix);
}

void Ganged::Read(xmlpp::TextReader& reader, bool strict, bool) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "ganged", strict, [&](uint32_t, const std::string& name) {
    if (name == "GangListGUID") {
      guid = ReadGuid(reader);
      return true;
    }
    if (name == "GangListPosition") {
      position = static_cast<uint32_t>(ReadInteger(reader, 0));
      return true;
    }
    return false;
  });
}
void Ganged::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "ganged", prefix);
  // The two children carry the fixed prefix "vrkmd", whatever prefix the enclosing element was
  // given.
  WriteGuidElement(out, level + 1, "GangListGUID", "vrkmd", guid);
  WriteUnsignedElement(out, level + 1, "GangListPosition", "vrkmd", position);
  WriteEndTag(out, level, "ganged", prefix);
}

bool ReadBoolChild(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) return false;
  while (reader.read()) {
    const int type = reader.get_node_type();
    // Text and comments before the child are skipped by the loop; reaching an end tag first means
    // there was no child, which counts as false.
    if (type == xmlpp::TextReader::kEndElement) return false;
    if (type != xmlpp::TextReader::kElement) continue;
    const std::string name = reader.get_name();
    // The function returns with the reader still on the child's start tag, so the rest of the
    // property remains for the caller to pass.
    if (name == "true") return true;
    if (name != "false" && strict) throw vrkmd::Exception("nodes true or false were expected and not " + name);
    return false;
  }
  return false;
}

}  // namespace vrkedl
