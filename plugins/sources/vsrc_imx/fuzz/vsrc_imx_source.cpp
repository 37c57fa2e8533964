// A D-10 (IMX) file through the source as a host plays it (unwrapping, the VBI lines, decode-ahead slots, timecodes, backward reading).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_imx/ImxSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-imx", sourcefuzz::NameByContainer(data, size, "clip.mxf"), data, size);
  sourcefuzz::DriveVideoSource(new CBufferizedVideoImxDecoder("fuzz"), path, nullptr);
  return 0;
}
