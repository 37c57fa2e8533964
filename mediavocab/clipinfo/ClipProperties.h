#pragma once

#include <cstdint>

namespace qvn::clipinfo {

// Name of a target file-format code; "Undefined Format" for unknown codes.
const char* GetFormatName(int32_t nCode);
// "JAN" to "DEC" for 1 to 12; "" otherwise.
const char* GetMonthAbbreviation(int nMonth);

}  // namespace qvn::clipinfo
