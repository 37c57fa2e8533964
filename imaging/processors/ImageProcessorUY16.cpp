/*
 * Unpacks packed 4:2:2 with two-byte samples into 8-bit Y, U and V planes, either the whole frame
 * or one field as a dense half-height picture; another target code is only logged.
 */
#include "imaging/processors/ImageProcessorUY16.h"

#include <string>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/FrameGeometry.h"
#include "imaging/processors/ImagingLog.h"

void CImageProcessorUY16::ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int, int fieldWord) {
  if (dstFourCC != fourcc::YYUV) {
    ImagingLog(LogLevel::Error, "ImageProcessorUY16", "CImageProcessorUY16::ConvertToYUV", 0,
               "No conversion toward fourcc = " + std::to_string(dstFourCC) + "implemented yet");
    return;
  }
  const FieldWord w = SplitFieldWord(fieldWord);
  // Only t 3 is served; with other field words dst stays untouched.
  if (w.t != 3 || w.s < 1 || w.s > 3) return;
  const int width = src->width, cw = width / 2;
  const size_t inLine = static_cast<size_t>(width) * 4;
  // The frame's sizes count two-byte samples.
  const size_t div = w.s == 3 ? 2 : 4;
  uint8_t* Y = dst;
  // At 720 x 480 lumaSize is 691200, so U starts at 345600 for the whole frame and at 172800 for
  // one field.
  uint8_t* U = dst + src->lumaSize / div;
  uint8_t* V = U + src->chromaSize / div;
  const int lines = w.s == 3 ? src->height : src->height / 2;
  const int first = w.s == 2 ? 1 : 0, step = w.s == 3 ? 1 : 2;
  for (int i = 0; i < lines; ++i) {
    const uint8_t* in = src->buffer + static_cast<size_t>(first + i * step) * inLine;
    uint8_t* y = Y + static_cast<size_t>(i) * width;
    uint8_t* u = U + static_cast<size_t>(i) * cw;
    uint8_t* v = V + static_cast<size_t>(i) * cw;
    for (int g = 0; g < cw; ++g) {
      const uint8_t* s = in + 8 * g;
      u[g] = s[0];
      y[2 * g] = s[2];
      v[g] = s[4];
      y[2 * g + 1] = s[6];
    }
  }
}
