// OP-Atom edit units over arbitrary bytes: the size class of the first four
// bytes and the frame trim of the rest.

#include <cstddef>
#include <cstdint>

#include "formathandlers/handlers/opatom/FormatOPAtomHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  const uint32_t unit = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
  ClassifyOPAtomEditUnit(unit);
  const uint32_t n = static_cast<uint32_t>(size - 4);
  const uint32_t trimmed = TrimOPAtomFrame(data + 4, n);
  if (trimmed > n && n >= 4) __builtin_trap();
  return 0;
}
