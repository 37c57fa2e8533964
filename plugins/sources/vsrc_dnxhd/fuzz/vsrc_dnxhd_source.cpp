// A DNxHD file (MXF or QuickTime) through the source as a host plays it (frame headers, compression IDs, decode-ahead slots, timecodes, backward reading).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_dnxhd/DNxHDSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-dnxhd", sourcefuzz::NameByContainer(data, size, "clip.mxf"), data, size);
  sourcefuzz::DriveVideoSource(new CBufferizedVideoDNxHDDecoder("fuzz"), path, nullptr);
  return 0;
}
