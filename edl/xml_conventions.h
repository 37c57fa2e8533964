#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "edl/exception.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/xmlpp/textreader.h"

namespace vrkmd {
class Guid;
}

namespace vrkedl {

// Node id of an element name. constexpr so that the vocabulary's ids are
// fixed before the program runs and children can be dispatched by a switch.
constexpr uint32_t NodeNameHash(std::string_view name) {
  uint32_t h = static_cast<uint32_t>(name.size());
  for (char ch : name) {
    const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ch)));
    h = c ^ (h >> 27) ^ (h << 5);
  }
  return h;
}

// Longest names written into EDL elements, in bytes.
inline constexpr std::size_t kMaxNameBytes = 64;
// The first kMaxNameBytes bytes of `text`, shortened to the last whole UTF-8
// character so that the output stays well-formed.
std::string_view CutName(std::string_view text);

// ---- reading ---------------------------------------------------------------

[[noreturn]] void ThrowCantContain(std::string_view node, std::string_view child);
[[noreturn]] void ThrowMoreThanOne(std::string_view node, std::string_view child);
[[noreturn]] void ThrowCanOnlyContainOne(std::string_view node, std::string_view child);

// Visits the child elements of the element the reader stands on (its start
// tag, not empty) until the end tag named `node`. `onChild(id, name)` answers
// false for a child the node does not accept: that fails with `strict`, and
// is passed over otherwise (only its start tag, so its own children are then
// seen as children of `node`).
//
// Answers whether anything stood between the start and the end tag, so that
// a start tag directly followed by its end tag counts as empty also where the
// reader reports the two tags as nodes of their own.
template <class F>
bool ReadChildren(xmlpp::TextReader& reader, std::string_view node, bool strict, F&& onChild) {
  bool content = false;
  while (reader.read()) {
    const int type = reader.get_node_type();
    if (type == xmlpp::TextReader::kEndElement) {
      if (reader.get_name() == node) return content;
      content = true;
      continue;
    }
    content = true;
    if (type != xmlpp::TextReader::kElement) continue;
    const std::string name = reader.get_name();
    if (!onChild(NodeNameHash(name), name) && strict) ThrowCantContain(node, name);
  }
  return content;
}

// Text and CDATA of the element up to the end tag `endName` (the first end
// tag when empty). A text without CDATA that holds a line feed loses its
// surrounding white space.
std::string ReadText(xmlpp::TextReader& reader, std::string_view endName = {});
int64_t ReadInteger(xmlpp::TextReader& reader, int64_t defaultValue);
double ReadReal(xmlpp::TextReader& reader, double defaultValue);
vrkmd::Guid ReadGuid(xmlpp::TextReader& reader);
TcDate ParseTimeCode(std::string_view text, bool pal);

// Decimal extraction as a stream would do it: leading white space skipped,
// trailing characters ignored; false when no number (or out of range).
bool ExtractInt64(std::string_view text, int64_t& value, std::size_t* used = nullptr);
bool ExtractDouble(std::string_view text, double& value);
bool ExtractUnsigned(std::string_view text, uint64_t max, uint64_t& value);

// ---- writing ---------------------------------------------------------------

void Indent(std::ostream& out, int level);
// The indented start of a start or empty tag, up to its attributes; the caller ends it.
void OpenTag(std::ostream& out, int level, std::string_view name, const char* prefix);
// An end tag and its line break, where the line already holds the content.
void CloseTag(std::ostream& out, std::string_view name, const char* prefix);
void WriteStartTag(std::ostream& out, int level, std::string_view name, const char* prefix);
void WriteEndTag(std::ostream& out, int level, std::string_view name, const char* prefix);
void WriteEmptyElement(std::ostream& out, int level, std::string_view name, const char* prefix);
void WriteStartTagAttr(std::ostream& out, int level, std::string_view name, const char* prefix,
                       std::string_view attribute, std::string_view value);
void WriteStartTagOptAttr(std::ostream& out, int level, std::string_view name, const char* prefix,
                          std::string_view attribute, std::string_view value);
void WriteEmptyElementAttr(std::ostream& out, int level, std::string_view name, const char* prefix,
                           std::string_view attribute, std::string_view value);
void WriteIntegerElement(std::ostream& out, int level, std::string_view name, const char* prefix, int32_t value);
void WriteUnsignedElement(std::ostream& out, int level, std::string_view name, const char* prefix, uint32_t value);
void WriteGuidElement(std::ostream& out, int level, std::string_view name, const char* prefix,
                      const vrkmd::Guid& value);
void WriteTimeCodeElement(std::ostream& out, int level, std::string_view name, const char* prefix,
                          const TcDate& value);
void WriteTextElement(std::ostream& out, int level, std::string_view name, const char* prefix,
                      std::string_view text);
// An element whose content is printed as is (numbers, names, dates).
void WriteRawElement(std::ostream& out, int level, std::string_view name, const char* prefix,
                     std::string_view content);
// " name='value'" with the value escaped.
void WriteAttribute(std::ostream& out, std::string_view name, std::string_view value);
void WriteAttributeValue(std::ostream& out, std::string_view value);
void EscapeChar(std::ostream& out, char c);
// The text as is, or in CDATA when it holds '<', '>' or '&'. A "]]>" inside
// splits the section so that no text can close it early.
void WriteText(std::ostream& out, std::string_view text);
void PrintTimeCode(std::ostream& out, const TcDate& value);
std::string PrintTimeCode(const TcDate& value);

}  // namespace vrkedl
