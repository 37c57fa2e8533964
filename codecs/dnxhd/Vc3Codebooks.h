#pragma once

// The VC-3 variable-length codebooks and weight matrices as entered from the
// standard, before they are turned into lookup words (Vc3Tables).

#include <cstdint>

namespace qvn::dnxhd {

// Codes are assigned canonically: in symbol order, shortest first, each code
// the previous one plus one, shifted left when the length grows.
struct Vc3AcBook {
  uint16_t countByLength[16];  // codes of length 1..16
  // One token per symbol in code order: "e" end of block, or a level N, a
  // range N-M of consecutive levels; suffix r = a run code follows, x = the
  // extension bits follow.
  const char* symbols;
};

struct Vc3RunBook {
  uint16_t countByLength[10];  // codes of length 1..10
  uint8_t runs[62];            // the run of each symbol in code order
};

struct Vc3DcBook {
  int symbols;          // difference sizes 0..symbols-1
  uint8_t lengths[14];  // code length of each difference size
};

struct Vc3Codebook {
  uint32_t compressionId;
  const Vc3AcBook* ac;
  const Vc3RunBook* run;
  const Vc3DcBook* dc;
  const uint8_t* lumaScan;    // 64 weights in zig-zag scan order
  const uint8_t* chromaScan;  // 64 weights in zig-zag scan order
};

// The nine compression IDs in the engine's table order.
const Vc3Codebook* Vc3Codebooks();
inline constexpr int kVc3CodebookCount = 9;

}  // namespace qvn::dnxhd
