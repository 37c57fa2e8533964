#pragma once

// The DV encoder of the codec kit: one 'YUY2' picture in, one DIF frame out
// (DV 25, DVCPRO 25, DVCPRO 50, DVCPRO HD 1080 and 720 lines).

#include <cstdint>

namespace qvn::platform::codec::kit {

// Largest DIF frame (DVCPRO HD 1080i at 30 frames/s); the caller's buffer.
inline constexpr uint32_t kDvMaxFrameBytes = 589824;

// Kinds of DV stream.
enum DvKind : int32_t { kDv25 = 0, kDvcpro25 = 1, kDvcpro50 = 2, kDvcproHd = 3 };

// Frame flags handed on every frame.
inline constexpr uint32_t kDvFlagWide = 0x4;          // 16:9 pictures
inline constexpr uint32_t kDvFlag50Hz = 0x40;         // DVCPRO HD of a 50 Hz system
inline constexpr uint32_t kDvFlagSecondOfPair = 0x800; // 720-line: the second frame of a pair

struct DvEncoder;

// A new encoder for pictures of that size and rate (frames per second as
// rateNum/rateDen; 720-line HD counts its frames, 1080-line HD and SD their
// frame pairs of fields); null when no DV profile has that geometry. A frame
// is split over `threads` slice threads; 0: one for each processor the
// calling thread may run on. The frame's bytes do not depend on the count.
DvEncoder* DvEncoderCreate(int32_t kind, uint32_t width, uint32_t height, int32_t rateNum, int32_t rateDen,
                           int32_t threads = 0);
// The slice threads a frame is split over (1: the caller's thread alone).
int32_t DvEncoderThreads(const DvEncoder* encoder);
void DvEncoderFree(DvEncoder* encoder);
// Encodes one 'YUY2' picture (pitch bytes per line) into out; the frame's
// byte count, or 0 on failure (a size not the encoder's, too small a buffer).
uint32_t DvEncoderEncode(DvEncoder* encoder, const uint8_t* picture, uint32_t pitch, uint8_t* out, uint32_t outSize,
                         uint32_t width, uint32_t height, uint32_t flags, uint32_t fourCC);

}  // namespace qvn::platform::codec::kit
