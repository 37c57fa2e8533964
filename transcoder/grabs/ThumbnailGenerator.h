#pragma once

// One decoded picture into a JPEG of a requested size: converted to packed
// 4:2:2, scaled, encoded at quality 75 into a file or a caller's buffer.

#include <cstdint>
#include <string>

#include "imaging/frame/YUVFrame.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/resizer/Resizer.h"

class CThumbnailGenerator {
 public:
  CThumbnailGenerator() = default;
  virtual ~CThumbnailGenerator() = default;
  CThumbnailGenerator(const CThumbnailGenerator&) = delete;
  CThumbnailGenerator& operator=(const CThumbnailGenerator&) = delete;

  // The source converted and scaled to width x height; colorCode is the
  // frame information's colour code (1 BT.709, 5 BT.601, 8 full range). The
  // picture belongs to the generator and holds packed 4:2:2 bytes whatever
  // its label; null when the resizer fails.
  CYUVFrame* ResizeSrcFrame(const CYUVFrame* source, uint32_t width, uint32_t height, int colorCode);
  // size: capacity in, bytes written out.
  bool SaveThumbnailImageToBuffer(const CYUVFrame* picture, uint8_t* buffer, uint32_t& size);
  bool SaveThumbnailImage(const CYUVFrame* picture, const std::string& path);

  // The resizer's colour value for a colour code and a picture width.
  static int ResizerColorValue(int colorCode, uint32_t width);
  // The resizer takes even rectangles only: a picture of odd size (a 243-line
  // field) is read without its last line or column.
  static void EvenCrop(ResizeImage& image);
  // Whether the source is scaled straight from its own bytes: 'YUY2' rows
  // the work picture would hold unchanged.
  static bool ScalesInPlace(const CYUVFrame* source, uint32_t width, uint32_t height, int colorCode);

 protected:
  CResizer m_resizer;
  CYUVFrame m_work;
  CYUVFrame m_output;
  CImageProcessor m_processor;
};
