// The writer's H.264 access-unit scan over arbitrary bytes, and the display
// order it gives a run of units (the bytes cut at each access-unit delimiter).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/mxftk/writer/MxfWriter.h"

namespace mk = qvn::platform::mxftk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto s = mk::ScanAvcPicture(data, size);
  if (s.pictureType < 0 || s.pictureType > 3) std::abort();
  if (s.sps && (s.width == 0 || s.height == 0 || s.width > 16384 || s.height > 32768)) std::abort();
  if (s.chromaFormat < 0 || s.chromaFormat > 3) std::abort();

  mk::AvcDisplayOrder order;
  int64_t stored = 0;
  size_t start = 0;
  for (size_t i = 1; i <= size; ++i) {
    const bool cut = i == size || (i + 3 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
                                   (data[i + 3] & 0x1F) == 9);
    if (!cut) continue;
    const auto unit = mk::ScanAvcPicture(data + start, i - start, &order.sequence);
    const int64_t shown = mk::AvcDisplayPosition(unit, stored, order);
    if (shown < 0 || order.gopStart > stored) std::abort();
    const uint8_t flags = mk::AvcIndexFlags(unit);
    if ((flags & 0x80) && !(unit.idr || unit.pictureType == 1)) std::abort();
    ++stored;
    start = i;
  }
  return 0;
}
