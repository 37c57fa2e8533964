// WPRDecodeFrame on any bytes: the first byte picks the mode and the
// destination; the rest is the frame. Never a crash, never a write outside
// the destination (guard bytes after it stay as they were).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zok/core/prores/ProRes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WPRDecoderHandle decoder = WPROpenDecoder(2, nullptr);
  if (decoder == nullptr) std::abort();
  if (size < 1) return 0;
  const int mode = data[0] & 3;
  // Destinations up to 1024 x 1024 keep the fuzzer's memory bounded.
  const int width = 64 << ((data[0] >> 2) & 3);
  const int height = 32 << ((data[0] >> 4) & 3);
  constexpr size_t kGuard = 64;
  const size_t bytes = static_cast<size_t>(width) * 2 * height;
  std::vector<uint8_t> out(bytes + kGuard, 0x5A);
  WPRFrameDescription dest;
  dest.buffer = out.data();
  dest.rowBytes = 2 * width;
  dest.fourCC = (data[0] & 0x40) ? 0x59555932 /* 'YUY2' */ : 0x32767579 /* '2vuy' */;
  dest.width = width;
  dest.height = height;
  const int r = WPRDecodeFrame(decoder, data + 1, static_cast<int>(size - 1), &dest, mode);
  if (r < -1 && r != kWPRNullArgument) std::abort();
  if (r >= 0 && static_cast<size_t>(r) > size - 1) std::abort();
  for (size_t i = bytes; i < out.size(); ++i)
    if (out[i] != 0x5A) std::abort();
  return 0;
}
