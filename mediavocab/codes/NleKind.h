#pragma once

#include <cstdint>
#include <ostream>

// The editing system a destination's media is referenced in, by the number
// the NLE processors and the referencing documents know it by.
enum class NleKind : int32_t {
  kNone = 0,  // no editing system (a configuration naming none)
  kAvid = 1,
  kFinalCut = 2,   // Final Cut Pro 7
  kFinalCutX = 3,  // Final Cut Pro X
  kTolvo = 4,
  kVrkEdl = 5,
  kAdobe = 6,
};

// An NLE kind from outside: kept as it is, known or not. Logs print the number.
constexpr NleKind NleKindOf(int32_t code) { return static_cast<NleKind>(code); }
constexpr int32_t Code(NleKind kind) { return static_cast<int32_t>(kind); }
inline std::ostream& operator<<(std::ostream& os, NleKind kind) { return os << Code(kind); }
