// An XDCAM HD MXF file's bytes through the source as a host plays it (long-GOP
// reordering, decode-ahead slots, timecodes, backward reading).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_xdcamhd/XDCamHDSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-xdcamhd", "clip.mxf", data, size);
  sourcefuzz::DriveVideoSource(new CHDXDCamBufferizedDecoder("fuzz"), path, "");
  return 0;
}
