#pragma once

// The intra-frame codecs of the codec layer: DV (DV25, DVCPRO 50, DVCPRO HD)
// and ProRes. Each decoder object belongs to one thread at a time; the
// callers serialise opening and closing where they need to (ProcessCodecLock).
// A family switched off with SetCodecAvailable opens nothing.

#include <cstddef>
#include <cstdint>

namespace qvn::platform::codec {

// Threads each intra-frame decoder opened from now on uses (the machine's
// processors, at most four, unless changed; pictures still leave at once):
// libavcodec's slice threads, and as many of its own, started with the
// decoder, that pack its pictures in bands.
void SetIntraDecodeThreads(int threads);

// ---- DV --------------------------------------------------------------------

// The DV information record: 72 bytes of 32-bit little-endian words. The
// caller sets word 0 to 72; on success width is at byte 4, height at byte 8
// and the scan type at byte 56 (1 progressive, 2 interlaced bottom field
// first, 3 interlaced top field first).
inline constexpr size_t kDvInfoSize = 72;
inline constexpr size_t kDvInfoWidth = 4;
inline constexpr size_t kDvInfoHeight = 8;
inline constexpr size_t kDvInfoScanType = 56;

// 0 when `size` bytes at `frame` begin a DV frame (the record is filled);
// -1 for a null argument or a record whose word 0 is not 72, -2 when no DV
// system matches the frame, -3 when DV is unavailable.
int DvGetInfo(const uint8_t* frame, size_t size, uint8_t* record);

struct DvDecoder;
// Null when DV is unavailable.
DvDecoder* DvNewDecoder();
void DvDoneDecoder(DvDecoder* decoder);

// The frame as 'YUY2' rows of rowBytes, width x height (at most the frame's;
// a smaller picture takes its top left part). mode 2 is the fast mode.
// 1 on success, 0 on failure (null argument, other FourCC, undecodable frame).
int DvDecompress(DvDecoder* decoder, const uint8_t* frame, size_t size, uint8_t* out, size_t rowBytes,
                 int width, int height, int mode, uint32_t fourCC);

// ---- ProRes ----------------------------------------------------------------

// What of a frame is decoded: the whole frame, or the first or second field in
// time of an interlaced frame (half height; a progressive frame has lines 0,
// 2, ... as its first field).
enum ProResPart : int { kProResWholeFrame = 1, kProResFirstField = 2, kProResSecondField = 3 };

// 8-bit 4:2:2 packed rows: 'UYVY' (also named 'yuv2' or '2vuy') or 'YUY2'.
struct PictureRows {
  uint8_t* buffer = nullptr;
  size_t rowBytes = 0;
  uint32_t fourCC = 0;
  int width = 0;
  int height = 0;
};

struct ProResDecoder;
ProResDecoder* ProResOpenDecoder();
void ProResCloseDecoder(ProResDecoder* decoder);
// `frame` is a standard frame (size word, "icpf", header, pictures); bytes
// after its size word are ignored. 0 on success; -1 null argument or bad
// layout, -2 a picture larger than the frame's geometry asks, -3 undecodable.
int ProResDecode(ProResDecoder* decoder, const uint8_t* frame, size_t size, const PictureRows& out, int part);

}  // namespace qvn::platform::codec
