// The QuickTime sample-description scan of the M-JPEG source: any bytes scan
// without reading past them, and a size is only ever one the bytes hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugins/sources/vsrc_mjpeg/MJPEGSampleDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto d = qvn::sources::mjpeg::ScanSampleDescription(data, size);
  if (d.width < 0 || d.width > 0xFFFF || d.height < 0 || d.height > 0xFFFF) std::abort();
  // A frame-coded result needs its tag in the bytes.
  if (d.frameCoded && (size < 4 || memmem(data, size, "jpeg", 4) == nullptr)) std::abort();
  return 0;
}
