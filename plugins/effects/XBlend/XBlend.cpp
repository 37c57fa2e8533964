/*
 * Mixes picture b into picture a in place, by a factor from 0 to 128 taken from the position
 * within the configured duration. Process checks that the two pictures match, then either blends
 * on the calling thread or cuts the work into one band per thread of a pool shared between
 * effects. Each band goes through Run and Blend, which work out the byte ranges, down to BlendRun,
 * which does the arithmetic. CXBlend_mmx supplies a vector form of that last step with the same
 * results.
 */
#include "plugins/effects/XBlend/XBlend.h"

#include <immintrin.h>

#include <algorithm>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxframe/FxBands.h"
#include "toolbox/threads/SharedThreadPool.h"

namespace {

using SharedPool = VrkTbx::Thread::TSharedMultiThreads<CXBlend_586::CXBlendContext>;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

bool IsBlendFormat(uint32_t fourCC) { return fourCC == fourcc::YYUV || fourCC == fourcc::YUY2; }

}  // namespace

int XBlendPoolUsers() { return SharedPool::GetUserCount(); }

// The band's values were filled in by Process. The context only borrows the effect and the frames,
// so they must outlive the run.
void CXBlend_586::CXBlendContext::Run() {
  if (owner == nullptr) throw run_exception("CXBlendContext::Run - no effect object");
  owner->Blend(a, b, factor, lines, firstLine, chromaLines, firstChromaLine);
}

// Each effect counts as one user of the shared pool, and the destructor gives that count back, so
// the two calls must stay paired.
CXBlend_586::CXBlend_586() : m_pPool(SharedPool::AddUser(0)) {}

CXBlend_586::~CXBlend_586() { SharedPool::ReleaseUser(); }

// Only the duration matters here; sizes and formats are read from the pictures on each Process
// call.
void CXBlend_586::Config(double fxDurationMs, const char* /*configXml*/, int /*width*/, int /*height*/,
                         VrkTbx::VideoSystem /*videoSystem*/) {
  m_dDurationMs = fxDurationMs;
}

int CXBlend_586::FactorAt(double positionMs, double durationMs) {
  // Written as a negated comparison so that a NaN duration also lands here, before the division.
  // Without a duration the fade is a switch: 0 up to position 0, then 128.
  if (!(durationMs > 0.0)) return positionMs <= 0.0 ? 0 : 128;
  const double x = std::clamp(positionMs / durationMs, 0.0, 1.0);
  // The cast cuts the fraction off, so 128 is reached only at the full duration: 479 of 480 ms
  // gives 127.
  return static_cast<int>(x * 128.0);
}

void CXBlend_586::Process(CVideoTarget* a, CVideoTarget* b, double positionMs) {
  CYUVFrame* fa = a != nullptr ? a->GetFrame() : nullptr;
  const CYUVFrame* fb = b != nullptr ? b->GetFrame() : nullptr;
  if (fa == nullptr || fb == nullptr || !IsBlendFormat(fb->fourCC) || fa->fourCC != fb->fourCC)
    throw std::runtime_error("CXBlend_586::Process : unsupported input format");
  if (fa->width != fb->width || fa->height != fb->height)
    throw std::runtime_error(
        "CXBlend_586::SelfProcess - input pictures have not the same dimensions ! Not applying effect");
  if (fa->buffer == nullptr || fb->buffer == nullptr) return;
  const int factor = FactorAt(positionMs, m_dDurationMs);

  if (m_pPool == nullptr || !m_pPool->HasThreads()) {
    Blend(fa, fb, factor, fa->height, 0, fa->chromaHeight, 0);
    return;
  }
  // The contexts belong to the shared pool, so the lock is held until JoinAll has returned.
  // Otherwise another effect could overwrite them while threads still read them.
  fxframe::TPoolLock<CXBlend_586::Pool> lock(*m_pPool);
  const unsigned n = m_pPool->GetThreadCount();
  const int lines = fa->height / static_cast<int>(n);
  const int chroma = fa->chromaHeight / static_cast<int>(n);
  for (unsigned i = 0; i < n; ++i) {
    CXBlendContext& context = m_pPool->GetContext(i);
    // The last band also takes the remainder of the division: 36 lines on 8 threads give seven
    // bands of 4 lines and a last one of 8. With fewer lines than threads, the last band does
    // everything.
    const bool last = i + 1 == n;
    context.a = fa;
    context.b = fb;
    context.factor = factor;
    context.firstLine = static_cast<int>(i) * lines;
    context.firstChromaLine = static_cast<int>(i) * chroma;
    context.lines = last ? fa->height - context.firstLine : lines;
    context.chromaLines = last ? fa->chromaHeight - context.firstChromaLine : chroma;
    context.owner = this;
    m_pPool->Start(&context, i);
  }
  // The threads work directly in the caller's buffers, so returning earlier would hand back a
  // half-blended picture.
  m_pPool->JoinAll(kInfinite);
}

int CXBlend_586::Blend(CYUVFrame* a, const CYUVFrame* b, int factor, int lines, int firstLine, int chromaLines,
                       int firstChromaLine) {
  const size_t w = a->width;
  const size_t cw = a->chromaWidth;
  const bool mixedChroma = a->fourCC == fourcc::YYUV && a->chromaFormat != b->chromaFormat;
  if (!mixedChroma) {
    // With equal layouts, blending is the same for each byte, so the buffer is treated as one long
    // run and a band need not line up with actual luma or chroma rows. For width 64, chroma width
    // 32 and bands of 9 lines, each takes 9 * 64 + 2 * 9 * 32 = 1152 bytes, starting where the
    // previous one stopped.
    const size_t offset = static_cast<size_t>(firstLine) * w + 2 * static_cast<size_t>(firstChromaLine) * cw;
    const size_t count = static_cast<size_t>(lines) * w + 2 * static_cast<size_t>(chromaLines) * cw;
    if (count > 0) BlendRun(a->buffer + offset, b->buffer + offset, count, factor);
    return 0;
  }
  // Luma as one run, then a's stacked chroma rows (both planes) from b's
  // rows of the other vertical sampling.
  const size_t lumaOffset = static_cast<size_t>(firstLine) * w;
  if (lines > 0) BlendRun(a->buffer + lumaOffset, b->buffer + lumaOffset, static_cast<size_t>(lines) * w, factor);
  uint8_t* aChroma = a->buffer + a->lumaSize;
  const uint8_t* bChroma = b->buffer + b->lumaSize;
  const size_t bcw = b->chromaWidth;
  const size_t bRows = 2 * static_cast<size_t>(b->chromaHeight);
  const size_t run = std::min(cw, bcw);
  for (int j = firstChromaLine; j < firstChromaLine + chromaLines; ++j) {
    // The two chroma planes are stacked, so one chroma line stands for two rows of the stack, 2j
    // and 2j + 1.
    for (size_t k = 2 * static_cast<size_t>(j); k < 2 * static_cast<size_t>(j) + 2; ++k) {
      // Either b has twice as many rows as a, and every second one is used, or half as many, and
      // each serves twice. With 18 chroma lines in a and 36 in b, row 18, the first of a's second
      // plane, maps to row 36, the first of b's.
      const size_t bRow = a->chromaFormat == 1 ? 2 * k : k / 2;
      // Rows without a counterpart in b keep a's chroma.
      if (bRow >= bRows || run == 0) continue;
      BlendRun(aChroma + k * cw, bChroma + bRow * bcw, run, factor);
    }
  }
  return 0;
}

void CXBlend_586::BlendRun(uint8_t* a, const uint8_t* b, size_t n, int factor) {
  for (size_t i = 0; i < n; ++i) {
    const int p = a[i];
    // Factor 0 keeps p and 128 gives b's byte exactly. The shift rounds down for negative
    // differences too: from 100 towards 99 at factor 64, -64 >> 7 is -1 and the result is 99.
    a[i] = static_cast<uint8_t>(p + ((factor * (b[i] - p)) >> 7));
  }
}

namespace {

// The MMX form's 16-bit lanes: p + ((factor (q - p)) >> 7), saturated.
inline __m128i Mix(__m128i p, __m128i q, __m128i f) {
  // Keeping just the low 16 bits of the product is enough because 255 * 128 = 32640 still fits a
  // signed lane. A factor above 128 could overflow it.
  return _mm_adds_epi16(p, _mm_srai_epi16(_mm_mullo_epi16(_mm_subs_epi16(q, p), f), 7));
}

__attribute__((target("avx2"))) inline __m256i Mix(__m256i p, __m256i q, __m256i f) {
  return _mm256_adds_epi16(p, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_subs_epi16(q, p), f), 7));
}

// 32 bytes a step; the in-lane unpacks and the pack keep the byte order.
// Returns the bytes blended.
__attribute__((target("avx2"))) size_t BlendRun32(uint8_t* a, const uint8_t* b, size_t n, int factor) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i f = _mm256_set1_epi16(static_cast<short>(factor));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i lo = Mix(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(q, zero), f);
    const __m256i hi = Mix(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(q, zero), f);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

bool HasAvx2() {
  // The processor is asked once and the answer kept. BlendRun32 may run only when it is true,
  // since its instructions fault on a processor without AVX2.
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
}

}  // namespace

void CXBlend_mmx::BlendRun(uint8_t* a, const uint8_t* b, size_t n, int factor) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i f = _mm_set1_epi16(static_cast<short>(factor));
  // Each stage carries on from the index the previous one reached. With AVX2, 61 bytes go as 32,
  // 16, 8 and a last 5 one at a time.
  size_t i = HasAvx2() ? BlendRun32(a, b, n, factor) : 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i lo = Mix(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(q, zero), f);
    const __m128i hi = Mix(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(q, zero), f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_packus_epi16(lo, hi));
  }
  for (; i + 8 <= n; i += 8) {
    // Loads exactly 8 bytes, so nothing past the end of the run is read; the zeros widen them to
    // 16-bit lanes.
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), zero);
    const __m128i q = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a + i), _mm_packus_epi16(Mix(p, q, f), zero));
  }
  // The class name is needed: a plain BlendRun would call this function again without end. At most
  // 7 bytes are left, possibly none.
  CXBlend_586::BlendRun(a + i, b + i, n - i, factor);
}
