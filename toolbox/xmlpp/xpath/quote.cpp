/*
 * Turns a value into a quoted literal by testing for the apostrophe first, so a value with neither
 * quote, even an empty one, gets apostrophes.
 */
#include "toolbox/xmlpp/xpath/quote.h"

#include "toolbox/xmlpp/exception.h"

namespace xmlpp::xpath {

std::string quote_literal(const std::string& value) {
    if (value.find('\'') == std::string::npos)
        return '\'' + value + '\'';
    if (value.find('"') == std::string::npos)
        return '"' + value + '"';
    throw Exception("xpath::quote_literal: the value " + value +
                    " holds both an apostrophe and a double quote and cannot be put in an expression");
}

}  // namespace xmlpp::xpath
