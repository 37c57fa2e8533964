// An MPEG-1/2 file (elementary, program or transport stream, or MXF) through the source as a host plays it (stream kind, GOP index, long-GOP reordering, timecodes, backward reading).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_mpeg/BufferizedVideoMpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-mpeg", sourcefuzz::NameByContainer(data, size, "clip.mpg"), data, size);
  sourcefuzz::DriveVideoSource(new CBufferizedVideoMpegDecoder("fuzz"), path, nullptr);
  return 0;
}
