// The writer's MPEG-2 picture scan over arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/mxftk/writer/MxfWriter.h"

// Feeds arbitrary bytes to the MPEG-2 scan and aborts when a result exceeds its field: ten bits
// for temporal reference, fourteen for sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto s = qvn::platform::mxftk::ScanMpeg2Picture(data, size);
  if (s.pictureType < 0 || s.pictureType > 3 || s.temporalReference > 1023) std::abort();
  if (s.width > 0x3FFF || s.height > 0x3FFF) std::abort();
  return 0;
}
