#pragma once

// The ProRes library: sizing, encoding and decoding single ProRes frames
// through eight functions exported by their plain names. A handle is used by
// one thread at a time; separate handles are independent.

#include "ProRes_export.h"

#include <cstdint>

#include "platform/codec/intra/ProResCoder.h"

extern "C" {

typedef struct WPREncoder* WPREncoderHandle;
typedef struct WPRDecoder* WPRDecoderHandle;

// Runs on each worker of a new handle as it starts, with the pool's lock
// held; it must not call the library.
typedef void (*WPRThreadStartCallback)(void);

// Where pixels are: rows of rowBytes, in the layout named by fourCC. The
// coder reads and writes '2vuy' (U Y V Y order, also named 'yuv2' and
// 'UYVY'); the decoder also writes 'YUY2'.
struct WPRFrameDescription {
  uint8_t* buffer = nullptr;
  int32_t rowBytes = 0;
  uint32_t fourCC = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// What is encoded: 'apch' (422 HQ), 'apcn' (422), 'apcs' (422 LT) or 'apco'
// (422 Proxy); interlace 0 progressive, 1 top field first, 2 bottom first.
struct WPRCodecInfo {
  uint32_t codecType = 0;
  uint32_t interlaceMode = 0;
};

// Refused arguments.
inline constexpr int kWPRNullArgument = -50;

// The output buffer one frame needs and its nominal size (buffer × 8 / 9);
// a null pointer skips its value. Types other than the four size as 'apch'.
PRORES_API void WPRGetCompressedFrameSize(unsigned codecType, int width, int height, int* bufferSize,
                                          int* nominalSize);

// threadCount 0: one worker per processor of the affinity mask; at most 64.
// 0 when the handle or its workers cannot be made.
PRORES_API WPREncoderHandle WPROpenEncoder(int threadCount, WPRThreadStartCallback onStart);
// 0 and one whole frame in output (its length in *frameSize); -50 for a null
// argument, an unknown type, a source other than even-width '2vuy' rows or an
// output smaller than the buffer size; -1 when the coder fails or its
// pictures do not fit.
PRORES_API int WPREncodeFrame(WPREncoderHandle encoder, const WPRCodecInfo* info, const WPRFrameDescription* source,
                              void* output, int outputCapacity, int* frameSize);
PRORES_API void WPRCloseEncoder(WPREncoderHandle encoder);

PRORES_API WPRDecoderHandle WPROpenDecoder(int threadCount, WPRThreadStartCallback onStart);
// mode 0 the whole frame, 1 its first field in time (full width, half
// height), 2 half width and half height; other values as 0. The frame's size
// on success; -1 for an invalid frame or a destination smaller than the
// picture; -50 for a null argument.
PRORES_API int WPRDecodeFrame(WPRDecoderHandle decoder, const void* frame, int frameBytes,
                              const WPRFrameDescription* destination, int mode);
PRORES_API void WPRCloseDecoder(WPRDecoderHandle decoder);

// A decoder of the caller's put in front of the library's coder for the frames
// it takes, for every decoder handle (qvn::platform::codec::SetProResEngine);
// null: the coder alone.
PRORES_API void WPRSetFrameEngine(qvn::platform::codec::ProResEngine engine);

}  // extern "C"
