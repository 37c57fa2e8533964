#include "platform/codec/Yuv420ToYuyv.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QVN_YUYV_AVX2 1
#endif

namespace qvn::platform::codec {
namespace {

// libswscale's bicubic kernel (B = 0, C = 0.6) at distance d, d and the
// result in units of 2^-30, as its fixed-point filter set-up computes it.
int64_t Bicubic(int64_t d) {
  constexpr int64_t kOne = int64_t{1} << 30;
  constexpr int64_t B = 0;
  const auto C = static_cast<int64_t>(0.6 * (1 << 24));
  if (d >= 2 * kOne) return 0;
  const int64_t dd = (d * d) >> 30;
  const int64_t ddd = (dd * d) >> 30;
  if (d < kOne)
    return (12 * (1 << 24) - 9 * B - 6 * C) * ddd + (-18 * (1 << 24) + 12 * B + 6 * C) * dd +
           (6 * (1 << 24) - 2 * B) * kOne;
  return (-B - 6 * C) * ddd + (6 * B + 30 * C) * dd + (-12 * B - 48 * C) * d + (8 * B + 24 * C) * kOne;
}

int64_t RoundedDiv(int64_t a, int64_t b) { return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

inline uint8_t Clip8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One chroma sample of a vector-filtered line: the high half of each tap's
// product with the 15-bit sample, summed on 16 bits with a rounding of 4.
inline uint8_t VectorTaps(const uint8_t* const rows[4], const int16_t* f, int x) {
  int acc = 4;
  for (int k = 0; k < 4; ++k) acc += (static_cast<int32_t>(rows[k][x]) * 128 * f[k]) >> 16;
  return Clip8(static_cast<int16_t>(acc) >> 3);
}

// The same for the lines the plain filter makes: whole products, rounded once.
inline uint8_t PlainTaps(const uint8_t* const rows[4], const int16_t* f, int x) {
  int32_t acc = 1 << 18;
  for (int k = 0; k < 4; ++k) acc += static_cast<int32_t>(rows[k][x]) * 128 * f[k];
  return Clip8(acc >> 19);
}

#if QVN_YUYV_AVX2
#define QVN_AVX2 __attribute__((target("avx2")))

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// 16 chroma samples of one plane through the vector filter, as 16-bit lanes.
QVN_AVX2 inline __m256i Taps16(const uint8_t* const rows[4], const __m256i f[4], int x) {
  __m256i acc = _mm256_set1_epi16(4);
  for (int k = 0; k < 4; ++k) {
    const __m256i s =
        _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x))), 7);
    acc = _mm256_add_epi16(acc, _mm256_mulhi_epi16(s, f[k]));
  }
  return _mm256_srai_epi16(acc, 3);
}

// Chroma samples [0, returned) of a vector-filtered line, 16 at a time.
QVN_AVX2 int VectorLineAvx2(const uint8_t* y, const uint8_t* const u[4], const uint8_t* const v[4], const int16_t* c,
                            uint8_t* out, int chromaWidth) {
  const __m256i f[4] = {_mm256_set1_epi16(c[0]), _mm256_set1_epi16(c[1]), _mm256_set1_epi16(c[2]),
                        _mm256_set1_epi16(c[3])};
  // Per lane: U0-7 V0-7 into U0 V0 U1 V1 ...
  const __m256i pair = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3, 11,
                                        4, 12, 5, 13, 6, 14, 7, 15);
  int x = 0;
  for (; x + 16 <= chromaWidth; x += 16) {
    // packus per 128-bit lane: U0-7 V0-7 | U8-15 V8-15.
    const __m256i chroma = _mm256_shuffle_epi8(_mm256_packus_epi16(Taps16(u, f, x), Taps16(v, f, x)), pair);
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 2 * x));
    const __m256i lo = _mm256_unpacklo_epi8(luma, chroma);  // pixels 0-7 | 16-23
    const __m256i hi = _mm256_unpackhi_epi8(luma, chroma);  // pixels 8-15 | 24-31
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return x;
}
#endif

// A picture whose conversion shows the rounding: noise with runs of the
// extremes, which drive the filter's negative lobes past the clip.
void FillTestPicture(AVFrame& f) {
  uint32_t state = 0x2545F491u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? f.width : f.width / 2;
    const int h = p == 0 ? f.height : f.height / 2;
    for (int yy = 0; yy < h; ++yy) {
      uint8_t* row = f.data[p] + static_cast<ptrdiff_t>(yy) * f.linesize[p];
      for (int x = 0; x < w; ++x) {
        const uint32_t r = next();
        row[x] = static_cast<uint8_t>(r < 24 ? 0 : r < 48 ? 255 : next());
      }
    }
  }
}

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

Frame MakeFrame(int width, int height, AVPixelFormat format) {
  Frame f(av_frame_alloc());
  if (!f) return f;
  f->width = width;
  f->height = height;
  f->format = format;
  if (av_frame_get_buffer(f.get(), 0) < 0) f.reset();
  return f;
}

// True when libswscale converts a test picture of this size into the bytes
// the converter makes.
bool SameAsSwscale(const Yuv420ToYuyv& converter) {
  const int w = converter.Width();
  const int h = converter.Height();
  Frame source = MakeFrame(w, h, AV_PIX_FMT_YUV420P);
  Frame theirs = MakeFrame(w, h, AV_PIX_FMT_YUYV422);
  Frame ours = MakeFrame(w, h, AV_PIX_FMT_YUYV422);
  if (!source || !theirs || !ours) return false;
  FillTestPicture(*source);
  SwsContext* sws =
      sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUYV422, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (sws == nullptr) return false;
  const int scaled = sws_scale(sws, source->data, source->linesize, 0, h, theirs->data, theirs->linesize);
  sws_freeContext(sws);
  if (scaled <= 0) return false;
  const uint8_t* const planes[3] = {source->data[0], source->data[1], source->data[2]};
  const int strides[3] = {source->linesize[0], source->linesize[1], source->linesize[2]};
  converter.ConvertLines(planes, strides, ours->data[0], ours->linesize[0], 0, h);
  for (int y = 0; y < h; ++y) {
    if (std::memcmp(theirs->data[0] + static_cast<ptrdiff_t>(y) * theirs->linesize[0],
                    ours->data[0] + static_cast<ptrdiff_t>(y) * ours->linesize[0], static_cast<size_t>(2 * w)) != 0)
      return false;
  }
  return true;
}

}  // namespace

// libswscale's vertical chroma filter for a 2:1 upsampling of this height,
// computed as it computes it: the kernel sampled at 4 + 1 taps around each
// output line, near-zero taps dropped, taps past the edges folded onto the
// edge lines, each line normalised to 4096 with the rounding error carried.
bool Yuv420ToYuyv::BuildFilter(int width, int height) {
  m_width = 0;
  m_height = 0;
  if (width < 2 || height < 10 || width % 2 != 0 || height % 2 != 0 || width > 16384 || height > 16384) return false;
  const int srcH = height / 2;
  const int dstH = height;
  const int64_t inc = ((int64_t{srcH} << 16) + (dstH >> 1)) / dstH;
  constexpr int64_t kOne = int64_t{1} << 54;
  constexpr int kOut = 1 << 12;
  const int size = std::max(1, std::min(5, srcH - 2));
  std::vector<int64_t> taps(static_cast<size_t>(dstH) * size);
  std::vector<int> first(static_cast<size_t>(dstH) + 1);
  // Source chroma sits half a luma line down, output chroma on its line:
  // line i reads from chroma position i / 2 - 1 / 4 (units of 2^-17).
  int64_t at = ((128 * inc) >> 7) - ((128 * 0x10000LL) >> 7);
  for (int i = 0; i < dstH; ++i) {
    int xx = static_cast<int>((at - (size - 2) * (int64_t{1} << 16)) / (1 << 17));
    first[i] = xx;
    for (int j = 0; j < size; ++j, ++xx) {
      const int64_t d = std::abs(int64_t{xx} * (1 << 17) - at) << 13;
      taps[static_cast<size_t>(i) * size + j] = Bicubic(d);
    }
    at += 2 * inc;
  }
  const double cutOff = 0.002 * static_cast<double>(kOne);
  int minSize = 0;
  for (int i = dstH - 1; i >= 0; --i) {
    int64_t* t = &taps[static_cast<size_t>(i) * size];
    int64_t sum = 0;
    for (int j = 0; j < size; ++j) {
      sum += std::abs(t[0]);
      if (static_cast<double>(sum) > cutOff) break;
      if (i < dstH - 1 && first[i] >= first[i + 1]) break;
      std::memmove(t, t + 1, sizeof(int64_t) * (size - 1));
      t[size - 1] = 0;
      ++first[i];
    }
    int kept = size;
    sum = 0;
    for (int j = size - 1; j > 0; --j) {
      sum += std::abs(t[j]);
      if (static_cast<double>(sum) > cutOff) break;
      --kept;
    }
    minSize = std::max(minSize, kept);
  }
  // Vector filters run taps in pairs; only the four-tap form is reproduced.
  const int outSize = minSize == 1 ? 1 : (minSize + 1) & ~1;
  if (outSize != kTaps) return false;
  std::vector<int64_t> f(static_cast<size_t>(dstH) * kTaps);
  for (int i = 0; i < dstH; ++i) {
    for (int j = 0; j < kTaps; ++j) f[static_cast<size_t>(i) * kTaps + j] = j < size ? taps[static_cast<size_t>(i) * size + j] : 0;
    int64_t* t = &f[static_cast<size_t>(i) * kTaps];
    if (first[i] < 0) {
      for (int j = 1; j < kTaps; ++j) {
        const int left = std::max(j + first[i], 0);
        t[left] += t[j];
        t[j] = 0;
      }
      first[i] = 0;
    }
    if (first[i] + kTaps > srcH) {
      const int shift = first[i] + std::min(kTaps - srcH, 0);
      int64_t acc = 0;
      for (int j = kTaps - 1; j >= 0; --j) {
        if (first[i] + j >= srcH) {
          acc += t[j];
          t[j] = 0;
        }
      }
      for (int j = kTaps - 1; j >= 0; --j) t[j] = j < shift ? 0 : t[j - shift];
      first[i] -= shift;
      t[srcH - 1 - first[i]] += acc;
    }
    if (first[i] < 0 || first[i] + kTaps > srcH) return false;
  }
  m_coefficients.assign(static_cast<size_t>(dstH) * kTaps, 0);
  for (int i = 0; i < dstH; ++i) {
    const int64_t* t = &f[static_cast<size_t>(i) * kTaps];
    int64_t sum = 0;
    for (int j = 0; j < kTaps; ++j) sum += t[j];
    sum = (sum + kOut / 2) / kOut;
    if (sum == 0) return false;
    int64_t error = 0;
    for (int j = 0; j < kTaps; ++j) {
      const int64_t v = t[j] + error;
      const int64_t q = RoundedDiv(v, sum);
      m_coefficients[static_cast<size_t>(i) * kTaps + j] = static_cast<int16_t>(q);
      error = v - q * sum;
    }
  }
  first.resize(static_cast<size_t>(dstH));
  m_first = std::move(first);
  m_width = width;
  m_height = height;
  return true;
}

bool Yuv420ToYuyv::PrepareUnchecked(int width, int height) {
  if (width == m_width && height == m_height) return true;
  try {
    return BuildFilter(width, height);
  } catch (const std::bad_alloc&) {
    m_width = m_height = 0;
    return false;
  }
}

bool Yuv420ToYuyv::Prepare(int width, int height) {
  if (width == m_width && height == m_height) return true;
  if (!PrepareUnchecked(width, height)) return false;
  // Sizes already compared, for the process: libswscale does not change
  // under a running program.
  struct Checked {
    int width;
    int height;
    bool same;
  };
  static std::mutex mutex;
  static std::vector<Checked> checked;
  std::lock_guard<std::mutex> lock(mutex);
  const auto found =
      std::find_if(checked.begin(), checked.end(), [&](const Checked& c) { return c.width == width && c.height == height; });
  bool same = false;
  if (found != checked.end()) {
    same = found->same;
  } else {
    same = SameAsSwscale(*this);
    try {
      checked.push_back({width, height, same});
    } catch (const std::bad_alloc&) {
    }
  }
  if (!same) m_width = m_height = 0;
  return same;
}

void Yuv420ToYuyv::Line(const uint8_t* const planes[3], const int strides[3], uint8_t* out, int line,
                        bool vector) const {
  const uint8_t* y = planes[0] + static_cast<ptrdiff_t>(line) * strides[0];
  const uint8_t* u[4];
  const uint8_t* v[4];
  for (int k = 0; k < 4; ++k) {
    u[k] = planes[1] + static_cast<ptrdiff_t>(m_first[line] + k) * strides[1];
    v[k] = planes[2] + static_cast<ptrdiff_t>(m_first[line] + k) * strides[2];
  }
  const int16_t* c = &m_coefficients[static_cast<size_t>(line) * kTaps];
  const int chromaWidth = m_width / 2;
  // libswscale filters its last two lines with its plain code.
  const bool plainRounding = line >= m_height - 2;
  int x = 0;
#if QVN_YUYV_AVX2
  if (vector && !plainRounding && HasAvx2()) x = VectorLineAvx2(y, u, v, c, out, chromaWidth);
#else
  (void)vector;
#endif
  for (; x < chromaWidth; ++x) {
    out[4 * x] = y[2 * x];
    out[4 * x + 1] = plainRounding ? PlainTaps(u, c, x) : VectorTaps(u, c, x);
    out[4 * x + 2] = y[2 * x + 1];
    out[4 * x + 3] = plainRounding ? PlainTaps(v, c, x) : VectorTaps(v, c, x);
  }
}

void Yuv420ToYuyv::ConvertLines(const uint8_t* const planes[3], const int strides[3], uint8_t* out,
                                ptrdiff_t outStride, int begin, int end) const {
  for (int line = std::max(0, begin); line < std::min(end, m_height); ++line)
    Line(planes, strides, out + line * outStride, line, true);
}

void Yuv420ToYuyv::ConvertLinesPlain(const uint8_t* const planes[3], const int strides[3], uint8_t* out,
                                     ptrdiff_t outStride, int begin, int end) const {
  for (int line = std::max(0, begin); line < std::min(end, m_height); ++line)
    Line(planes, strides, out + line * outStride, line, false);
}

}  // namespace qvn::platform::codec
