// A ProRes file (QuickTime or MXF) through the source as a host plays it (frame and picture headers, field pictures, decode-ahead slots, timecodes).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_prores/ProResSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-prores", sourcefuzz::NameByContainer(data, size, "clip.mov"), data, size);
  sourcefuzz::DriveVideoSource(new CBufferizedVideoProResDecoder("fuzz"), path, nullptr);
  return 0;
}
