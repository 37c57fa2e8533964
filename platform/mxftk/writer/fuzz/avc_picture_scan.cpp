// The writer's H.264 access-unit scan over arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/mxftk/writer/MxfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto s = qvn::platform::mxftk::ScanAvcPicture(data, size);
  if (s.pictureType < 0 || s.pictureType > 3) std::abort();
  if (s.sps && (s.width == 0 || s.height == 0 || s.width > 16384 || s.height > 32768)) std::abort();
  if (s.chromaFormat < 0 || s.chromaFormat > 3) std::abort();
  return 0;
}
