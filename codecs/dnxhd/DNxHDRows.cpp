#include "codecs/dnxhd/DNxHDRows.h"

#include <emmintrin.h>

#include <cstring>

#include "codecs/dnxhd/DNxHDKernels.h"

namespace qvn::dnxhd {

uint64_t DNxHDBitReader::TailWord() const {
  uint64_t w = 0;
  for (size_t i = 0; i < 8; ++i) w = (w << 8) | (next_ + i < size_ ? begin_[next_ + i] : 0u);
  return w;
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

namespace {

// The dequantiser's factors for one scale, by matrix (luma, chroma) and scan
// position: the scale times the weight, and what is added to the product
// before the shift (all modulo 65536, as DNxHDDequantise computes them).
struct ScanScale {
  uint16_t mul[2][64];
  uint16_t add[2][64];
};

void MakeScanScale(ScanScale& s, int qscale, const DNxHDCompressionEntry& e, uint32_t b) {
  for (int m = 0; m < 2; ++m) {
    const uint8_t* weights = m ? e.chromaWeights : e.lumaWeights;
    for (int p = 0; p < 64; ++p) {
      const uint16_t w = static_cast<uint16_t>(static_cast<uint32_t>(qscale) * weights[kDNxHDZigzag[p]]);
      s.mul[m][p] = w;
      s.add[m][p] = static_cast<uint16_t>((w != b ? w >> 1 : 0) + b / 2);
    }
  }
}

// 1024 bytes by 16-byte stores (a string store is slow to start at this size).
inline void ClearMacroblock(int16_t* mb) {
  const __m128i z = _mm_setzero_si128();
  for (int i = 0; i < 512; i += 32) {
    __m128i* p = reinterpret_cast<__m128i*>(mb + i);
    asm("" : "+r"(p));  // keeps the compiler from making the loop a string store again
    _mm_storeu_si128(p, z);
    _mm_storeu_si128(p + 1, z);
    _mm_storeu_si128(p + 2, z);
    _mm_storeu_si128(p + 3, z);
  }
}

enum : int { kMacroblockDone = 0, kRowEndsHere = 1 };

// One AC code read from the top of a window: the level code and its sign, the
// extension and the run code that follow it.
struct AcCode {
  int length;  // bits taken
  uint32_t sign, level;
  int run;
  bool end;    // the end-of-block code
  int table;   // 1..3: the level-code table that resolved it
};

template <int kExtBits>
inline AcCode ReadAcCode(const DNxHDCompressionEntry& e, uint64_t h) {
  const uint32_t top = static_cast<uint32_t>(h >> 32);
  const uint16_t* ac = e.acTable;
  uint16_t w;
  int table;
  if (static_cast<int>(top >> 24) <= e.firstLevelMax) {
    w = ac[top >> 24];
    table = 1;
    if (w & 0x80) return AcCode{w & 31, 0, 0, 0, true, 1};
  } else if (static_cast<int>(top >> 20) <= e.secondLevelMax) {
    w = ac[256 + ((top >> 20) & 255)];
    table = 2;
  } else {
    w = ac[512 + ((top >> 16) & 511)];
    table = 3;
  }
  int n = (w & 31) + 1;  // code and sign bit
  const uint32_t sign = static_cast<uint32_t>(h >> (64 - n)) & 1u;
  uint32_t level = w >> 9;
  if (w & 0x40) {
    level += static_cast<uint32_t>((h << n) >> (64 - kExtBits)) * 64;
    n += kExtBits;
  }
  int run = 0;
  if (w & 0x20) {
    const uint16_t rw = ac[1024 + static_cast<uint32_t>((h << n) >> 54)];
    run = rw >> 8;
    n += rw & 0xFF;
  }
  return AcCode{n, sign, level, run, false, table};
}

// Whole coefficients (level code, sign, extension, run) of at most kFastBits
// bits, looked up at once by the window's top kFastBits bits; length 0 where
// the code is longer or comes from the third level table. The codebooks are
// complete prefix codes, so what the first two tables and the run table give
// for these bits does not depend on the bits after them.
constexpr int kFastBits = 12;
constexpr uint8_t kFastEnd = 0xFF;
struct FastCode {
  uint16_t value;  // sign in bit 15, level below
  uint8_t length;
  uint8_t run;     // kFastEnd: end of block
};
struct FastCodes {
  FastCode code[1 << kFastBits];
};

template <int kExtBits>
void BuildFastCodes(const DNxHDCompressionEntry& e, FastCodes& f) {
  for (uint32_t i = 0; i < (1u << kFastBits); ++i) {
    const AcCode c = ReadAcCode<kExtBits>(e, uint64_t{i} << (64 - kFastBits));
    FastCode& o = f.code[i];
    o = FastCode{0, 0, 0};
    if (c.table > 2 || c.length > kFastBits || c.length <= 0) continue;
    o.length = static_cast<uint8_t>(c.length);
    o.run = c.end ? kFastEnd : static_cast<uint8_t>(c.run);
    o.value = static_cast<uint16_t>(c.sign << 15 | c.level);
  }
}

// The table of one of the compression table's entries; all lengths 0 (every
// code read the long way) for any other entry or one whose codebooks failed.
const FastCode* FastCodesFor(const DNxHDCompressionEntry& e) {
  struct All {
    FastCodes byKernel[kDNxHDEntryCount];
    FastCodes none{};
    All() {
      for (int k = 0; k < kDNxHDEntryCount; ++k) {
        const DNxHDCompressionEntry& t = DNxHDCompressionTable()[k];
        byKernel[k] = FastCodes{};
        if (!t.valid) continue;
        if (t.bitDepth == 8) {
          BuildFastCodes<4>(t, byKernel[k]);
        } else {
          BuildFastCodes<6>(t, byKernel[k]);
        }
      }
    }
  };
  static const All* all = new All();
  const int k = e.kernelIndex;
  if (k < 0 || k >= kDNxHDEntryCount || &e != &DNxHDCompressionTable()[k]) return all->none.code;
  return all->byKernel[k].code;
}

// One macroblock after its scale; the coefficients dequantised with `scale`
// when kDequant, else as decoded (sign and magnitude). 0, kRowEndsHere (the
// last row reached the unit's end: the macroblock is cleared), -5 or -112.
template <bool kDequant, int kBitDepth>
int DecodeMacroblock(const DNxHDCompressionEntry& e, DNxHDBitReader& br, int* dcPred, int16_t* mb,
                     const ScanScale& scale, bool lastRow) {
  constexpr int kExtBits = kBitDepth == 8 ? 4 : 6;
  constexpr int kShift = kBitDepth == 8 ? 5 : 3;
  const int dcShift = 64 - e.dcBits;
  for (int b = 0; b < 8; ++b) {
    int16_t* blk = mb + 64 * b;
    const int matrix = (b & 2) ? 1 : 0;
    const int comp = (b & 2) ? 1 + (b & 1) : 0;
    {
      br.Refill();
      const uint64_t h = br.Peek64();
      const uint8_t dc = e.dcTable[h >> dcShift];
      const int len = dc & 15, size = dc >> 4;
      int d = 0;
      if (size > 0) {
        d = static_cast<int>((h << len) >> (64 - size));
        if ((d >> (size - 1)) == 0) d -= (1 << size) - 1;
      }
      br.Skip(len + size);
      dcPred[comp] += d;
      blk[0] = static_cast<int16_t>(dcPred[comp]);
    }
    const uint16_t* mul = scale.mul[matrix];
    const uint16_t* add = scale.add[matrix];
    // A coefficient takes at most 17 + 6 + 10 bits, within the 56 a refill leaves.
    const FastCode* fast = FastCodesFor(e);
    auto put = [&](int p, uint32_t sign, uint32_t level) {
      int16_t v;
      if constexpr (kDequant) {
        const int mag = static_cast<uint16_t>(level * mul[p] + add[p]) >> kShift;
        v = static_cast<int16_t>((sign | level) == 0 ? 0 : (sign ? -mag : mag));
      } else {
        v = static_cast<int16_t>(sign << 15 | level);
      }
      blk[kDNxHDZigzag[p]] = v;
    };
    for (int p = 1;;) {
      br.Refill();
      const uint64_t h = br.Peek64();
      if (const FastCode f = fast[h >> (64 - kFastBits)]; f.length != 0) {
        br.Skip(f.length);
        if (f.run == kFastEnd) break;
        p += f.run;
        if (p > 63) return kDNxHDRunPast63;
        put(p, f.value >> 15, f.value & 0x7FFFu);
      } else {
        const AcCode c = ReadAcCode<kExtBits>(e, h);
        br.Skip(c.length);
        if (c.end) break;
        p += c.run;
        if (p > 63) return kDNxHDRunPast63;
        put(p, c.sign, c.level);
      }
      ++p;
      // A second short code without a refill: of the 56 bits, one code took
      // at most 33, so its 12 bits are still in the window.
      const FastCode g = fast[br.Peek64() >> (64 - kFastBits)];
      if (g.length == 0) continue;
      br.Skip(g.length);
      if (g.run == kFastEnd) break;
      p += g.run;
      if (p > 63) return kDNxHDRunPast63;
      put(p, g.value >> 15, g.value & 0x7FFFu);
      ++p;
    }
    if (br.PastEnd()) {
      if (lastRow) {
        // The last row stops where the unit ends; its other macroblocks stay zero.
        ClearMacroblock(mb);
        return kRowEndsHere;
      }
      return kDNxHDRowUnreadable;
    }
  }
  return kMacroblockDone;
}

template <int kBitDepth>
int DecodeRow(const DNxHDCompressionEntry& e, const uint8_t* unit, size_t unitSize, size_t start, int mbPerRow,
              bool lastRow, int16_t* rowBuffer) {
  DNxHDBitReader br(unit, unit + unitSize);  // local, so that it stays in registers
  br.Restart(start);
  constexpr uint32_t kB = kBitDepth == 8 ? 32 : 8;
  int dcPred[3] = {0, 0, 0};
  ScanScale scale;
  int scaleOf = -1;
  for (int m = 0; m < mbPerRow; ++m) {
    int16_t* mb = rowBuffer + 512 * m;
    ClearMacroblock(mb);
    const DNxHDBitReader atStart = br;
    const int startPred[3] = {dcPred[0], dcPred[1], dcPred[2]};
    const int qscale = static_cast<int>(br.Take(12) >> 1);
    if (qscale != scaleOf) {
      MakeScanScale(scale, qscale, e, kB);
      scaleOf = qscale;
    }
    int r = DecodeMacroblock<true, kBitDepth>(e, br, dcPred, mb, scale, lastRow);
    if (r == kMacroblockDone) continue;
    if (r < 0) {
      // A failed macroblock keeps its coefficients as decoded: decode it again without the dequantiser.
      br = atStart;
      std::memcpy(dcPred, startPred, sizeof startPred);
      ClearMacroblock(mb);
      br.Take(12);
      r = DecodeMacroblock<false, kBitDepth>(e, br, dcPred, mb, scale, lastRow);
    }
    const size_t rest = static_cast<size_t>(mbPerRow - m - 1) * 1024;
    if (rest > 0) std::memset(mb + 512, 0, rest);
    return r == kRowEndsHere ? 0 : r;
  }
  return 0;
}

}  // namespace

int DNxHDEntropyDecodeRow(const DNxHDCompressionEntry& e, const uint8_t* unit, size_t unitSize, uint32_t rowOffset,
                          int mbPerRow, bool lastRow, int16_t* rowBuffer) {
  if (uint64_t{rowOffset} + 640 >= unitSize) {
    std::memset(rowBuffer, 0, static_cast<size_t>(mbPerRow) * 1024);
    return kDNxHDRowUnreadable;
  }
  const size_t start = 640 + size_t{rowOffset};
  return e.bitDepth == 8 ? DecodeRow<8>(e, unit, unitSize, start, mbPerRow, lastRow, rowBuffer)
                         : DecodeRow<10>(e, unit, unitSize, start, mbPerRow, lastRow, rowBuffer);
}

}  // namespace qvn::dnxhd
