#pragma once

// The blur of one area of one 8-bit plane in place: a horizontal pass over
// lines, then a vertical pass over columns, each sample replaced by the
// mean of several centred box means of growing radius (a running sum per
// box, so the cost does not grow with the radius). The area is a rectangle
// or the row and column spans of an ellipse, whose edge a feather band can
// blend back toward the unblurred samples.

#include <cstdint>
#include <memory>
#include <vector>

class CBlurData;

struct RECT {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

namespace mmeVideoFx::Blur {

// One span: the row (row spans) or column (column spans), [start, end), and
// the feather band lengths at its left and right (row spans only).
struct EllipticBlurInfo {
  int32_t position = 0, start = 0, end = 0, leftBand = 0, rightBand = 0;
  bool operator==(const EllipticBlurInfo&) const = default;
};

struct EllipseInfo {
  int32_t cx = 0, cy = 0, a = 0, b = 0;
};

class IBlurRegionProcessor {
 public:
  virtual ~IBlurRegionProcessor() = default;
  // The plane (pitch = width) the passes work on.
  virtual void SetImageData(uint8_t* plane, unsigned width, unsigned height) = 0;
  virtual void ProcessRectangle586HORZ(int x0, int x1, int y0, int y1) = 0;
  virtual void ProcessRectangle586VERT(int x0, int x1, int y0, int y1) = 0;
  virtual void ProcessElliptic586HORZ(const EllipticBlurInfo* rows, int count) = 0;
  virtual void ProcessElliptic586VERT(const EllipticBlurInfo* columns, int count) = 0;
  virtual int GetFeather() = 0;
  virtual int GetImageWidth() = 0;
  virtual int GetImageHeight() = 0;
  virtual int GetNbSteps() = 0;
  // The band rows of box: blurred samples of the band blended toward the
  // saved ones (saved: the unblurred samples of box.top, at the pitch
  // box.right - box.left) by their distance from the ellipse.
  virtual void ApplyFeather(RECT box, const uint8_t* saved, const EllipticBlurInfo* rows, int feather,
                            EllipseInfo ellipse, const int* xDistSq, const int* yDistSq) = 0;
};

// sqrt(-2 ln(k / (2n - 2))) for k = 2n - 3, 2n - 5, ... >= 0, then 3.
std::vector<double> StepWeights(int nbSteps);

namespace Factory {
class CSumsDivisorsAllocator {
 public:
  // 272 n entries: (i + n / 2) / n below 256 n - n / 2, 255 above.
  static std::unique_ptr<uint8_t[]> Allocate(int nbSteps);
};
}  // namespace Factory

namespace Internal {
class CBlurRegionProcessor : public IBlurRegionProcessor {
 public:
  CBlurRegionProcessor(double amount, int feather, int greyOnly, double correction, const std::vector<double>& steps,
                       std::unique_ptr<uint8_t[]> divisors);
  CBlurRegionProcessor(const CBlurRegionProcessor&) = delete;
  CBlurRegionProcessor& operator=(const CBlurRegionProcessor&) = delete;

  void SetImageData(uint8_t* plane, unsigned width, unsigned height) override;
  void ProcessRectangle586HORZ(int x0, int x1, int y0, int y1) override;
  void ProcessRectangle586VERT(int x0, int x1, int y0, int y1) override;
  void ProcessElliptic586HORZ(const EllipticBlurInfo* rows, int count) override;
  void ProcessElliptic586VERT(const EllipticBlurInfo* columns, int count) override;
  int GetFeather() override { return m_nFeather; }
  int GetImageWidth() override { return static_cast<int>(m_nWidth); }
  int GetImageHeight() override { return static_cast<int>(m_nHeight); }
  int GetNbSteps() override { return static_cast<int>(m_Steps.size()); }
  void ApplyFeather(RECT box, const uint8_t* saved, const EllipticBlurInfo* rows, int feather, EllipseInfo ellipse,
                    const int* xDistSq, const int* yDistSq) override;

  // The radius of a step weight on the current plane.
  int GetBlurSize(double weight) const;

  // One line of n samples (in place, samples `stride` apart).
  void MeansWithSteps(uint8_t* line, int n, int stride, uint8_t* scratch, uint16_t* acc) const;

 private:
  uint8_t* m_pPlane = nullptr;
  unsigned m_nWidth = 0;
  unsigned m_nHeight = 0;
  unsigned m_nLongest = 0;
  int m_bGreyOnly;
  double m_dAmount;
  int m_nFeather;
  double m_dCorrection;
  std::unique_ptr<uint8_t[]> m_pDivisors;
  std::vector<double> m_Steps;
};
}  // namespace Internal

// The box means of one line (the running-sum rule) added into acc.
void DoMeanWithStepsStep(const uint8_t* line, int n, int radius, uint16_t* acc);

// The processor of a configuration: nbSteps from the limits, "GreyOnly" and
// "BlurProportionalCorrectionPct" from the registry; empty when nbSteps is
// outside 1 to 8.
std::shared_ptr<IBlurRegionProcessor> CreateBlurRegionProcessor(const CBlurData& data);

// ---- ellipse geometry (per plane) ----

struct CEllipsePlane {
  EllipseInfo ellipse;
  RECT outer;
  RECT inner;                            // feather > 0 only
  std::vector<EllipticBlurInfo> rows;    // one per outer row
  std::vector<EllipticBlurInfo> columns; // one per outer column
  std::vector<int> xDistSq, yDistSq;     // feather > 0 only
};
// The geometry of the ellipse inscribed in (x, y, w, h) on a width x height
// plane with feather f.
CEllipsePlane BuildEllipse(int x, int y, int w, int h, int width, int height, int feather);

}  // namespace mmeVideoFx::Blur
