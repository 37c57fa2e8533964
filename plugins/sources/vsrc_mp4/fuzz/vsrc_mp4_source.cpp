// An MPEG-4 visual proxy's bytes through the source as a host plays it
// (reader, decode-ahead slots, CIF scaling, timecodes).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_mp4/VideoBufferizedMP4Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-mp4", "proxy.mp4", data, size);
  sourcefuzz::DriveVideoSource(new CVideoBufferizedMP4Decoder("fuzz"), path, "--filetype=19");
  return 0;
}
