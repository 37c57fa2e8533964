// The AVI handler over arbitrary bytes written to a file: open, describe,
// seek, then every frame's video and the audio chunks of its streams.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formathandlers/handlers/avi_p2/FormatAVIHandler.h"
#include "testsupport/fuzz_scratch.h"

using qvn::media::MediaFile;
using qvn::media::VideoDataType;

// Inputs that fail to open or describe simply end the run; what counts is that no step crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above 1 MiB are skipped, which bounds the file written per run.
  if (size > (1u << 20)) return 0;
  static const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz-avi") + "/in.avi";
  // Opening with "wb" empties the file, so no tail of a longer earlier input remains.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  CFormatAVIHandler h(VideoDataType::kUnknown, MediaFile::kAviDv);
  if (h.OpenSrc(path.c_str()) == 0) {
    VrkMXFInfoEx info;
    int fields = 0;
    if (h.InitVrkDataEx(&info, &fields, 0, 0, nullptr) == 0) {
      // Moves away and back, so the reads below start at the beginning after a real seek.
      h.GoToSrcFieldOffset(3, nullptr);
      h.GoToSrcFieldOffset(0, nullptr);
      for (int frame = 0; frame < 16; ++frame) {
        int count = 0, n = 0;
        BlockVideoInfo* vi = nullptr;
        BlockAudioInfo* ai = nullptr;
        uint8_t *video = nullptr, *audio = nullptr;
        if (h.GetNextVideoData(&count, &vi, &video, nullptr, true) != 0) break;
        if (video != nullptr && vi->nSize > 0) {
          // The volatile variable keeps the compiler from dropping the read, so a size beyond the
          // buffer can show under a sanitizer.
          volatile uint8_t sink = video[vi->nSize - 1];
          (void)sink;
        }
        if (h.GetNextAudioData(&n, &ai, &audio) != 0) break;
        if (n > 0 && audio != nullptr && ai->nSize > 0) {
          // The n blocks lie back to back: 2 blocks of 4 bytes end at index 7. The cast makes the
          // product a size_t.
          volatile uint8_t sink = audio[static_cast<size_t>(n) * ai->nSize - 1];
          (void)sink;
        }
      }
    }
  }
  return 0;
}
