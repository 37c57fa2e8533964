/*
 * Interpolates a field picture in place when its parity differs from the wanted one. Process
 * checks the format, splits the buffer into planes and hands each to the virtual Average, which
 * sets the rounding. The interleaved format counts as one plane two bytes per pixel wide.
 */
#include "plugins/effects/FieldInterp2/FieldInterp2.h"

#include <emmintrin.h>

#include <stdexcept>
#include <string>

#include "imaging/frame/FourCC.h"

void CFieldInterp2_586::Process(CVideoTarget* target, int pictureField, int wantedField) {
  // This comes before the format check, so equal fields never throw, whatever the layout.
  if (pictureField == wantedField) return;
  CYUVFrame* frame = target != nullptr ? target->GetFrame() : nullptr;
  if (frame == nullptr || (frame->fourCC != fourcc::YYUV && frame->fourCC != fourcc::YUY2))
    throw std::runtime_error(std::string(m_pszName) + "::SelfProcess - Unsupported Format");
  if (frame->buffer == nullptr) return;
  // Each plane: every byte but those of its last line, against the line below.
  const auto plane = [this](uint8_t* p, size_t pitch, size_t lines) {
    if (lines >= 2 && pitch > 0) Average(p, pitch * (lines - 1), pitch);
  };
  if (frame->fourCC == fourcc::YUY2) {
    plane(frame->buffer, 2 * static_cast<size_t>(frame->width), frame->height);
    return;
  }
  plane(frame->buffer, frame->width, frame->height);
  uint8_t* cb = frame->buffer + frame->lumaSize;
  plane(cb, frame->chromaWidth, frame->chromaHeight);
  plane(cb + frame->chromaSize, frame->chromaWidth, frame->chromaHeight);
}

void CFieldInterp2_586::Average(uint8_t* bytes, size_t count, size_t pitch) {
  // Halving before adding drops both odd bits: 10 and 11 give 5 + 5 = 10. Going upwards reads the
  // line below before it is overwritten.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(bytes[i] / 2 + bytes[i + pitch] / 2);
}

void CFieldInterp2_mmx::Average(uint8_t* bytes, size_t count, size_t pitch) {
  for (size_t i = 0; i + 8 <= count; i += 8) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i + pitch));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + i), _mm_avg_epu8(a, b));
  }
}
