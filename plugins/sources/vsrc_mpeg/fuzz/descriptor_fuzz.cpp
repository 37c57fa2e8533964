// Outside XML descriptor files through the MPEG navigator's open: the stream
// they name is looked for beside them or refused, never opened elsewhere.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "plugins/sources/vsrc_mpeg/VideoMpegNavigator.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qvn::testsupport::FuzzScratchFolder("vsrc-mpeg-xml") + "/clip.xml";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CVideoTarget target(new CM2VFrameInfo());
  CVideoMpegNavigator nav;
  nav.SetVideoTarget(&target);
  nav.Open(path, -1, 0);
  return 0;
}
