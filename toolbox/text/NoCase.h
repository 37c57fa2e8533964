#pragma once

#include <strings.h>

#include <string_view>

namespace VrkTbx::Text {

// True when text begins with prefix, letters compared without case.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace VrkTbx::Text
