// A key-mix file's bytes through the key-mix source as a host plays it (the
// layer keyed over the checkerboard, served for every timecode).
#include <cstddef>
#include <cstdint>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_keyblend/KeyblendSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-keyblend", "layer.km", data, size);
  sourcefuzz::DriveVideoSource(new Cvsrc_keyblendSource("fuzz"), path, "");
  return 0;
}
