// ProRes frame headers and the rebuilding of bare frames into the standard
// layout: the input is split into a first and a second bare field, each
// handed over in a buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formathandlers/decoders/ProResDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 22)) return 0;
  const size_t cut = (size_t{data[0]} << 8 | data[1]) % (size - 1) + 1;
  std::vector<uint8_t> first(data + 2, data + (cut < 2 ? 2 : cut));
  std::vector<uint8_t> second(data + (cut < 2 ? 2 : cut), data + size);
  ProResFrameHeader h;
  CProResDecoder::ParseFrameHeader(h, first.data(), static_cast<uint32_t>(first.size()));
  CProResDecoder::ParseFrameHeader(h, second.data(), static_cast<uint32_t>(second.size()));
  std::vector<uint8_t> out(first.size() + second.size() + 8 + (data[0] & 0x3F));
  const auto cap = static_cast<uint32_t>(out.size());
  if (CProResDecoder::BuildStandardFrame(first.data(), static_cast<uint32_t>(first.size()), out.data(), cap, false) ==
      0) {
    CProResDecoder::BuildStandardFrame(second.data(), static_cast<uint32_t>(second.size()), out.data(), cap, true);
    CProResDecoder::ParseFrameHeader(h, out.data(), cap);
  }
  return 0;
}
