// A DV file's bytes through the P2 source as a host plays it (DIF frames,
// field split, decode-ahead slots, timecodes, backward reading).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_p2/P2Source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-p2", "clip.dv", data, size);
  sourcefuzz::DriveVideoSource(new CBufferizedVideoP2Decoder("fuzz"), path, nullptr);
  return 0;
}
