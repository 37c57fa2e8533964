#pragma once

#include <cstdint>

// One side of a resize request.
struct ResizeImage {
  uint8_t* data = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t cropX = 0;
  uint32_t cropY = 0;
  uint32_t cropWidth = 0;   // 0: up to the right edge
  uint32_t cropHeight = 0;  // 0: down to the bottom edge
  int progressive = 1;      // 0: two interleaved fields resized separately
  int firstField = 1;       // vertical kernel set of a progressive picture
  uint32_t fourCC = 0;      // I420, YV12, YV16, ALPH, YUY2, UYVY
  int colorCode = 0;        // 0 BT.601 studio, 1 BT.709 studio, 2 BT.601 full
};

class CResizerPrivate;

// Scales a rectangle of one 8-bit YUV picture into a rectangle of another,
// converting the layout or colour standard on the way.
class CResizer {
 public:
  CResizer() = default;
  virtual ~CResizer();
  CResizer(const CResizer&) = delete;
  CResizer& operator=(const CResizer&) = delete;

  // mode: 1 generic 2-tap, 2 generic 4-tap, 3 bilinear, 4 bicubic. threads: 1
  // the calling thread; <= 0 the processors of the affinity mask plus threads,
  // at most 16, and the calling thread for a target of fewer than 64 lines. 0 on success, else a negative code (1: conversion after the
  // passes failed).
  int Resize(const ResizeImage* source, const ResizeImage* target, int mode, int threads);

  CResizerPrivate* Private() const { return m_pPrivate; }

 private:
  CResizerPrivate* m_pPrivate = nullptr;
};
