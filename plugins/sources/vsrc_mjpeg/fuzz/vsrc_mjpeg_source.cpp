// An M-JPEG file (QuickTime, AVI or MXF) through the source as a host plays it (sample descriptions, field pairs, both decoders, decode-ahead slots, timecodes).
// Input: the file, "QVNRUN", a byte and a 32-bit big-endian count standing for
// that many copies of the byte (testsupport/fuzz/run_expansion.h): the maker's
// archive clips are mostly padding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_mjpeg/MJPEGSource.h"
#include "testsupport/fuzz/run_expansion.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::string folder = qvn::testsupport::FuzzScratchFolder("vsrc-mjpeg");
  const std::string path = folder + "/" + sourcefuzz::NameByContainer(data, size, "clip.mov");
  if (!qvnfuzz::WriteExpanded(path, data, size, 16u << 20)) return 0;
  sourcefuzz::DriveVideoSource(new CBufferizedVideoMJPEGDecoder("fuzz"), path, nullptr);
  return 0;
}
