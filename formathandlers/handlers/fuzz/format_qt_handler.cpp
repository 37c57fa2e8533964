// The QuickTime handler over arbitrary bytes written to a movie file: open
// (tracks, reference and fragment checks), describe, seek, then video with
// caption packets and the sound blocks of a few frames. Waits for growing
// sources run on a clock that the sleeps advance, so they end at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formathandlers/handlers/fuzz/HandlerWalk.h"
#include "formathandlers/handlers/quicktime/FormatQTHandler.h"
#include "testsupport/fuzz_scratch.h"

using qvn::media::MediaFile;

namespace {

std::chrono::steady_clock::time_point g_now;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz-qt") + "/in.mov";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  CFormatQTHandler h(MediaFile::kQtDv, 3);
  h.SetWaitHooks([](int ms) { g_now += std::chrono::milliseconds(ms); }, [] { return g_now; });
  h.SetCheckWriteAccess(false);
  if (h.OpenSrc(path.c_str()) != 0) return 0;
  fuzzwalk::DescribeAndRead(h, 12);
  return 0;
}
