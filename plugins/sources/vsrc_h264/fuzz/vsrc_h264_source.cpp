// An H.264 file (elementary stream or a container) through the source as a host plays it (stream index, reordering, decode-ahead slots, timecodes, backward reading).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_h264/H264BufferizedDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-h264", sourcefuzz::NameByContainer(data, size, "clip.h264"), data, size);
  sourcefuzz::DriveVideoSource(new CH264BufferizedDecoder("fuzz"), path, nullptr);
  return 0;
}
