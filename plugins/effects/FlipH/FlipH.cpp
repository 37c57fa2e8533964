/*
 * Mirrors pictures in place, row by row. Process validates the format, then either does all rows
 * on the calling thread or gives each pool context a band of luma rows and a band of chroma rows.
 * A context's Run sends packed rows to a static routine and planar rows to its owner's virtual
 * MirrorPlanar, which is how the SSE2 variant takes part. The pool is shared by the effect
 * objects, each counting as one user from construction to destruction.
 */
#include "plugins/effects/FlipH/FlipH.h"

#include <emmintrin.h>

#include <algorithm>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxframe/FxBands.h"
#include "plugins/effects/fxframe/FxPictures.h"
#include "toolbox/threads/SharedThreadPool.h"

namespace {

using SharedPool = VrkTbx::Thread::TSharedMultiThreads<CFlipH_586::CFlipHContext>;

// The 16 bytes at p in reverse order.
__m128i Reversed(const uint8_t* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // For bytes 0 to 15, this swaps neighbours (1 0 3 2 ...), the next two steps reverse the words
  // of each half (7 ... 0, 15 ... 8), and the last exchanges the halves (15 ... 0).
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
}

// A row of n bytes, n a multiple of 32, reversed by 16-byte blocks.
void MirrorRowBlocks(uint8_t* row, size_t n) {
  // With n = 64 the blocks at 0 and 48 swap, then 16 and 32, then l passes r. An odd block count
  // would leave the middle block unreversed, hence the multiple of 32.
  for (size_t l = 0, r = n - 16; l < r; l += 16, r -= 16) {
    const __m128i left = Reversed(row + l);
    const __m128i right = Reversed(row + r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + l), right);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + r), left);
  }
}

}  // namespace

int FlipHPoolUsers() { return SharedPool::GetUserCount(); }

void CFlipH_586::CFlipHContext::Run() {
  if (owner == nullptr) throw run_exception("CFlipHContext - Invalid runner");
  if (frame->fourCC == fourcc::YUY2)
    MirrorPacked(frame, firstLine, lines);
  else
    owner->MirrorPlanar(frame, firstLine, lines, firstChromaLine, chromaLines);
}

CFlipH_586::CFlipH_586() : m_pPool(SharedPool::AddUser(0)) {}

CFlipH_586::~CFlipH_586() { SharedPool::ReleaseUser(); }

void CFlipH_586::Config(double /*fxDurationMs*/, const char* /*configXml*/, int /*width*/, int /*height*/,
                        VrkTbx::VideoSystem /*videoSystem*/) {}

void CFlipH_586::Process(CVideoTarget* target, double /*positionMs*/) {
  CYUVFrame* frame = target != nullptr ? target->GetFrame() : nullptr;
  if (frame == nullptr || !fxframe::IsMixFormat(frame->fourCC))
    throw std::runtime_error("CFlipH_586::Process : unsupported input format");
  if (frame->buffer == nullptr) return;
  // Cb and Cr rows are treated as one run, so a band may begin in one plane and end in the other.
  const int chromaRows = 2 * frame->chromaHeight;
  if (m_pPool == nullptr || !m_pPool->HasThreads()) {
    if (frame->fourCC == fourcc::YUY2)
      MirrorPacked(frame, 0, frame->height);
    else
      MirrorPlanar(frame, 0, frame->height, 0, chromaRows);
    return;
  }
  fxframe::RunOnPool(*m_pPool, [&](CFlipHContext& context, unsigned i, unsigned n) {
    const fxframe::CBand luma = fxframe::BandOf(frame->height, i, n);
    const fxframe::CBand chroma = fxframe::BandOf(chromaRows, i, n);
    context.frame = frame;
    context.firstLine = luma.first;
    context.lines = luma.count;
    context.firstChromaLine = chroma.first;
    context.chromaLines = chroma.count;
    context.owner = this;
  });
}

void CFlipH_586::MirrorRow(uint8_t* row, size_t n) { std::reverse(row, row + n); }

void CFlipH_586::MirrorPlanar(CYUVFrame* frame, int firstLine, int lines, int firstChromaLine, int chromaLines) {
  const size_t w = frame->width;
  const size_t cw = frame->chromaWidth;
  for (int y = firstLine; y < firstLine + lines; ++y) MirrorRow(frame->buffer + static_cast<size_t>(y) * w, w);
  uint8_t* chroma = frame->buffer + frame->lumaSize;
  for (int y = firstChromaLine; y < firstChromaLine + chromaLines; ++y)
    MirrorRow(chroma + static_cast<size_t>(y) * cw, cw);
}

void CFlipH_586::MirrorPacked(CYUVFrame* frame, int firstLine, int lines) {
  const size_t pairs = frame->width / 2u;
  const size_t pitch = 2u * frame->width;
  for (int y = firstLine; y < firstLine + lines; ++y) {
    uint8_t* row = frame->buffer + static_cast<size_t>(y) * pitch;
    // The test compares first and then lowers r, so the body sees the last unswapped pair. Three
    // pairs give (0, 2), then (1, 1); with none the body is never entered.
    for (size_t l = 0, r = pairs; l < r--; ++l) {
      uint8_t* a = row + 4 * l;
      uint8_t* b = row + 4 * r;
      if (a == b) {
        // The middle pair of an odd count stays in place, but its two lumas still change sides.
        std::swap(a[0], a[2]);
        break;
      }
      // Lumas cross over, since their order reverses within a pair too; Cb and Cr keep their byte
      // positions and move with the pair.
      const uint8_t ay0 = a[0], acb = a[1], ay1 = a[2], acr = a[3];
      a[0] = b[2];
      a[1] = b[1];
      a[2] = b[0];
      a[3] = b[3];
      b[0] = ay1;
      b[1] = acb;
      b[2] = ay0;
      b[3] = acr;
    }
  }
}

void CFlipH_sse2::MirrorPlanar(CYUVFrame* frame, int firstLine, int lines, int firstChromaLine, int chromaLines) {
  const size_t w = frame->width;
  const size_t cw = frame->chromaWidth;
  // Zero passes the remainder test, yet n - 16 would wrap round in MirrorRowBlocks, so an empty
  // chroma row needs its own check.
  if (w % 32 != 0 || cw % 32 != 0 || cw == 0) {
    CFlipH_586::MirrorPlanar(frame, firstLine, lines, firstChromaLine, chromaLines);
    return;
  }
  for (int y = firstLine; y < firstLine + lines; ++y)
    MirrorRowBlocks(frame->buffer + static_cast<size_t>(y) * w, w);
  uint8_t* chroma = frame->buffer + frame->lumaSize;
  for (int y = firstChromaLine; y < firstChromaLine + chromaLines; ++y)
    MirrorRowBlocks(chroma + static_cast<size_t>(y) * cw, cw);
}
