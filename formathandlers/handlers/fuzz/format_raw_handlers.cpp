// The raw IMX and DIF handlers over arbitrary bytes held in memory: open,
// describe, seek, then every frame's video and sound.

#include <cstddef>
#include <cstdint>

#include "formathandlers/handlers/raw/RawHandlers.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace {

void ReadAll(CFormatHandler& h) {
  VrkMXFInfoEx info;
  if (h.InitVrkDataEx(&info, nullptr, 0, 0, nullptr) != 0) return;
  h.GoToSrcFieldOffset(3, nullptr);
  h.GoToSrcFieldOffset(0, nullptr);
  for (int frame = 0; frame < 12; ++frame) {
    int count = 0, n = 0;
    BlockVideoInfo* vi = nullptr;
    BlockAudioInfo* ai = nullptr;
    uint8_t *video = nullptr, *audio = nullptr;
    if (h.GetNextVideoData(&count, &vi, &video, nullptr, true) != 0) break;
    if (video != nullptr && vi->nSize > 0) {
      volatile uint8_t sink = video[vi->nSize - 1];
      (void)sink;
    }
    if (h.GetNextAudioData(&n, &ai, &audio) != 0) break;
    if (n > 0 && audio != nullptr) {
      volatile uint8_t sink = audio[static_cast<size_t>(n) * ai->nSize - 1];
      (void)sink;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    CFormatRawIMXHandler imx;
    if (imx.OpenSrc(new CMemoryFileReader(data, size, "fuzz.imx")) == 0) ReadAll(imx);
  }
  {
    CFormatDIFHandler dif(16);
    if (dif.OpenSrc(new CMemoryFileReader(data, size, "fuzz.dif")) == 0) ReadAll(dif);
  }
  return 0;
}
