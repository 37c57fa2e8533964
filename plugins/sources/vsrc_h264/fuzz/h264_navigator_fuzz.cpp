// Outside stream bytes through the navigator: open, forward, backward and
// positioned decoding.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "plugins/sources/vsrc_h264/VideoH264Navigator.h"
#include "testsupport/fuzz_scratch.h"

// Rewrites one scratch file for each input, because the navigator opens a path and not a buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qvn::testsupport::FuzzScratchFolder("vsrc-h264-nav") + "/es.h264";
  {
    // The inner block closes the stream, so the bytes are in the file before Open reads it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CVideoH264Navigator nav("");
  if (nav.Open(path.c_str(), 0) != 1) return 0;
  for (int i = 0; i < 6 && nav.GetNextFrame(nullptr, nullptr) == 0; ++i) {
  }
  CTimeCode last;
  // From this end position the two backward reads ask for the last picture and the one before it.
  nav.GotoLastTc(&last);
  nav.GetPrevFrame(nullptr, nullptr);
  nav.GetPrevFrame(nullptr, nullptr);
  CTimeCode reached;
  nav.Goto(CTimeCode(3, nav.m_videoSystem), &reached);
  nav.GetNextFrame(nullptr, nullptr);
  nav.GetFrameAt(last, nullptr);
  return 0;
}
