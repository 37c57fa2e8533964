#pragma once

// The codec kit's MP4 and 3GP multiplexer over libavformat: MPEG-4 Visual
// pictures and AAC frames (ADTS, as the kit's AAC encoder writes them) into
// a file it writes itself (the format back-patches its headers, so the file
// must be seekable). The decoder configurations come from the first units:
// the header is written once every track has one.

#include <cstdint>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

enum Mp4Container : uint32_t { kMp4File = 0, k3gpFile = 1 };

struct Mp4MuxSettings {
  uint32_t container;  // Mp4Container
  uint32_t moovFirst;  // 1: the movie header ahead of the media data
};

struct Mp4Muxer;
// Null when the file cannot be made or the settings are refused.
Mp4Muxer* Mp4MuxerCreate(ResourceCallback resources, const char* path, const Mp4MuxSettings* settings);
// The track's index, or -1. The pixel shape sarNum:sarDen (0: square).
int32_t Mp4MuxerAddVideo(Mp4Muxer* muxer, uint32_t width, uint32_t height, int32_t rateNum, int32_t rateDen,
                         uint32_t sarNum, uint32_t sarDen);
int32_t Mp4MuxerAddAudio(Mp4Muxer* muxer, uint32_t sampleRate, uint32_t channels);
// One unit of a track: picture `index` (in display order, no reordering) or
// AAC frame `index` (1024 samples each). 0, or 1 when it is refused or the
// file cannot be written.
int32_t Mp4MuxerWrite(Mp4Muxer* muxer, int32_t track, const uint8_t* data, uint32_t size, int64_t index, bool key);
// Writes the trailer and closes the file; 0, or 1 when the file is not whole.
int32_t Mp4MuxerFinish(Mp4Muxer* muxer);
void Mp4MuxerFree(Mp4Muxer* muxer);

}  // namespace qvn::platform::codec::kit
