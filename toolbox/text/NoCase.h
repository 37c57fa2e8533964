#pragma once

#include <strings.h>

#include <string_view>

namespace VrkTbx::Text {

// True when text begins with prefix, letters compared without case.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// True when text ends with suffix, letters compared without case.
inline bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// True when text is a non-empty beginning of word (an abbreviation of it),
// letters compared without case.
inline bool AbbreviatesNoCase(std::string_view text, std::string_view word) {
  return !text.empty() && StartsWithNoCase(word, text);
}

}  // namespace VrkTbx::Text
