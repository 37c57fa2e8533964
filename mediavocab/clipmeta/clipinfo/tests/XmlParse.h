#pragma once

#include "toolbox/xmlpp/domparser.h"

#include <memory>
#include <string>

// A parser that owns its own copy of the document parsed from the text.
inline std::unique_ptr<xmlpp::DomParser> Parse(const std::string& text) {
  xmlpp::DomParserPtr holder(new xmlpp::DomParser());
  holder.parse_memory(text);
  return std::make_unique<xmlpp::DomParser>(*holder);
}
