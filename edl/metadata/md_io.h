#pragma once

// Reading and writing helpers shared by the clip metadata blocks (no
// namespace prefix on any element).
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

#include "edl/xml_conventions.h"

namespace vrkmd::md {

using vrkedl::NodeNameHash;

inline int64_t Integer(xmlpp::TextReader& reader, int64_t defaultValue) {
  return vrkedl::ReadInteger(reader, defaultValue);
}
inline std::string Text(xmlpp::TextReader& reader) { return vrkedl::ReadText(reader); }

// The integer content when it lies in [lo, hi], else `replacement`.
inline int32_t Ranged(xmlpp::TextReader& reader, int64_t defaultValue, int64_t lo, int64_t hi, int32_t replacement) {
  const int64_t v = Integer(reader, defaultValue);
  return v >= lo && v <= hi ? static_cast<int32_t>(v) : replacement;
}

inline int32_t AttributeInteger(std::string_view text, int32_t absent) {
  if (text.empty()) return absent;
  int64_t v = 0;
  if (!vrkedl::ExtractInt64(text, v)) return 0;
  return static_cast<int32_t>(v);
}

inline void Start(std::ostream& out, int level, std::string_view name) {
  vrkedl::WriteStartTag(out, level, name, nullptr);
}
inline void End(std::ostream& out, int level, std::string_view name) { vrkedl::WriteEndTag(out, level, name, nullptr); }
inline void TextElement(std::ostream& out, int level, std::string_view name, std::string_view text) {
  vrkedl::WriteTextElement(out, level, name, nullptr, text);
}
inline void Raw(std::ostream& out, int level, std::string_view name, std::string_view content) {
  vrkedl::WriteRawElement(out, level, name, nullptr, content);
}
template <class T>
inline void Number(std::ostream& out, int level, std::string_view name, T value) {
  Raw(out, level, name, std::to_string(value));
}

}  // namespace vrkmd::md

// The sources of the metadata blocks read these helpers unqualified.
namespace vrkmd {
using namespace md;
}  // namespace vrkmd
