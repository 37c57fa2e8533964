#pragma once

#include <string>

namespace qvn {

// A new time-based UUID as 36 upper-case hexadecimal characters with hyphens
// (8-4-4-4-12); empty when none can be made. One that is only guaranteed
// unique on this computer is used, with an error logged.
std::string MakeUuidString();

}  // namespace qvn
