/*
 * Blurs areas of an 8-bit plane in place and computes the spans that describe an ellipse.
 * SetImageData must come before the passes, because their radii depend on the plane's width. The
 * passes share MeansWithSteps, which adds up several box means per line and averages them through
 * a lookup table. BuildEllipse supplies row spans for the horizontal pass, column spans for the
 * vertical one and distance tables for ApplyFeather, which runs last and needs samples saved
 * before the blur.
 */
#include "plugins/effects/Blur/BlurRegionProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/effects/Blur/BlurData.h"

namespace mmeVideoFx::Blur {

// Gives n weights: one for each of the n - 1 odd values of k, then 3. As k stays odd, log(0) is
// not reached. For n = 2, d is 2 and k = 1 gives about 1.177; for n = 1 the loop is skipped and 3
// stands alone.
std::vector<double> StepWeights(int n) {
  std::vector<double> steps;
  const double d = 2.0 * n - 2.0;
  for (int k = 2 * n - 3; k >= 0; k -= 2) steps.push_back(std::sqrt(-2.0 * std::log(k / d)));
  steps.push_back(3.0);
  return steps;
}

std::unique_ptr<uint8_t[]> Factory::CSumsDivisorsAllocator::Allocate(int n) {
  const int size = 272 * n;
  auto table = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
  // Rounds the average of n summed means: for n = 2, a sum of 301 gives 302 / 2 = 151. The largest
  // sum, 255 * n, stays inside the table.
  for (int i = 0; i < size; ++i) table[i] = i < 256 * n - n / 2 ? static_cast<uint8_t>((i + n / 2) / n) : 255;
  return table;
}

void DoMeanWithStepsStep(const uint8_t* line, int n, int r, uint16_t* acc) {
  unsigned sum = 0, count = 0;
  int oldest = 0;
  const unsigned window = 2u * static_cast<unsigned>(r) + 1u;
  for (int j = 0; j < n + r; ++j) {
    if (j < n) {
      sum += line[j];
      ++count;
    }
    if (count > window) {
      sum -= line[oldest++];
      --count;
    }
    // j runs r samples ahead of the output. With r = 1 and samples 10, 20, 30, the first output
    // has two samples so far, (30 + 1) / 2 = 15, and the second has three, (60 + 1) / 3 = 20.
    if (j >= r) acc[j - r] = static_cast<uint16_t>(acc[j - r] + (sum + count / 2) / count);
  }
}

namespace Internal {

// An amount that is negative or not finite counts as 0. Each radius is then 0 and, unless greyOnly
// is set, the samples keep their values.
CBlurRegionProcessor::CBlurRegionProcessor(double amount, int feather, int greyOnly, double correction,
                                           const std::vector<double>& steps, std::unique_ptr<uint8_t[]> divisors)
    : m_bGreyOnly(greyOnly),
      m_dAmount(std::isfinite(amount) && amount > 0 ? amount : 0.0),
      m_nFeather(feather),
      m_dCorrection(correction),
      m_pDivisors(std::move(divisors)),
      m_Steps(steps) {}

void CBlurRegionProcessor::SetImageData(uint8_t* plane, unsigned width, unsigned height) {
  m_pPlane = plane;
  m_nWidth = width;
  m_nHeight = height;
  // Spans run along either axis, so the longer side bounds both the scratch lines and the radius.
  m_nLongest = std::max(width, height);
}

int CBlurRegionProcessor::GetBlurSize(double weight) const {
  // Also keeps 1.0 / b from dividing by zero.
  if (m_nWidth == 0) return 0;
  const double b = m_nWidth / 1920.0;
  // s cannot exceed 1, and is 1 at a width of 1920. With a correction of 0.4 and a width of 960, b
  // is 0.5 and s is 0.5 * exp(0.2), about 0.61; amount 12 at weight 3 then has radius 66 where the
  // full width has 108.
  const double s = b * std::min(1.0 / b, std::exp(m_dCorrection * (1.0 - b)));
  const double radius = m_dAmount * 3.0 * weight * s + 0.5;
  // Written as a negation so that NaN gives 0 too.
  if (!(radius > 0)) return 0;
  // Any radius beyond a line counts as the longest line.
  return radius >= m_nLongest ? static_cast<int>(m_nLongest) : static_cast<int>(radius);
}

void CBlurRegionProcessor::MeansWithSteps(uint8_t* line, int n, int stride, uint8_t* scratch, uint16_t* acc) const {
  if (n <= 0) return;
  if (m_bGreyOnly != 0) {
    // The mean of a line of 128s is 128, so the processed area turns into flat 128.
    std::memset(scratch, 128, static_cast<size_t>(n));
  } else {
    // Results go back into the same line, so the steps read from a copy. Each step averages the
    // original samples, not the result of the step before.
    for (int i = 0; i < n; ++i) scratch[i] = line[static_cast<ptrdiff_t>(i) * stride];
  }
  std::memset(acc, 0, sizeof(uint16_t) * static_cast<size_t>(n));
  // With 8 steps the sums in acc reach at most 8 * 255 = 2040, well within 16 bits.
  for (double w : m_Steps) DoMeanWithStepsStep(scratch, n, std::min(GetBlurSize(w), n), acc);
  for (int i = 0; i < n; ++i) line[static_cast<ptrdiff_t>(i) * stride] = m_pDivisors[acc[i]];
}

namespace {
// The scratch lines of one pass call.
struct CScratch {
  explicit CScratch(size_t n) : line(n + 32), acc(2 * n + 64) {}
  std::vector<uint8_t> line;
  std::vector<uint16_t> acc;
};
}  // namespace

// Nothing is clipped to the plane here, so the caller has to pass a rectangle that lies inside it.
void CBlurRegionProcessor::ProcessRectangle586HORZ(int x0, int x1, int y0, int y1) {
  if (m_pPlane == nullptr || x1 <= x0 || y1 <= y0) return;
  CScratch s(static_cast<size_t>(x1 - x0));
  for (int y = y0; y < y1; ++y)
    MeansWithSteps(m_pPlane + static_cast<size_t>(y) * m_nWidth + x0, x1 - x0, 1, s.line.data(), s.acc.data());
}

void CBlurRegionProcessor::ProcessRectangle586VERT(int x0, int x1, int y0, int y1) {
  if (m_pPlane == nullptr || x1 <= x0 || y1 <= y0) return;
  CScratch s(static_cast<size_t>(y1 - y0));
  // Neighbours in a column lie one plane width apart, hence the stride.
  for (int x = x0; x < x1; ++x)
    MeansWithSteps(m_pPlane + static_cast<size_t>(y0) * m_nWidth + x, y1 - y0, static_cast<int>(m_nWidth),
                   s.line.data(), s.acc.data());
}

void CBlurRegionProcessor::ProcessElliptic586HORZ(const EllipticBlurInfo* rows, int count) {
  if (m_pPlane == nullptr || rows == nullptr || count <= 0) return;
  // Sized for the longest line, so one scratch serves spans of differing length.
  CScratch s(m_nLongest);
  for (int i = 0; i < count; ++i) {
    const EllipticBlurInfo& r = rows[i];
    if (r.end > r.start)
      MeansWithSteps(m_pPlane + static_cast<size_t>(r.position) * m_nWidth + r.start, r.end - r.start, 1,
                     s.line.data(), s.acc.data());
  }
}

void CBlurRegionProcessor::ProcessElliptic586VERT(const EllipticBlurInfo* columns, int count) {
  if (m_pPlane == nullptr || columns == nullptr || count <= 0) return;
  CScratch s(m_nLongest);
  for (int i = 0; i < count; ++i) {
    const EllipticBlurInfo& c = columns[i];
    // Columns the ellipse never covers have start and end 0 and are skipped.
    if (c.end > c.start)
      MeansWithSteps(m_pPlane + static_cast<size_t>(c.start) * m_nWidth + c.position, c.end - c.start,
                     static_cast<int>(m_nWidth), s.line.data(), s.acc.data());
  }
}

void CBlurRegionProcessor::ApplyFeather(RECT box, const uint8_t* saved, const EllipticBlurInfo* rows, int feather,
                                        EllipseInfo el, const int* xDistSq, const int* yDistSq) {
  if (m_pPlane == nullptr || saved == nullptr || rows == nullptr) return;
  // The longer half axis is the measure because the distance tables stretch the shorter axis onto
  // the longer.
  const int c = std::max(el.a, el.b);
  const int64_t e = static_cast<int64_t>(c) * c;
  const int64_t L = static_cast<int64_t>(c + feather) * (c + feather);
  const int pitch = box.right - box.left;
  for (int y = box.top; y < box.bottom; ++y) {
    const EllipticBlurInfo& span = rows[y - box.top];
    uint8_t* line = m_pPlane + static_cast<size_t>(y) * m_nWidth;
    // Shifted back by box.left, so line and source take the same x.
    const uint8_t* source = saved + static_cast<size_t>(y - box.top) * pitch - box.left;
    const int dy = yDistSq[std::abs(y - el.cy)];
    auto blend = [&](int x) {
      const int64_t m = xDistSq[std::abs(el.cx - x)] + dy;
      // Up to e the blur stays, and from L on the saved sample returns. With feather 0, e equals
      // L, so one of the two returns is taken and the division below never sees a zero divisor.
      if (m <= e) return;
      if (m >= L) {
        line[x] = source[x];
        return;
      }
      // The saved sample's share in 256ths. With c = 10 and feather 10, e is 100 and L is 400; m =
      // 250 gives 150 * 256 / 300 = 128, an even mix.
      const int64_t o = (m - e) * 256 / (L - e);
      line[x] = static_cast<uint8_t>(((256 - o) * line[x] + o * source[x]) >> 8);
    };
    for (int x = span.start; x < span.start + span.leftBand; ++x) blend(x);
    for (int x = span.end - span.rightBand; x < span.end; ++x) blend(x);
  }
}

}  // namespace Internal

std::shared_ptr<IBlurRegionProcessor> CreateBlurRegionProcessor(const CBlurData& data) {
  CDefaultParametersProvider limits;
  const int n = limits.GetDefaultNbSteps();
  // The caller has to check for the empty pointer before using the processor.
  if (n < 1 || n > 8) return {};
  const int greyOnly = blurreg::ReadInt("GreyOnly", 0);
  const double correction = blurreg::ReadInt("BlurProportionalCorrectionPct", 40) / 100.0;
  return std::make_shared<Internal::CBlurRegionProcessor>(data.amount, data.feather, greyOnly, correction,
                                                          StepWeights(n), Factory::CSumsDivisorsAllocator::Allocate(n));
}

// ---- ellipse geometry ---------------------------------------------------------

namespace {

// An ellipse off the plane gives an empty box: on a width of 100, cx = 150 with a = 20 and f = 0
// puts both left and right at 100.
RECT BoxOf(const EllipseInfo& el, int f, int width, int height) {
  RECT r;
  r.left = std::min(el.a + f < el.cx ? el.cx - el.a - f : 0, width);
  r.top = std::min(el.b + f < el.cy ? el.cy - el.b - f : 0, height);
  r.right = std::max(std::min(el.cx + el.a + f, width), 0);
  r.bottom = std::max(std::min(el.cy + el.b + f, height), 0);
  return r;
}

bool NonEmpty(const RECT& r) { return r.left < r.right && r.top < r.bottom; }

std::vector<EllipticBlurInfo> RowSpans(const RECT& box, const EllipseInfo& el, int A, int B) {
  std::vector<EllipticBlurInfo> rows;
  for (int i = box.top; i < box.bottom; ++i) {
    const int64_t dy = i - el.cy;
    const int64_t q = static_cast<int64_t>(B) * B - dy * dy;
    // The q <= 0 case also covers B = 0, so the division is not reached with a zero divisor. For A
    // = 20, B = 10 and dy = 6, q is 64 and m is 2 * 8 = 16.
    const int m = q <= 0 ? 0 : static_cast<int>(static_cast<double>(A) / B * std::sqrt(static_cast<double>(q)) + 0.5);
    EllipticBlurInfo s;
    s.position = i;
    s.start = std::max(box.left, el.cx - m);
    // Where the ellipse is cut by the plane's edge, end can fall below start; the passes skip such
    // spans.
    s.end = std::min(el.cx + m + 1, box.right - 1);
    rows.push_back(s);
  }
  return rows;
}

}  // namespace

CEllipsePlane BuildEllipse(int x, int y, int w, int h, int width, int height, int f) {
  CEllipsePlane p;
  f = std::max(f, 0);
  EllipseInfo& el = p.ellipse;
  // Odd sizes round down: w = 101 gives a = 50.
  el.a = w / 2;
  el.b = h / 2;
  el.cx = x + el.a;
  el.cy = y + el.b;
  p.outer = BoxOf(el, f, width, height);
  // The early return leaves rows and columns empty; past it there is at least one row, which
  // rows.front() below relies on.
  if (!NonEmpty(p.outer)) return p;
  p.rows = RowSpans(p.outer, el, el.a + f, el.b + f);

  if (f > 0) {
    p.inner = BoxOf(el, 0, width, height);
    std::vector<EllipticBlurInfo> inner;
    if (NonEmpty(p.inner)) inner = RowSpans(p.inner, el, el.a, el.b);
    for (EllipticBlurInfo& s : p.rows) {
      const int length = std::max(s.end - s.start, 0);
      const bool inInner = !inner.empty() && s.position >= p.inner.top && s.position < p.inner.bottom;
      if (!inInner) {
        // A row above or below the inner box is feather over its whole length, split at the centre
        // column.
        s.leftBand = std::clamp(el.cx - s.start, 0, length);
        s.rightBand = length - s.leftBand;
        continue;
      }
      const EllipticBlurInfo& in = inner[static_cast<size_t>(s.position - p.inner.top)];
      const int left = in.start - s.start;
      s.leftBand = left > 0 ? std::min(left, length) : 0;
      const int right = s.end - in.end;
      // Limited to what the left band leaves, so no sample is blended twice.
      s.rightBand = right > 0 ? std::min(right, length - s.leftBand) : 0;
    }
    // The squared distances, the shorter axis stretched onto the longer.
    const int A = el.a + f, B = el.b + f;
    p.xDistSq.resize(static_cast<size_t>(A) + 16);
    p.yDistSq.resize(static_cast<size_t>(B) + 16);
    // With A = 20 and B = 10, a y distance of 10 becomes 10 * (4 * 10) = 400, equal to 20 squared
    // on the x axis.
    auto stretched = [](int i, double ratio) { return static_cast<int>(i * (ratio * ratio * i) + 0.5); };
    for (int i = 0; i < A + 16; ++i)
      p.xDistSq[static_cast<size_t>(i)] = B < A ? i * i : stretched(i, static_cast<double>(B) / A);
    for (int i = 0; i < B + 16; ++i)
      p.yDistSq[static_cast<size_t>(i)] = B < A ? stretched(i, static_cast<double>(A) / B) : i * i;
  }

  // Column spans: walking down the rows, a column starts where the covered
  // interval first reaches it and ends where it withdraws.
  p.columns.resize(static_cast<size_t>(p.outer.right - p.outer.left));
  for (int c = p.outer.left; c < p.outer.right; ++c) p.columns[static_cast<size_t>(c - p.outer.left)].position = c;
  auto column = [&p](int c) -> EllipticBlurInfo& { return p.columns[static_cast<size_t>(c - p.outer.left)]; };
  // An empty interval inside the first row, so that row's columns all count as newly reached.
  const int middle = (p.rows.front().start + p.rows.front().end) / 2;
  int cl = middle, cr = middle;
  for (const EllipticBlurInfo& s : p.rows) {
    const int start = s.start, end = std::max(s.end, s.start);
    // Columns that drop out on either side end at this row. For rows [4, 6), [2, 8), [4, 6) at
    // positions 0 to 2 and a bottom of 3, columns 2, 3, 6 and 7 get [1, 2), and columns 4 and 5
    // get [0, 3).
    for (int c = cl; c < std::min(start, cr); ++c) column(c).end = s.position;
    for (int c = std::max(end, cl); c < cr; ++c) column(c).end = s.position;
    if (end <= cl || start >= cr) {
      // Disjoint from what was covered: a fresh interval.
      for (int c = start; c < end; ++c) column(c).start = s.position;
    } else {
      for (int c = start; c < cl; ++c) column(c).start = s.position;
      for (int c = cr; c < end; ++c) column(c).start = s.position;
    }
    cl = start;
    cr = end;
  }
  // Columns still covered after the last row have no later row to close them.
  for (int c = cl; c < cr; ++c) column(c).end = p.outer.bottom;
  return p;
}

}  // namespace mmeVideoFx::Blur
