// The constant edit-unit video and sound readers over a file in memory:
// open, then walk forward, backward and by field.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrkdatareader/mxf/IMXReaders.h"

// Feeds the same input bytes first to the video reader and then to the sound reader, each through
// a memory file of its own. A reader is moved about only if Open accepts the bytes. Results of the
// later moves are ignored, because they may fail on damaged input and the next call has to cope
// with the state left behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  {
    CIMXVideoReader video("fuzz");
    if (video.Open(new CMemoryFileReader(bytes), 1) == 0) {
      uint8_t* p = nullptr;
      uint32_t n = 0;
      // Null again after each unit, so that the next call also hands out the reader's own buffer.
      for (int i = 0; i < 8 && video.GetNextData(&p, 0, &n, nullptr) == 0; ++i) p = nullptr;
      std::vector<uint8_t> out(4096);
      p = out.data();
      video.GetPrevData(&p, static_cast<uint32_t>(out.size()), &n, nullptr);
      video.GoToFieldOffset(3, nullptr);
      video.SkipNextData();
      video.GoToDataEnd();
      video.SkipPrevData();
    }
  }
  {
    CIMXAudioReader audio("fuzz");
    if (audio.Open(new CMemoryFileReader(bytes), 1) == 0) {
      std::vector<uint8_t> out(1 << 16);
      uint32_t n = 0;
      for (int i = 0; i < 8; ++i) {
        uint8_t* p = out.data();
        if (audio.GetNextData(&p, static_cast<uint32_t>(out.size()), &n, nullptr) != 0) break;
      }
      audio.SelectDataStream(0);
      uint8_t* p = out.data();
      audio.GetNextData(&p, static_cast<uint32_t>(out.size()), &n, nullptr);
      audio.GetPrevData(&p, static_cast<uint32_t>(out.size()), &n, nullptr);
    }
  }
  return 0;
}
