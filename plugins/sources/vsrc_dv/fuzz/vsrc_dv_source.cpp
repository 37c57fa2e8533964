// A DV-family file (raw DIF, MOV, MXF or AVI) through the source as a host plays it (DIF frames, field order, decode-ahead slots, timecodes, backward reading).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_dv/DvSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-dv", sourcefuzz::NameByContainer(data, size, "clip.dv"), data, size);
  sourcefuzz::DriveVideoSource(new CBufferizedVideoDvDecoder("fuzz"), path, nullptr);
  return 0;
}
