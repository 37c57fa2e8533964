// The UMID label scan over a clip's first bytes.

#include <cstddef>
#include <cstdint>

#include "plugins/encoders/enc_hdv/SxsStructUpdator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  volatile long at = FindUmidLabel(data, size);
  (void)at;
  return 0;
}
