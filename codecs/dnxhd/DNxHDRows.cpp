#include "codecs/dnxhd/DNxHDRows.h"

#include <cstring>

#include "codecs/dnxhd/DNxHDKernels.h"

namespace qvn::dnxhd {

uint32_t DNxHDBitReader::TailWord() {
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w = (w << 8) | (next_ + i < end_ ? next_[i] : 0u);
  next_ += 4;
  return w;
}

void DNxHDBitReader::Restart(size_t offset) {
  const size_t size = static_cast<size_t>(end_ - begin_);
  next_ = begin_ + (offset < size ? offset : size);
  high_ = Word();
  low_ = Word();
  count_ = 64;
}

namespace {
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

int DNxHDEngine_ParseHeader(const uint8_t* unit, DNxHDHeader& h) {
  if (Be32(unit) != 0x00000280u) return kDNxHDHeaderPrefix;
  if (unit[4] != 1) return kDNxHDHeaderVersion;
  h.interlaceFlags = unit[5] & 3;
  h.activeLines = (unit[24] << 8) | unit[25];
  h.samplesPerLine = (unit[26] << 8) | unit[27];
  if (((unit[29] << 8) | unit[30]) != h.activeLines) return kDNxHDHeaderLines;
  h.bitDepthCode = unit[33] >> 5;
  h.flagByte34Bit2 = (unit[34] >> 2) & 1;
  h.compressionId = static_cast<int32_t>(Be32(unit + 40));
  h.flagByte44Bit7 = unit[44] >> 7;
  return 0;
}

int DNxHDEngine_ReadRowOffsets(const uint8_t* unit, uint32_t* offsets) {
  int count = unit[365];
  if (count == 0) count = kDNxHDMaxRows;
  if (count > kDNxHDMaxRows) return -1;
  for (int r = 0; r < count; ++r) offsets[r] = Be32(unit + 368 + 4 * r);
  return count;
}

int DNxHDEntropyDecodeRow(const DNxHDCompressionEntry& e, const uint8_t* unit, size_t unitSize, uint32_t rowOffset,
                          int mbPerRow, bool lastRow, int16_t* rowBuffer, DNxHDDequantiseFn dequantise) {
  std::memset(rowBuffer, 0, static_cast<size_t>(mbPerRow) * 1024);
  if (uint64_t{rowOffset} + 640 >= unitSize) return kDNxHDRowUnreadable;
  DNxHDBitReader br(unit, unit + unitSize);
  br.Restart(640 + size_t{rowOffset});
  const int extBits = e.bitDepth == 8 ? 4 : 6;
  const int dcShift = 32 - e.dcBits;
  int dcPred[3] = {0, 0, 0};
  for (int m = 0; m < mbPerRow; ++m) {
    int16_t* mb = rowBuffer + 512 * m;
    const int qscale = static_cast<int>(br.Take(12) >> 1);
    for (int b = 0; b < 8; ++b) {
      int16_t* blk = mb + 64 * b;
      const int comp = (b & 2) ? 1 + (b & 1) : 0;
      const uint8_t dc = e.dcTable[br.Peek32() >> dcShift];
      const int len = dc & 15, size = dc >> 4;
      br.Take(len);
      int d = 0;
      if (size > 0) {
        d = static_cast<int>(br.Take(size));
        if ((d >> (size - 1)) == 0) d -= (1 << size) - 1;
      }
      dcPred[comp] += d;
      blk[0] = static_cast<int16_t>(dcPred[comp]);
      for (int p = 1;;) {
        const uint32_t h = br.Peek32();
        uint16_t w;
        if (static_cast<int>(h >> 24) <= e.firstLevelMax) {
          w = e.acTable[h >> 24];
          if (w & 0x80) {
            br.Take(w & 31);
            break;
          }
        } else if (static_cast<int>(h >> 20) <= e.secondLevelMax) {
          w = e.acTable[256 + ((h >> 20) & 255)];
        } else {
          w = e.acTable[512 + ((h >> 16) & 511)];
        }
        const int n = (w & 31) + 1;  // code and sign bit
        uint32_t value = (((h >> (32 - n)) & 1u) << 15) | (w >> 9);
        br.Take(n);
        if (w & 0x40) value += br.Take(extBits) * 64;
        if (w & 0x20) {
          const uint16_t rw = e.acTable[1024 + (br.Peek32() >> 22)];
          p += rw >> 8;
          br.Take(rw & 0xFF);
        }
        if (p > 63) return kDNxHDRunPast63;
        blk[kDNxHDZigzag[p]] = static_cast<int16_t>(value);
        ++p;
      }
      if (br.PastEnd()) {
        if (lastRow) {
          // The last row stops where the unit ends; its other macroblocks stay zero.
          std::memset(mb, 0, 1024);
          return 0;
        }
        return kDNxHDRowUnreadable;
      }
    }
    dequantise(mb, qscale, e.lumaWeights, e.chromaWeights, e.bitDepth);
  }
  return 0;
}

}  // namespace qvn::dnxhd
