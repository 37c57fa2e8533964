// OP-Atom edit units over arbitrary bytes: the size class of the first four
// bytes, the frame trim of the rest and the sound item search over it.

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
  const uint8_t* value = nullptr;
  uint64_t len = 0;
  if (FindOPAtomSoundElement(data + 4, n, &value, &len) == 1 && (value < data + 4 || value + len > data + size)) __builtin_trap();
  return 0;
}
