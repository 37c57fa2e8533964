#pragma once

// What the handler fuzz targets do with a source once it is open: describe,
// seek, then the video and sound of a few frames, reading the last byte of
// each so that a size past its buffer shows.

#include <cstddef>
#include <cstdint>

#include "formathandlers/handlers/FormatHandler.h"

namespace fuzzwalk {

inline void DescribeAndRead(CFormatHandler& h, int frames) {
  VrkMXFInfoEx info;
  int fields = 0;
  if (h.InitVrkDataEx(&info, &fields, 0, 0, nullptr) != 0) return;
  int in = 0, out = 0, vs = 0;
  h.GetInOut(&in, &out, &vs);
  h.GoToSrcFieldOffset(3, nullptr);
  h.GoToSrcFieldOffset(0, nullptr);
  for (int frame = 0; frame < frames; ++frame) {
    int count = 0, n = 0;
    BlockVideoInfo* vi = nullptr;
    BlockAudioInfo* ai = nullptr;
    uint8_t *video = nullptr, *audio = nullptr;
    AncillarySampleList anc;
    if (h.GetNextVideoData(&count, &vi, &video, &anc, frame % 2 == 0) != 0) break;
    if (video != nullptr && vi != nullptr && vi->nSize > 0) {
      volatile uint8_t sink = video[vi->nSize - 1];
      (void)sink;
    }
    if (h.GetNextAudioData(&n, &ai, &audio) != 0) break;
    if (n > 0 && audio != nullptr && ai != nullptr && ai->nSize > 0) {
      volatile uint8_t sink = audio[static_cast<size_t>(n) * ai->nSize - 1];
      (void)sink;
    }
  }
}

}  // namespace fuzzwalk
