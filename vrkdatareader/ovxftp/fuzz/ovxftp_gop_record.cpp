// The byte stream of a long-GOP record of a server block, split into its
// pictures as the FTP clip reader does: the first two bytes give the header
// padding, the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (16u << 20)) return 0;
  const uint32_t padding = uint32_t{data[0]} << 8 | data[1];
  std::vector<OvxGopPicture> pictures;
  if (OvxSplitGopRecord(data + 2, size - 2, padding, pictures)) {
    for (const OvxGopPicture& p : pictures) {
      // Every picture lies inside the stream.
      if (uint64_t{p.offset} + p.size > size - 2) __builtin_trap();
      volatile uint8_t first = p.size > 0 ? data[2 + p.offset] : 0;
      (void)first;
    }
  }
  return 0;
}
