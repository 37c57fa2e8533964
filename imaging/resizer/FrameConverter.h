#pragma once

#include <cstdint>

// One rectangle copy between two pictures, with layout and colour standard.
struct FrameConversionRequest {
  uint8_t* source = nullptr;
  uint8_t* target = nullptr;
  uint32_t sourceWidth = 0;
  uint32_t sourceHeight = 0;
  uint32_t targetWidth = 0;
  uint32_t targetHeight = 0;
  uint32_t sourceFourCC = 0;
  uint32_t targetFourCC = 0;
  uint32_t regionX = 0;
  uint32_t regionY = 0;
  uint32_t regionWidth = 0;   // 0: up to the right edge
  uint32_t regionHeight = 0;  // 0: down to the bottom edge
  uint32_t targetX = 0;
  uint32_t targetY = 0;
  int sourceColour = 0;  // 0 BT.601 studio, 1 BT.709 studio, 2 BT.601 full
  int targetColour = 0;
  uint8_t sourceProgressive = 1;
  uint8_t targetProgressive = 1;
};

// One entry of the colour conversion table.
struct ColourConversion {
  int shift;
  int16_t matrix[3][4];  // Y, U, V rows: coefficients of Y, U, V, constant
  uint8_t limits[3];     // largest Y, U, V admitted
  const char* order[3];  // term order per row: 'Y', 'U', 'V', 'K'
};
const ColourConversion& ColourConversionFor(int sourceColour, int targetColour);

class CFrameConverterPrivate;

// Converts rectangles through routines generated per request and reused while
// the requests stay the same.
class CFrameConverter {
 public:
  CFrameConverter();
  virtual ~CFrameConverter();
  CFrameConverter(const CFrameConverter&) = delete;
  CFrameConverter& operator=(const CFrameConverter&) = delete;

  // 0 when converted, else a negative code.
  int Convert(const FrameConversionRequest* request);
  // Routines generated so far (for tests).
  uint64_t Generations() const;

 private:
  CFrameConverterPrivate* m_pPrivate;
};
