// Outside bytes through the MPEG-2 header parser: every picture of the input
// is looked for, as the decoder wrapper does frame after frame.
#include <cstddef>
#include <cstdint>

#include "formathandlers/decoders/M2VHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CM2VStream stream;
  CM2VHeader header(&stream);
  stream.Start(data, static_cast<uint32_t>(size));
  for (int i = 0; i < 64 && stream.HasData(); ++i) {
    if (header.GetHeader() == 0 && !stream.HasData()) break;
  }
  return 0;
}
