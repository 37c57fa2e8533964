// An M-JPEG file (QuickTime, AVI or MXF) through the source as a host plays it (sample descriptions, field pairs, both decoders, decode-ahead slots, timecodes).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_mjpeg/MJPEGSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-mjpeg", sourcefuzz::NameByContainer(data, size, "clip.mov"), data, size);
  sourcefuzz::DriveVideoSource(new CBufferizedVideoMJPEGDecoder("fuzz"), path, nullptr);
  return 0;
}
