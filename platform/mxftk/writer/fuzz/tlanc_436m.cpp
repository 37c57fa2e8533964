// The toolkit's ancillary element turned into a standard 436M element: any
// bytes either fail or give an element whose packets fill it exactly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/mxftk/writer/MxfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  if (!qvn::platform::mxftk::TlancTo436m(data, size, out)) return 0;
  if (out.size() < 2) std::abort();
  const uint32_t count = (uint32_t(out[0]) << 8) | out[1];
  size_t pos = 2;
  for (uint32_t i = 0; i < count; ++i) {
    if (out.size() - pos < 14) std::abort();
    const uint32_t payload = (uint32_t(out[pos + 4]) << 8) | out[pos + 5];
    const uint32_t array = (uint32_t(out[pos + 6]) << 24) | (uint32_t(out[pos + 7]) << 16) |
                           (uint32_t(out[pos + 8]) << 8) | out[pos + 9];
    if (array < payload || array % 4 != 0 || out[pos + 16] + 3u != payload) std::abort();
    pos += 14 + array;
    if (pos > out.size()) std::abort();
  }
  if (pos != out.size()) std::abort();
  return 0;
}
