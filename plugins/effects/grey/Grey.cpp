/*
 * Turns YUV frames grey in place by writing 128 over the chroma bytes. Process checks the layout,
 * then either fills the planar chroma behind the luma or hands packed bytes to the virtual
 * ClearChroma, where CGrey_sse2 replaces the bytewise loop.
 */
#include "plugins/effects/grey/Grey.h"

#include <emmintrin.h>

#include <cstring>
#include <stdexcept>

#include "imaging/frame/FourCC.h"

void CGrey_586::Config(double /*fxDurationMs*/, const char* /*configXml*/, int /*width*/, int /*height*/,
                       VrkTbx::VideoSystem /*videoSystem*/) {}

void CGrey_586::Process(CVideoTarget* target, double /*positionMs*/) {
  CYUVFrame* frame = target != nullptr ? target->GetFrame() : nullptr;
  if (frame == nullptr || (frame->fourCC != fourcc::YYUV && frame->fourCC != fourcc::YUY2))
    throw std::runtime_error("CGrey_586::Process : unsupported input format");
  if (frame->buffer == nullptr) return;
  const size_t luma = static_cast<size_t>(frame->lumaSize);
  const size_t chroma = 2 * static_cast<size_t>(frame->chromaSize);
  if (frame->fourCC == fourcc::YYUV)
    std::memset(frame->buffer + luma, 128, chroma);
  else
    ClearChroma(frame->buffer, luma + chroma);
}

void CGrey_586::ClearChroma(uint8_t* bytes, size_t count) {
  for (size_t i = 1; i < count; i += 2) bytes[i] = 128;
}

void CGrey_sse2::ClearChroma(uint8_t* bytes, size_t count) {
  // Each little-endian 16-bit lane holds luma in its low byte and chroma in its high one, so
  // 0x1234 masks to 0x0034 and becomes 0x8034.
  const __m128i keep = _mm_set1_epi16(0x00FF);
  const __m128i grey = _mm_set1_epi16(static_cast<short>(0x8000));
  for (size_t i = 0; i + 16 <= count; i += 16) {
    auto* p = reinterpret_cast<__m128i*>(bytes + i);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keep), grey));
  }
}
