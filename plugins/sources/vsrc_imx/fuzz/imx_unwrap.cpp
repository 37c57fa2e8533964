// The KLV unwrap and private-block strip of IMX units: any bytes give either
// a refusal or a picture that lies inside them, starts with a sequence
// header and leaves room for the end code inside a KLV value.
#include <cstdint>
#include <cstdlib>

#include "plugins/sources/readers/PrivateBlocks.h"
#include "plugins/sources/vsrc_imx/ImxFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const uint32_t n = static_cast<uint32_t>(size);
  const int64_t stripped = qvn::sources::StripPrivateBlocks(data, n);
  if (stripped < -1 || stripped > static_cast<int64_t>(n)) std::abort();
  uint32_t offset = 0;
  uint32_t length = 0;
  const int r = qvn::sources::imx::LocatePicture(data, n, 4, &offset, &length);
  if (r == 0) {
    if (static_cast<uint64_t>(offset) + length > n || length < 4) std::abort();
    if (data[offset] != 0 || data[offset + 1] != 0 || data[offset + 2] != 1 || data[offset + 3] != 0xB3) std::abort();
    const bool klv = n >= 4 && data[0] == 0x06 && data[1] == 0x0E && data[2] == 0x2B && data[3] == 0x34;
    if (klv && static_cast<uint64_t>(offset) + length + 4 > n) std::abort();
  } else if (r != qvn::sources::imx::kNoPicture) {
    std::abort();
  }
  return 0;
}
