#pragma once

#include <string>

namespace qvn::settings_detail {

// The number at the start of TEXT as atoi reads it (leading blanks, an
// optional sign, the leading digits; 0 without digits), clamped to the int
// range instead of overflowing.
int LeadingInt(const std::string& text);

}  // namespace qvn::settings_detail
