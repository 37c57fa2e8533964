#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "imaging/frame/YUVFrame.h"

// Field code: 1 first field (lines 0, 2, ...), 2 second field, 3 every line.
// A field word holds the source code in its low 4 bits and the target code in
// the next 4 (0: the same as the source).
struct FieldWord {
  int s;
  int t;
};
inline FieldWord SplitFieldWord(int word) {
  const int s = word & 0xF;
  const int t = (word >> 4) & 0xF;
  return {s, t != 0 ? t : s};
}
inline bool IsOneField(int code) { return code == 1 || code == 2; }

// Height of the target that PrepareTargetAndConvert gives a conversion of src
// with this word: doubled for a picture into one field of a frame, halved for
// one field into a picture, the source height otherwise. One field into a
// field-separated target (or a field-separated packed source doubled into
// 'YUY2') keeps the source height, so that those routines have the room they
// write into; so does 'YV12', which takes the whole source buffer.
uint16_t TargetHeight(const CYUVFrame& src, uint32_t dstFourCC, int word);

// Empty when the frame can be processed: a buffer that holds what the size
// fields say, sizes that match the geometry, even widths where chroma or
// packing pairs samples, and whole fields in the field-separated layouts.
// Otherwise the reason, for the log.
std::string FrameProblem(const CYUVFrame* frame);

// Frees and reallocates dst unless it already has this geometry and layout
// and sizes that match them.
// False when the allocation fails.
bool EnsureFrame(CYUVFrame* dst, uint16_t width, uint16_t height, int32_t chromaFormat, uint32_t fourCC);

// The checks every overlay starts with: no frame missing, dst a copy of src
// (unless they are one frame), and the overlay placed at (x, y) clipped to dst
// into w x h. A refusal is passed to refuse(k, text), k = 0 missing frame,
// 1 width, 2 height; a failed copy refuses silently.
template <class Refuse>
bool StartOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x, int y, int& w, int& h,
                  Refuse&& refuse) {
  if (src == nullptr || dst == nullptr || overlay == nullptr) {
    refuse(0, "input CYUVFrames cannot be NULL");
    return false;
  }
  if (src != dst && dst->CopyFrom(src) != 0) return false;
  w = std::min<int>(overlay->width, dst->width - x);
  if (w < 0) {
    refuse(1, "Cannot apply yuv overlay: out of bounds (width)");
    return false;
  }
  h = std::min<int>(overlay->height, dst->height - y);
  if (h < 0) {
    refuse(2, "Cannot apply yuv overlay: out of bounds (height)");
    return false;
  }
  return true;
}
