#pragma once

// Stream decoders of the codec layer (MPEG-1/2 video and H.264, AVC-Intra
// included) behind a small object of four entries: bytes go in, in chunks;
// information calls steer the decoder, report its status and copy a ready
// picture into planes the caller describes. Pictures leave in decode order;
// callers that need display order reorder themselves.

#include <cstddef>
#include <cstdint>

#include "platform/codec/CodecLock.h"

namespace qvn::platform::codec {

// Asked by name at opening ("err_printf", "wrn_printf", "inf_printf": a
// printf-like function taking (const char* format, ...)); null for a name
// the caller does not provide.
using ResourceCallback = void* (*)(const char* name);
using MessageFunction = void (*)(const char* format, ...);

struct StreamDecoder {
  // bytes, count: takes them as part of the current picture and returns
  // count. No bytes: the picture is complete and is decoded now; the result
  // is non-zero when the status has news (a picture ready, or an error).
  size_t (*copyBytes)(StreamDecoder* self, const uint8_t* bytes, size_t count);
  // An information call (identifiers below); 0 on success.
  int32_t (*information)(StreamDecoder* self, uint32_t offset, uint32_t identifier, void* pointer, uint32_t size);
  // Ends decoding (flag is the caller's; any value).
  void (*done)(StreamDecoder* self, int32_t flag);
  // Releases the object (also when done was not called).
  void (*free)(StreamDecoder* self);
};

using OpenStreamFunction = StreamDecoder* (*)(ResourceCallback resources, int32_t, int32_t);

// What opening a codec's library gives: its open entry.
struct StreamCodecModule {
  OpenStreamFunction open = nullptr;
};

// The module of CodecFamily::Mpeg2 or CodecFamily::H264, null while the
// family is switched off (or for another family).
const StreamCodecModule* LoadStreamCodec(CodecFamily family);

// Threads each decoder opened from now on decodes with (slice threads, so
// pictures are not delayed); 0 lets the library choose. 1 at start. A decoder
// of several threads also copies its pictures out in bands, on threads of
// its own started when it opens.
void SetStreamDecoderThreads(int threads);

namespace stream_info {
// Opening calls; accepted and without effect.
inline constexpr uint32_t kOpenSetup1 = 0x10002;
inline constexpr uint32_t kOpenSetup2 = 0x101B7;
inline constexpr uint32_t kOpenSetup3 = 0x10000;
inline constexpr uint32_t kOpenSetup4 = 0x101B3;
inline constexpr uint32_t kOpenSetup5 = 0x10202;
// A new picture starts: bytes taken so far and not yet decoded are dropped.
inline constexpr uint32_t kStartPicture = 0x10001;
// Returns kPictureComplete when a picture is ready.
inline constexpr uint32_t kCompletion = 0x10003;
// Returns the status word.
inline constexpr uint32_t kStatus = 0x10010;
// pointer: a `const uint32_t*` variable that receives the address of eleven
// words: 0 width, 1 height, 2 chroma format (1 4:2:0, 2 4:2:2, 3 4:4:4),
// 3 progressive, 4 and 5 frame rate numerator and denominator, 6 bit depth,
// 7 and 8 the display aspect ratio terms (reduced), 9 and 10 the coded size.
// -1 before the first picture.
inline constexpr uint32_t kSequenceInfo = 0x10014;
// pointer: a `const uint8_t*` variable that receives the address of a
// record whose 32-bit value at byte 16 is the matrix-coefficients code, or
// null when the stream gives none.
inline constexpr uint32_t kMatrixRecord = 0x10102;
// pointer: a `const uint8_t*` variable that receives the address of the
// ready picture's record: 16-bit decode number at byte 0, 32-bit coding type
// (1 I, 2 P, 3 B, 0 other) at byte 4, 32-bit progressive flag at byte 88.
inline constexpr uint32_t kPictureRecord = 0x1000F;
// pointer: a PictureDescription; copies the ready picture into it (0 on
// success) and the picture stops being ready.
inline constexpr uint32_t kCopyPicture = 0x10007;
// End of stream: decodes the bytes gathered, then hands out the pictures the
// decoder still holds, one per call. Returns kPictureComplete while one is
// ready, 0 once all are out (the decoder then starts over for new bytes).
// Bytes given while pictures are still held drop them.
inline constexpr uint32_t kDrain = 0x10020;
// offset: decode on that many frame threads (0: one per core), pictures then
// leaving a few pushes later; accepted before the first bytes only (-1
// after, or when the decoder cannot be opened so).
inline constexpr uint32_t kFrameThreads = 0x10021;
// pointer: a PictureDescription. Keeps the ready picture aside, replacing the
// one kept before, to be copied later with kCopyHeldPicture into planes like
// the description's: a reorder hold without a copy of its own. 0 when it is
// kept (it stops being ready); 1 when it would not go into such planes as it
// is (sizes or formats differ, or the planes are refused: copy it now with
// kCopyPicture, it stays ready); -1 without a ready picture.
inline constexpr uint32_t kHoldPicture = 0x10022;
// pointer: a PictureDescription; copies the picture kept by kHoldPicture into
// it (0 on success), which stays kept. -1 when none is kept.
inline constexpr uint32_t kCopyHeldPicture = 0x10023;
}  // namespace stream_info

// Status words: MPEG-1/2 decoders.
inline constexpr uint32_t kMpegPictureReady = 0x100000;
inline constexpr uint32_t kMpegFrameReady = 0x1;
inline constexpr uint32_t kMpegBitstreamError = 0x1000000;
// H.264 decoders.
inline constexpr uint32_t kAvcPictureReady = 0x400000;
inline constexpr uint32_t kAvcErrorMask = 0x1000002;
inline constexpr uint32_t kAvcBitstreamError = 0x1000000;
inline constexpr uint32_t kPictureComplete = 0x400000;

inline constexpr size_t kPictureRecordSize = 96;
inline constexpr size_t kMatrixRecordSize = 32;

// Where kCopyPicture puts a picture. FourCC 'I420' or 'I422': planes 0 to 2
// are Y, U and V; 'YUYV': plane 0 holds Y0 U Y1 V. Rows are rowSize bytes
// apart. The picture is scaled to width x height when its own size differs.
struct PictureDescription {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fourCC = 0;
  uint32_t reserved3 = 0;
  uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  uint32_t reserved7 = 0;
  uint32_t rowSize[3] = {0, 0, 0};
  uint32_t reserved11[5] = {};
};

}  // namespace qvn::platform::codec
