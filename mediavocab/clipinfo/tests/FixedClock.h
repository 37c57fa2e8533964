#pragma once
// A serializer clock that always gives the same instant, for stable output.

#include <cstdint>

#include "mediavocab/clipinfo/VrkXmlSerializer.h"

namespace clipinfotest {

inline const CVrkXmlSerializer::Clock kFixedClock = [] { return int64_t{1700000000}; };

}  // namespace clipinfotest
