// Units fed to the MPEG-4 visual layer: after the first byte, which gives the
// unit length, the input is fed unit by unit; every picture is taken and read.
#include <cstddef>
#include <cstdint>

#include "platform/codec/Mpeg4Decoder.h"

using qvn::platform::codec::Mpeg4Decoder;
using qvn::platform::codec::Mpeg4Picture;

namespace {

void Drain(Mpeg4Decoder& d) {
  Mpeg4Picture p;
  while (d.TakePicture(&p)) {
    // Touch the last sample of every plane: the record must describe memory.
    volatile uint8_t sink = p.luma[(p.height - 1) * p.stride + p.width - 1];
    // Chroma: half the samples and lines, rounded up.
    const int last = ((p.height + 1) / 2 - 1) * p.chromaStride + (p.width + 1) / 2 - 1;
    sink = p.cb[last];
    sink = p.cr[last];
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto fresh = Mpeg4Decoder::Create();
  if (!fresh) return 0;
  const size_t unit = 1 + data[0] * 8u;
  for (size_t at = 1; at < size;) {
    const size_t n = std::min(unit, size - at);
    const size_t used = fresh->Decode(data + at, n);
    Drain(*fresh);
    at += used == 0 ? n : used;
  }
  fresh->Flush();
  Drain(*fresh);
  return 0;
}
