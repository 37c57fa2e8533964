// Any bytes as a text area's element list: Load reads nothing beyond them
// and takes exactly the well-formed lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "plugins/effects/CG/model/CCharGen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<unsigned char[]> exact(new unsigned char[size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  CGTEXTAREA area;
  area.stContents = CGBUF{exact.get(), static_cast<int>(size)};
  CCharGen gen;
  const int r = gen.Load(&area, 1252);
  size_t off = 0;
  bool wellFormed = true;
  while (off < size) {
    const uint32_t s = off + 4 <= size ? cgrec::GetU32(exact.get() + off) : 0;
    if ((s != CGCHARSIZE && s != CGTYPOSIZE) || off + s > size) {
      wellFormed = false;
      break;
    }
    off += s;
  }
  if ((r == 1) != wellFormed) std::abort();
  return 0;
}
