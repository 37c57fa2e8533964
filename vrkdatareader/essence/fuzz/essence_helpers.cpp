// Stored DNxHD and ProRes fields and KLV packets from outside: every helper
// must stay inside the buffers it is given.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vrkdatareader/essence/EssenceHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  std::vector<uint8_t> in(data + 1, data + size);
  if (mode == 0) {
    CDNxHDFieldPadding pad;
    std::vector<uint8_t> buffer = in;
    buffer.resize(in.size() + 4096);
    pad.GetFieldPadding(buffer.data(), in.size(), buffer.size());
    std::vector<uint8_t> trim = in;
    pad.TrimField(trim.data(), trim.size());
  } else if (mode == 1) {
    CVrkProResHelper helper;
    // Two fields: the input split at its middle.
    const size_t half = in.size() / 2;
    helper.ParseFrame(in.data(), half);
    helper.ParseFrame(in.data() + half, in.size() - half);
    uint32_t frameSize = 0;
    helper.GetFrame(frameSize);
  } else {
    const uint8_t* pos = in.data();
    uint64_t length = 0;
    if (ReadKlvHeader(pos, in.size(), length)) {
      const size_t rest = in.size() - size_t(pos - in.data());
      if (length <= rest) WrapKlvFrame(pos, size_t(length));
    }
  }
  return 0;
}
