#pragma once

// VC-3 coding-unit reading: the bounded big-endian bit reader, the frame
// header with its row offsets, and the entropy decoder of one macroblock row.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/dnxhd/DNxHDKernels.h"
#include "codecs/dnxhd/Vc3Tables.h"

namespace qvn::dnxhd {

// A 64-bit window over [begin, end); words past end read as zero.
class DNxHDBitReader {
 public:
  DNxHDBitReader(const uint8_t* begin, const uint8_t* end) : begin_(begin), end_(end) {}
  void Restart(size_t offset);
  // 1..32 bits; inline, as the entropy decoder takes a few bits at a time.
  uint32_t Take(int n) {
    const uint32_t v = n == 32 ? high_ : high_ >> (32 - n);
    if (n == 32) {
      high_ = low_;
      low_ = 0;
    } else {
      high_ = (high_ << n) | (low_ >> (32 - n));
      low_ <<= n;
    }
    count_ -= n;
    if (count_ < 32) {
      const uint32_t w = Word();
      // count_ valid bits sit at the top of high_ (count_ < 32).
      high_ |= count_ == 0 ? w : w >> count_;
      low_ = count_ == 0 ? 0 : w << (32 - count_);
      count_ += 32;
    }
    return v;
  }
  uint32_t Peek32() const { return high_; }    // at least 32 bits are valid
  // True once bits beyond the end have been consumed.
  // The bits loaded beyond the end, less those not yet taken: positive once one was taken.
  bool PastEnd() const { return (next_ - end_) * 8 > count_; }

 private:
  uint32_t Word() {
    if (end_ - next_ >= 4) {
      uint32_t w;
      std::memcpy(&w, next_, 4);
      next_ += 4;
      return __builtin_bswap32(w);
    }
    return TailWord();
  }
  uint32_t TailWord();  // the last bytes of the unit and zeros past it
  const uint8_t* begin_;
  const uint8_t* end_;
  const uint8_t* next_ = nullptr;
  uint32_t high_ = 0, low_ = 0;
  int count_ = 0;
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
// mbPerRow * 512 coefficients, dequantised. 0, -5 (run past 63) or -112 (the
// row starts outside the unit, or a row other than the last reads past it).
int DNxHDEntropyDecodeRow(const DNxHDCompressionEntry& e, const uint8_t* unit, size_t unitSize, uint32_t rowOffset,
                          int mbPerRow, bool lastRow, int16_t* rowBuffer,
                          DNxHDDequantiseFn dequantise = DNxHDDequantise);

}  // namespace qvn::dnxhd
