#pragma once

#include <string>

namespace xmlpp::xpath {

// `value` as a quoted literal for an expression ("//Clip[@UmID=" +
// quote_literal(id) + "]"): in apostrophes, or in double quotes when the value
// holds an apostrophe. A literal cannot escape its quote, so a value holding
// both is refused with xmlpp::Exception.
std::string quote_literal(const std::string& value);

}  // namespace xmlpp::xpath
