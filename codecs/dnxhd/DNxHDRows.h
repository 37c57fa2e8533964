#pragma once

// VC-3 coding-unit reading: the bounded big-endian bit reader, the frame
// header with its row offsets, and the entropy decoder of one macroblock row.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/dnxhd/DNxHDKernels.h"
#include "codecs/dnxhd/Vc3Tables.h"

namespace qvn::dnxhd {

// Big-endian bits of [begin, end); bits past end read as zero. The window
// holds count_ bits at its top; a refill tops it up to 56..63 from the 8 bytes
// at next_. That offset was set by the previous refill, so the load need not
// wait for the codes decoded since.
class DNxHDBitReader {
 public:
  DNxHDBitReader(const uint8_t* begin, const uint8_t* end)
      : begin_(begin), size_(static_cast<size_t>(end - begin)) {}
  void Restart(size_t offset) {
    next_ = offset < size_ ? offset : size_;
    window_ = 0;
    count_ = 0;
    Refill();
  }
  void Refill() {
    uint64_t w;
    if (next_ + 8 <= size_) {
      std::memcpy(&w, begin_ + next_, 8);
      w = __builtin_bswap64(w);
    } else {
      w = TailWord();
    }
    window_ |= w >> count_;
    next_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  // The window; its top 56 bits at least are valid after a refill.
  uint64_t Peek64() const { return window_; }
  // n bits, at most as many as are valid.
  void Skip(int n) {
    window_ <<= n;
    count_ -= static_cast<unsigned>(n);
  }
  // 1..32 bits; at least 32 stay valid.
  uint32_t Take(int n) {
    const uint32_t v = static_cast<uint32_t>(window_ >> (64 - n));
    Skip(n);
    if (count_ < 32) Refill();
    return v;
  }
  // True once bits beyond the end have been consumed.
  bool PastEnd() const { return next_ * 8 > size_ * 8 + count_; }

 private:
  uint64_t TailWord() const;  // the last bytes of the unit and zeros past it
  const uint8_t* begin_;
  size_t size_;
  size_t next_ = 0;  // byte offset of the next word to load
  uint64_t window_ = 0;
  unsigned count_ = 0;
};

struct DNxHDHeader {
  int32_t interlaceFlags = 0, activeLines = 0, samplesPerLine = 0, bitDepthCode = 0, flagByte34Bit2 = 0;
  int32_t compressionId = 0, flagByte44Bit7 = 0;
};

enum : int {
  kDNxHDHeaderPrefix = -101,
  kDNxHDHeaderVersion = -102,
  kDNxHDHeaderLines = -106,
  kDNxHDRunPast63 = -5,
  kDNxHDRowUnreadable = -112,
};

inline constexpr int kDNxHDMaxRows = 68;

// Reads the header fields of a coding unit (at least 640 bytes); 0 or -101, -102, -106.
int DNxHDEngine_ParseHeader(const uint8_t* unit, DNxHDHeader& h);
// Row count (0 reads as 68) and the offsets; the count is returned, -1 above 68.
int DNxHDEngine_ReadRowOffsets(const uint8_t* unit, uint32_t* offsets);

// Decodes macroblock row `rowOffset` of a coding unit of unitSize bytes into
// mbPerRow * 512 coefficients, dequantised as DNxHDDequantise does (each AC
// coefficient as it is decoded). 0, -5 (run past 63) or -112 (the row starts
// outside the unit, or a row other than the last reads past it). On -5 and
// -112 the macroblock that failed holds its coefficients as decoded, not
// dequantised, and the macroblocks after it are zero.
int DNxHDEntropyDecodeRow(const DNxHDCompressionEntry& e, const uint8_t* unit, size_t unitSize, uint32_t rowOffset,
                          int mbPerRow, bool lastRow, int16_t* rowBuffer);

}  // namespace qvn::dnxhd
