/*
 * Turns element text into numbers, identifiers and time codes, and prints such values back as
 * indented XML. The readers start on an element's start tag and, unless it is empty, move the
 * shared TextReader on to an end tag. The number readers hand text nodes to the Extract functions,
 * which leave their target alone on failure so that a default survives. The element writers start
 * with OpenTag, which leaves the tag open for attributes; free text then goes through WriteText
 * and attribute values through EscapeChar, while raw content is printed unescaped.
 */
#include "edl/xml_conventions.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

#include "edl/date_texts.h"
#include "edl/guid.h"

namespace vrkedl {

std::string_view CutName(std::string_view text) {
  if (text.size() <= kMaxNameBytes) return text;
  // The size is above 64 here, so text[n] is a valid index. With 63 ASCII bytes before a two-byte
  // character, text[64] is its continuation byte, n drops to 63 and the character is left out
  // whole.
  std::size_t n = kMaxNameBytes;
  // Back up over continuation bytes to the start of the character that
  // crosses the limit, unless the cut falls exactly between two characters.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

void ThrowCantContain(std::string_view node, std::string_view child) {
  throw vrkmd::Exception("node " + std::string(node) + " can't contain " + std::string(child));
}
void ThrowMoreThanOne(std::string_view node, std::string_view child) {
  throw vrkmd::Exception("node " + std::string(node) + " can't contain more than one " + std::string(child));
}
void ThrowCanOnlyContainOne(std::string_view node, std::string_view child) {
  throw vrkmd::Exception("node " + std::string(node) + " can only contain one " + std::string(child));
}

std::string ReadText(xmlpp::TextReader& reader, std::string_view endName) {
  // An empty element has no end tag of its own; reading on would run into what follows it and take
  // that text.
  if (reader.is_empty_element()) return {};
  std::string result;
  bool cdata = false;
  // Without endName the first end tag stops the loop, even that of a child; with it, the texts of
  // children are gathered too. If the document ends first, the text gathered so far is returned.
  while (reader.read()) {
    const int type = reader.get_node_type();
    if (type == xmlpp::TextReader::kText) {
      result += reader.get_value();
    } else if (type == xmlpp::TextReader::kCdata) {
      result += reader.get_value();
      cdata = true;
    } else if (type == xmlpp::TextReader::kEndElement) {
      if (endName.empty() || reader.get_name() == endName) break;
    }
  }
  // One CDATA section keeps the whole result untrimmed. Blanks without a line feed are kept as
  // well, whereas a text of nothing but blanks that holds one becomes empty.
  if (!result.empty() && !cdata && result.find('\n') != std::string::npos) {
    static constexpr const char* kBlanks = " \t\n\r";
    const auto first = result.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    const auto last = result.find_last_not_of(kBlanks);
    result = result.substr(first, last - first + 1);
  }
  return result;
}

namespace {

// The cast is needed because isspace is undefined for negative char values, which bytes above 127
// can be.
std::size_t SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// Text and CDATA nodes up to the first end tag, each handed to `take`.
template <class F>
void ForEachTextNode(xmlpp::TextReader& reader, F&& take) {
  if (reader.is_empty_element()) return;
  while (reader.read()) {
    const int type = reader.get_node_type();
    if (type == xmlpp::TextReader::kEndElement) break;
    if ((type == xmlpp::TextReader::kText || type == xmlpp::TextReader::kCdata) && !reader.get_value().empty())
      take(reader.get_value());
  }
}

}  // namespace

bool ExtractInt64(std::string_view text, int64_t& value, std::size_t* used) {
  std::size_t i = SkipSpace(text);
  bool negative = false;
  // The sign is taken here because from_chars accepts none for an unsigned type; a second sign, as
  // in "--5", therefore fails.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
  if (ec != std::errc() || ptr == text.data() + i) return false;
  // The negative range reaches one further, to 2^63. Negating in unsigned arithmetic lets
  // -9223372036854775808 through without signed overflow.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  // Counted from the start of the text, so skipped blanks and the sign are included: " 12." gives
  // 3, the index of the dot.
  if (used) *used = static_cast<std::size_t>(ptr - text.data());
  return true;
}

bool ExtractDouble(std::string_view text, double& value) {
  std::size_t i = SkipSpace(text);
  if (i < text.size() && text[i] == '+') ++i;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
  if (ec != std::errc() || ptr == text.data() + i) return false;
  value = v;
  return true;
}

bool ExtractUnsigned(std::string_view text, uint64_t max, uint64_t& value) {
  int64_t v = 0;
  // Going through the signed reader caps the result at 2^63 - 1, even for a larger max, and
  // refuses negative numbers instead of wrapping them to huge ones.
  if (!ExtractInt64(text, v) || v < 0 || static_cast<uint64_t>(v) > max) return false;
  value = static_cast<uint64_t>(v);
  return true;
}

// A node that doesn't parse leaves value as it was, so the last number found wins and the default
// stands only when no node holds one.
int64_t ReadInteger(xmlpp::TextReader& reader, int64_t defaultValue) {
  int64_t value = defaultValue;
  ForEachTextNode(reader, [&](const std::string& text) { ExtractInt64(text, value); });
  return value;
}

double ReadReal(xmlpp::TextReader& reader, double defaultValue) {
  double value = defaultValue;
  ForEachTextNode(reader, [&](const std::string& text) { ExtractDouble(text, value); });
  return value;
}

vrkmd::Guid ReadGuid(xmlpp::TextReader& reader) { return vrkmd::Guid(ReadText(reader)); }

// The character where the date parser stopped is the separator; the frame number follows, and a
// dot right behind that means the second field. If it stops at the semicolon of "10:00:00;12.",
// the result has standard 2, frame 12 and field 1.
TcDate ParseTimeCode(std::string_view text, bool pal) {
  int standard = pal ? 0 : 1;
  vrkmd::DateTime dt;
  const std::size_t pos = dt.ParseDateTime(text);
  int64_t frames = 0;
  bool secondField = false;
  if (pos < text.size()) {
    const char separator = text[pos];
    std::size_t used = 0;
    const std::string_view rest = text.substr(pos + 1);
    if (ExtractInt64(rest, frames, &used)) {
      secondField = used < rest.size() && rest[used] == '.';
    } else {
      frames = 0;
    }
    // The separator can overrule the pal flag. A colon or dot keeps the caller's choice up to
    // frame 24, the last one of a 25-frame second; a higher number selects standard 1.
    if (separator == ',' || separator == ';')
      standard = 2;
    else if ((separator == ':' || separator == '.') && frames > 24)
      standard = 1;
  }
  if (frames < 0 || frames > 255) frames = 0;
  // DateTime's month is raised by one because TcDate counts months from 1, as PrintTimeCode also
  // expects.
  return TcDate(standard, dt.year, static_cast<uint8_t>(dt.month + 1), dt.day, dt.hour, dt.minute, dt.second,
                static_cast<uint8_t>(frames), secondField ? 1 : 0);
}

void Indent(std::ostream& out, int level) {
  for (int i = 0; i < level; ++i) out << "  ";
}

namespace {
void Name(std::ostream& out, std::string_view name, const char* prefix) {
  if (prefix) out << prefix << ':';
  out << name;
}
}  // namespace

void OpenTag(std::ostream& out, int level, std::string_view name, const char* prefix) {
  Indent(out, level);
  out << '<';
  Name(out, name, prefix);
}

void WriteStartTag(std::ostream& out, int level, std::string_view name, const char* prefix) {
  OpenTag(out, level, name, prefix);
  out << ">\n";
}

void CloseTag(std::ostream& out, std::string_view name, const char* prefix) {
  out << "</";
  Name(out, name, prefix);
  out << ">\n";
}

void WriteEndTag(std::ostream& out, int level, std::string_view name, const char* prefix) {
  Indent(out, level);
  CloseTag(out, name, prefix);
}

void WriteEmptyElement(std::ostream& out, int level, std::string_view name, const char* prefix) {
  OpenTag(out, level, name, prefix);
  out << "/>\n";
}

void WriteStartTagAttr(std::ostream& out, int level, std::string_view name, const char* prefix,
                       std::string_view attribute, std::string_view value) {
  OpenTag(out, level, name, prefix);
  WriteAttribute(out, attribute, value);
  out << ">\n";
}

void WriteStartTagOptAttr(std::ostream& out, int level, std::string_view name, const char* prefix,
                          std::string_view attribute, std::string_view value) {
  if (value.empty())
    WriteStartTag(out, level, name, prefix);
  else
    WriteStartTagAttr(out, level, name, prefix, attribute, value);
}

void WriteEmptyElementAttr(std::ostream& out, int level, std::string_view name, const char* prefix,
                           std::string_view attribute, std::string_view value) {
  OpenTag(out, level, name, prefix);
  WriteAttribute(out, attribute, value);
  out << "/>\n";
}

// The content isn't escaped, so it must hold no markup characters; the integer, GUID and time code
// writers rely on that. Free text belongs in WriteTextElement.
void WriteRawElement(std::ostream& out, int level, std::string_view name, const char* prefix,
                     std::string_view content) {
  OpenTag(out, level, name, prefix);
  out << '>' << content;
  CloseTag(out, name, prefix);
}

void WriteIntegerElement(std::ostream& out, int level, std::string_view name, const char* prefix, int32_t value) {
  WriteRawElement(out, level, name, prefix, std::to_string(value));
}

void WriteUnsignedElement(std::ostream& out, int level, std::string_view name, const char* prefix, uint32_t value) {
  WriteRawElement(out, level, name, prefix, std::to_string(value));
}

void WriteGuidElement(std::ostream& out, int level, std::string_view name, const char* prefix,
                      const vrkmd::Guid& value) {
  WriteRawElement(out, level, name, prefix, value.ToString());
}

void WriteTimeCodeElement(std::ostream& out, int level, std::string_view name, const char* prefix,
                          const TcDate& value) {
  WriteRawElement(out, level, name, prefix, PrintTimeCode(value));
}

void WriteTextElement(std::ostream& out, int level, std::string_view name, const char* prefix,
                      std::string_view text) {
  OpenTag(out, level, name, prefix);
  out << '>';
  WriteText(out, text);
  out << "</";
  Name(out, name, prefix);
  out << ">\n";
}

void WriteAttribute(std::ostream& out, std::string_view name, std::string_view value) {
  out << ' ' << name;
  WriteAttributeValue(out, value);
}

// The value stands between single quotes, so EscapeChar has to replace the apostrophe too, or it
// would end the value early.
void WriteAttributeValue(std::ostream& out, std::string_view value) {
  out << "='";
  for (char c : value) EscapeChar(out, c);
  out << '\'';
}

void EscapeChar(std::ostream& out, char c) {
  switch (c) {
    case '"': out << "&quot;"; break;
    case '&': out << "&amp;"; break;
    case '\'': out << "&apos;"; break;
    case '<': out << "&lt;"; break;
    case '>': out << "&gt;"; break;
    default: out << c;
  }
}

void WriteText(std::ostream& out, std::string_view text) {
  if (text.find_first_of("<>&") == std::string_view::npos) {
    out << text;
    return;
  }
  out << "<![CDATA[";
  std::size_t start = 0;
  // For "a]]>b" hit is 1: the first section gets "a]]", start becomes 3 and the rest, ">b", goes
  // into the second. ReadText appends section after section and so restores the text.
  for (std::size_t hit; (hit = text.find("]]>", start)) != std::string_view::npos; start = hit + 2) {
    // "]]" closes this section, ">" opens the next one.
    out << text.substr(start, hit + 2 - start) << "]]><![CDATA[";
  }
  out << text.substr(start) << "]]>";
}

void PrintTimeCode(std::ostream& out, const TcDate& value) { out << PrintTimeCode(value); }

// The date is printed only when the value has days. Standards other than 2 share the colon, so on
// reading back, ParseTimeCode needs its pal flag to tell them apart.
std::string PrintTimeCode(const TcDate& value) {
  TcDateParts p;
  value.GetDateTime(p);
  char buf[64];
  int n = 0;
  if (value.GetDays() != 0) {
    const char* m = vrkmd::kMonthNames[(p.month >= 1 && p.month <= 12) ? p.month - 1 : 0];
    n = std::snprintf(buf, sizeof buf, "%02u-%c%c%c-%04u ", unsigned{p.day}, m[0],
                      std::toupper(static_cast<unsigned char>(m[1])), std::toupper(static_cast<unsigned char>(m[2])),
                      unsigned{p.year});
  }
  // n is the length of the date part, or 0 without one, so the time starts right behind it.
  // 10:00:00 with frame 12, standard 2 and the second field gives "10:00:00;12.".
  std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%02u:%02u:%02u%c%02u%s", unsigned{p.hours},
                unsigned{p.minutes}, unsigned{p.seconds}, p.standard == 2 ? ';' : ':', unsigned{p.frames},
                p.field ? "." : "");
  return buf;
}

}  // namespace vrkedl
