// The QuickTime track conversions over arbitrary sample bytes: the first
// byte picks M-JPEG images, ProRes frames, IMX payloads and sequence
// headers, DNxHD trims or the sound decoder choice; the rest is the sample.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formathandlers/handlers/quicktime/QTTrackData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  std::vector<uint8_t> sample(data + 1, data + size);
  const uint32_t n = static_cast<uint32_t>(sample.size());
  switch (data[0] % 5) {
    case 0: {
      const int out = CQTJPEGTrackData::ToServerImage(sample.data(), n);
      if (out > static_cast<int>(n)) __builtin_trap();
      break;
    }
    case 1: {
      uint32_t header = 0, sizes[2] = {0, 0};
      int pictures = 0;
      if (CQTProResTrackData::ParseFrame(sample.data(), n, &header, &pictures, sizes) == 0) {
        if (uint64_t(header) + sizes[0] + sizes[1] + 8 > n) __builtin_trap();
        // The second picture moved behind the frame header, as the track does.
        std::memmove(sample.data() + 8 + header, sample.data() + 8 + header + sizes[0], sizes[1]);
      }
      break;
    }
    case 2: {
      uint32_t start = 0, len = 0;
      if (CQTIMXTrackData::Payload(sample.data(), n, &start, &len) && uint64_t(start) + len > n) __builtin_trap();
      CQTIMXTrackData::SequenceBitRate(sample.data(), n);
      break;
    }
    case 3:
      if (CQTDNxHDTrackData::Trim(sample.data(), n) > n) __builtin_trap();
      break;
    default: {
      uint32_t bytes = 0;
      CQTSoundTrackData::ChooseDecoder(sample.data(), n, &bytes);
      break;
    }
  }
  return 0;
}
