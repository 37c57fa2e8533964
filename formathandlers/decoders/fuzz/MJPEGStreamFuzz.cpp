// The start-of-frame search and the four-stream split and weave of the
// M-JPEG decoders, on buffers of exactly the sizes their contracts name.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formathandlers/decoders/MJPEGDecoder.h"

// Feeds the input to the marker search and the stream split, then weaves four streams filled with
// its first byte. Heap buffers of exact size let a memory checker catch a step past either end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.data();
  auto left = static_cast<uint32_t>(bytes.size());
  if (FindJpegMarker(p, left)) {
    // Reads up to nine bytes from the found marker; volatile keeps the compiler from dropping the
    // reads.
    volatile uint32_t facts = static_cast<uint32_t>(p[5] << 8 | p[6]) + (p[7] << 8 | p[8]);
    (void)facts;
  }
  if (size >= 1) {
    std::vector<uint8_t> work(size);
    CMJPEGMultiDecoder::SplitStreams(bytes.data(), static_cast<uint32_t>(size), work.data(), (data[0] & 1) != 0);
    // Width is 16 to 64 and height 1 to 7: a first byte of 6 and a size of 10 give 48 by 4, so 384
    // bytes per stream and 1536 for the output.
    const int w = 16 * (1 + data[0] % 4);
    const int h = 1 + static_cast<int>(size % 7);
    std::vector<uint8_t> streams[4];
    for (auto& s : streams) s.assign(static_cast<size_t>(w) * h * 2, data[0]);
    const uint8_t* in[4] = {streams[0].data(), streams[1].data(), streams[2].data(), streams[3].data()};
    std::vector<uint8_t> out(static_cast<size_t>(4 * w) * h * 2);
    CMJPEGMultiDecoder::WeaveStreams(in, w, h, out.data());
  }
  return 0;
}
