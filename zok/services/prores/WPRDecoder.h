#pragma once

// The ProRes decoding service: a decoder handle that turns standard ProRes
// frames into 8-bit 4:2:2 rows.

#include <cstdint>

struct WPRDecoder;
using WPRDecoderHandle = WPRDecoder*;

// Where a decoded picture goes: rows of rowBytes, in the layout named by
// fourCC ('yuv2' and 'UYVY' give U Y V Y order, 'YUY2' Y U Y V).
struct WPRFrameDescription {
  uint8_t* buffer = nullptr;
  int32_t rowBytes = 0;
  uint32_t fourCC = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Result of a null handle, frame or description.
inline constexpr int kWPRNullArgument = -50;

// A new decoder, or null when ProRes decoding is unavailable. Both arguments
// are reserved (callers pass 0, 0).
WPRDecoderHandle WPROpenDecoder(int reserved1, int reserved2);
// fieldMode 0 decodes the whole frame, 1 the first field in time and 2 the
// second (each at half the frame's height). 0 on success, negative on failure.
int WPRDecodeFrame(WPRDecoderHandle decoder, const uint8_t* frame, uint32_t size, const WPRFrameDescription* out,
                   int fieldMode);
// Releases the decoder; null is ignored.
void WPRCloseDecoder(WPRDecoderHandle decoder);
