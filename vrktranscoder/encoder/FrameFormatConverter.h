#pragma once

// Turns one raw picture into the exact picture a codec wants: another layout,
// chroma subsampling or size (with aspect-ratio framing), and for scan changes
// one field of an interlaced picture or one field of the output.

#include <cstdint>
#include <memory>
#include <vector>

class CResizer;

namespace VrkEncoder {

inline constexpr int kConvertFailed = 103;

// Field selection of a picture description.
enum FieldSelection : std::uint8_t { kFirstField = 1, kSecondField = 2, kWholeFrame = 3 };

struct PictureRect {
  double x = 0, y = 0, width = 0, height = 0;  // all 0: the whole picture
  bool operator==(const PictureRect&) const = default;
};

struct PictureDesc {
  std::uint32_t width = 0;
  std::uint32_t height = 0;  // of the whole frame, also when one field is meant
  std::uint32_t fourCC = 0;
  int chroma = 0;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  std::uint8_t aspect = 0;
  int wide = 0;
  std::uint8_t progressive = 0;
  std::uint8_t field = kWholeFrame;
  PictureRect rect;
};

struct FramingOptions {
  int topOffset = 0;
  long framing = 0;  // 0 stretch, 1 fit inside, 2 fill by cropping
  long framingOffset = -1;
  int resizer = 2;
  bool keep = false;  // clear the output to black before every conversion
};

// Bits per pixel of a layout with a chroma format; 0 when not supported.
int BitsPerPixel(std::uint32_t fourCC, int chroma);
std::size_t PictureBytes(std::uint32_t fourCC, int chroma, std::uint32_t width, std::uint32_t height);
// Display aspect ratio of a code (source side, or target side given the source width).
double SourceAspect(std::uint8_t code, std::uint32_t width);
double TargetAspect(std::uint8_t code, std::uint32_t targetWidth, std::uint32_t sourceWidth);
// Fills a picture with video black (Y 16, U and V 128).
void FillBlack(std::uint8_t* data, std::uint32_t fourCC, int chroma, std::uint32_t width, std::uint32_t height);

class CVrkFrameConverter {
 public:
  CVrkFrameConverter();
  ~CVrkFrameConverter();
  CVrkFrameConverter(const CVrkFrameConverter&) = delete;
  CVrkFrameConverter& operator=(const CVrkFrameConverter&) = delete;

  // Converts source into target. With output null the converter's own
  // buffer (kept across calls) is used and returned; a caller's buffer is
  // written in place and never cleared. Equal descriptions share the source
  // data. 0, or 103 on any failure.
  int Convert(const std::uint8_t* source, const PictureDesc& src, std::uint8_t*& output, const PictureDesc& dst,
              const FramingOptions& options);

  // The rectangles of the last plan (after clamping; all zeros: whole picture).
  const PictureRect& SourceRect() const { return m_srcRect; }
  const PictureRect& TargetRect() const { return m_dstRect; }
  // How many plans were built so far.
  int PlansBuilt() const { return m_nPlans; }

 private:
  struct Plane;
  bool BuildPlan(const PictureDesc& src, const PictureDesc& dst, const FramingOptions& options);
  int Resize(const std::uint8_t* s, std::uint32_t sFourCC, std::uint32_t sw, std::uint32_t sh, const PictureRect& sr,
             std::uint8_t* d, std::uint32_t dFourCC, std::uint32_t dw, std::uint32_t dh, const PictureRect& dr,
             bool progressive, int mode);
  std::uint8_t* Scratch(std::vector<std::uint8_t>& buf, std::size_t bytes);

  std::unique_ptr<CResizer> m_pResizer;
  std::vector<std::uint8_t> m_output;
  std::uint8_t* m_pOutput = nullptr;  // 64-byte aligned inside m_output
  std::size_t m_nOutputBytes = 0;
  PictureDesc m_outDesc;
  std::vector<std::uint8_t> m_fieldIn, m_fieldOut;
  std::vector<std::uint8_t> m_scaled422;  // the 4:2:2 step of an odd-field picture going to 4:2:0
  // Cached plan.
  bool m_bPlan = false;
  PictureDesc m_planSrc, m_planDst;
  FramingOptions m_planOptions;
  PictureRect m_srcRect, m_dstRect;
  bool m_bPassThrough = false;
  int m_nPlans = 0;
};

}  // namespace VrkEncoder
