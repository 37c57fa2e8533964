#pragma once

// ProRes 4:2:2 frames decoded by our own engine into 8-bit 'UYVY' / 'YUY2'
// rows, each picture's slices spread over a SliceRunner. The samples are
// libavcodec's `prores` decoder's, packed as min(255, (v + 2) >> 2).
// 4:4:4 and alpha frames, and half-size decoding, are left to libavcodec.

#include <cstddef>
#include <cstdint>

#include "platform/codec/intra/ProResCoder.h"

namespace qvn::codecs::prores {

// What the frame header (the bytes after the size word and "icpf") says.
struct FrameHeader {
  int headerSize = 0;
  int width = 0;
  int height = 0;
  int frameType = 0;  // 0 progressive, 1 top field first, 2 (and 3) bottom field first
  bool chroma444 = false;
  int alpha = 0;
  uint8_t lumaMatrix[64] = {};
  uint8_t chromaMatrix[64] = {};
};

enum : int {
  kDecoded = 0,
  kInvalidFrame = -1,       // not a ProRes frame
  kSmallDestination = -2,   // the destination cannot hold the picture
  kDamaged = -3,            // a header, slice table or slice does not decode
  kNotTaken = 1,            // a frame or mode the engine leaves to libavcodec
};

// Reads the header `bytes` bytes at `header` hold. False when it is damaged.
bool ReadFrameHeader(const uint8_t* header, size_t bytes, FrameHeader& out);

// Decodes a standard frame (size word, "icpf", header, pictures; bytes past
// the size word ignored) as platform::codec::ProResDecodeFrame does: kFull and
// kFirstField; kNotTaken for what it leaves to libavcodec. The form
// platform::codec::SetProResEngine takes.
int DecodeFrame(const uint8_t* frame, size_t size, const platform::codec::PictureRows& out,
                platform::codec::ProResScale scale, platform::codec::SliceRunner& runner);

}  // namespace qvn::codecs::prores
