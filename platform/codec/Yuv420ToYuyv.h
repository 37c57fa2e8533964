#pragma once

// Internal to the codec layer: 8-bit 4:2:0 planes to packed YUYV of the same
// size, byte for byte what libswscale's bicubic conversion gives, at a
// fraction of its cost. libswscale interpolates each chroma line from four
// of the source (bicubic, the source chroma sited between its two luma
// lines) and rounds in two ways: its vector filter (every line but the last
// two) sums each tap's high 16 bits, its plain one (the last two) sums the
// whole products. Both are reproduced here; a size is only taken once a
// picture of that size has come out of both identically (see Prepare).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvn::platform::codec {

class Yuv420ToYuyv {
 public:
  // Sets the converter up for pictures of this size. False when the size is
  // one it does not cover (odd, fewer than 10 lines, wider than 16384) or
  // when libswscale turns a test picture of that size into other bytes; the
  // caller then converts through libswscale.
  bool Prepare(int width, int height);
  // The same filter, without asking libswscale: for tests.
  bool PrepareUnchecked(int width, int height);

  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Packed lines [begin, end) of the picture; planes are Y, U, V.
  void ConvertLines(const uint8_t* const planes[3], const int strides[3], uint8_t* out, ptrdiff_t outStride, int begin,
                    int end) const;
  // The same sample by sample, without vector instructions.
  void ConvertLinesPlain(const uint8_t* const planes[3], const int strides[3], uint8_t* out, ptrdiff_t outStride,
                         int begin, int end) const;

 private:
  static constexpr int kTaps = 4;
  bool BuildFilter(int width, int height);
  void Line(const uint8_t* const planes[3], const int strides[3], uint8_t* out, int line, bool vector) const;

  int m_width = 0;
  int m_height = 0;
  std::vector<int16_t> m_coefficients;  // kTaps per output line
  std::vector<int> m_first;             // first chroma line each output line reads
};

}  // namespace qvn::platform::codec
