#pragma once

#include <cstdint>
#include <vector>

#include "imaging/resizer/AlignedBuffer.h"

// Generic filter kernels.
inline constexpr int kFilterTriangle = 2;
inline constexpr int kFilterCubic = 4;

// Horizontal line kinds: 16-bit samples (sample p at base + 128 + 2p) and
// packed chroma cells (cell p at base + 512 + 8p). Tables hold these as
// offsets from the start of the temporary line.
inline constexpr int kLineSamples = 0;
inline constexpr int kLinePackedChroma = 1;

// What the vertical tap builders read of a plane (sample units: the packed
// layouts are doubled by the builders).
struct PlaneGeometry {
  int progressive = 1;
  int firstField = 1;
  uint32_t pitch = 0;
  uint32_t sourceLines = 0;
  uint32_t firstSample = 0;
  uint32_t firstLine = 0;
  uint32_t sourceSpan = 0;
  uint32_t targetLines = 0;
  // The sampling grid of the whole request when this plane is one band of it
  // (gridSpan 0: the band is the whole request): the band's output lines are
  // lines gridFirstLine... of a gridLines-line output over a gridSpan-line
  // source, whose first line lies gridSourceOffset lines above the band's
  // first line. Tap positions, edge folding included, are the whole
  // request's, so a picture cut into bands equals the picture done at once.
  uint32_t gridSpan = 0;
  uint32_t gridLines = 0;
  uint32_t gridFirstLine = 0;
  uint32_t gridSourceOffset = 0;
  // target side (bytes)
  uint32_t targetPitch = 0;
  uint32_t targetFirstLine = 0;
  uint32_t targetFirstSample = 0;
  uint32_t widthBytes = 0;
};

using EdgeList = std::vector<uint32_t>;

class CFilterGenerator {
 public:
  CFilterGenerator() = default;
  virtual ~CFilterGenerator() = default;
  // Widths in luma samples. 0, or -1 when the table cannot be made.
  virtual int BuildHorizontalTaps(AlignedBuffer& table, uint32_t base, uint32_t srcW, uint32_t dstW,
                                  int kind, int leftPad, int rightPad) = 0;
};

class CBilinearFilter : public CFilterGenerator {
 public:
  int BuildHorizontalTaps(AlignedBuffer& table, uint32_t base, uint32_t srcW, uint32_t dstW, int kind,
                          int leftPad, int rightPad) override;
};

class CBicubicFilter : public CFilterGenerator {
 public:
  CBicubicFilter(double B, double C);
  double Evaluate(double x) const;
  int BuildHorizontalTaps(AlignedBuffer& table, uint32_t base, uint32_t srcW, uint32_t dstW, int kind,
                          int leftPad, int rightPad) override;

 private:
  double p0, p2, p3, q0, q1, q2, q3;
};

class CGenericFilter : public CFilterGenerator {
 public:
  explicit CGenericFilter(int flags) : m_flags(flags) {}
  int BuildHorizontalTaps(AlignedBuffer& table, uint32_t base, uint32_t srcW, uint32_t dstW, int kind,
                          int leftPad, int rightPad) override;

 private:
  int m_flags;
};

// The shared filter construction: (dstLen + 1) rows of filterSize taps and
// positions (the last row repeats the one before). 0 or -1.
int BuildScaledFilter(std::vector<int16_t>& taps, std::vector<int16_t>& positions, int& filterSize,
                      uint32_t step, int srcLen, int dstLen, int unit, int flags, int leftPad,
                      int rightPad);


// 0, -1 (no filter) or -21 (table not grown).
int BuildGenericVerticalTaps(int flags, AlignedBuffer& table, const PlaneGeometry& g, EdgeList& top,
                             EdgeList& bottom, uint32_t fourCC);
// 0, or -20 / -21 when the table cannot be grown.
int BuildBilinearVerticalTaps(AlignedBuffer& table, const PlaneGeometry& g, EdgeList& top,
                              EdgeList& bottom, uint32_t fourCC);
int BuildBicubicVerticalTaps(AlignedBuffer& table, const PlaneGeometry& g, EdgeList& top,
                             EdgeList& bottom, uint32_t fourCC);
