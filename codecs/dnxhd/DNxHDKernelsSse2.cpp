/*
 * Vector versions of the inverse transform and the packers, matching the scalar ones bit for bit.
 * Both transforms first fill DC-only blocks directly, then hand blocks with large coefficients to
 * DNxHDIdct, and only then run a row pass in 32 bits, a column pass and a clamp to -512..511. The
 * AVX2 one handles two rows, then all eight columns, at once; the SSE2 one takes single rows and
 * four columns. The packers add a bias, narrow with unsigned saturation and interleave or store
 * the bytes. State is limited to constant tables.
 */
#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>

#include "codecs/dnxhd/DNxHDKernels.h"

namespace qvn::dnxhd {
namespace {

// Row-pass constants by row group, as pairs for the multiply-adds: the even
// half (x0, x2) and (x4, x6) gives a0..a3, the odd half (x1, x3) and (x5, x7)
// gives b0..b3.
struct RowTable {
  // Pair i of a02 and a46 belongs to a[i] of the scalar row pass, pair i of b13 and b57 to b[i].
  // For a[1], K4 * (x0 - x4) + K6 * x2 - K2 * x6 is split into (K4, K6) here and (-K4, -K2) there.
  int16_t a02[8], a46[8], b13[8], b57[8];
};

constexpr RowTable MakeRowTable(int16_t K4, int16_t K2, int16_t K6, int16_t K1, int16_t K3, int16_t K5,
                                int16_t K7) {
  return RowTable{{K4, K2, K4, K6, K4, static_cast<int16_t>(-K6), K4, static_cast<int16_t>(-K2)},
                  {K4, K6, static_cast<int16_t>(-K4), static_cast<int16_t>(-K2), static_cast<int16_t>(-K4), K2, K4,
                   static_cast<int16_t>(-K6)},
                  {K1, K3, K3, static_cast<int16_t>(-K7), K5, static_cast<int16_t>(-K1), K7,
                   static_cast<int16_t>(-K5)},
                  {K5, K7, static_cast<int16_t>(-K1), static_cast<int16_t>(-K5), K7, K3, K3,
                   static_cast<int16_t>(-K1)}};
}

// The struct alone needs only the alignment of int16_t. With the array at a multiple of 16 and
// four members of 16 bytes each, every member starts on a 16-byte boundary, which the aligned load
// in Load relies on.
alignas(16) constexpr RowTable kRowTables[4] = {
    MakeRowTable(16384, 21407, 8867, 22725, 19266, 12873, 4520),
    MakeRowTable(22725, 29692, 12299, 31521, 26722, 17855, 6270),
    MakeRowTable(21407, 27969, 11585, 29692, 25172, 16819, 5906),
    MakeRowTable(19266, 25172, 10426, 26722, 22654, 15137, 5315)};
constexpr int kRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};
// The same row biases as in the scalar transform; the two tables must change together.
constexpr int32_t kRounder[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

inline __m128i Load(const RowTable& t, const int16_t (RowTable::*m)[8]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(t.*m));
}

// One row: four 32-bit outputs in `lo` (positions 0..3) and four in `hi` (4..7).
QVN_DNXHD_NO_FUZZ_COVERAGE __attribute__((always_inline)) inline void RowPass(const int16_t* row, int r, __m128i& lo, __m128i& hi) {
  const RowTable& t = kRowTables[kRowGroup[r]];
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  // Words x0 x2 x1 x3 x4 x6 x5 x7: the pairs are dwords 0, 1, 2, 3.
  x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  // Each shuffle repeats one pair in all four dwords, so a single madd multiplies it by the
  // factors of four outputs.
  const __m128i p02 = _mm_shuffle_epi32(x, 0x00), p13 = _mm_shuffle_epi32(x, 0x55);
  const __m128i p46 = _mm_shuffle_epi32(x, 0xAA), p57 = _mm_shuffle_epi32(x, 0xFF);
  const __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p02, Load(t, &RowTable::a02)),
                                                _mm_madd_epi16(p46, Load(t, &RowTable::a46))),
                                  _mm_set1_epi32(kRounder[r]));
  const __m128i b = _mm_add_epi32(_mm_madd_epi16(p13, Load(t, &RowTable::b13)),
                                  _mm_madd_epi16(p57, Load(t, &RowTable::b57)));
  lo = _mm_srai_epi32(_mm_add_epi32(a, b), 11);
  // a - b comes out as positions 7, 6, 5, 4, so the dwords are reversed to give 4 to 7.
  hi = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(a, b), 11), _MM_SHUFFLE(0, 1, 2, 3));
}

// (a * k) >> 16 on 32-bit lanes with a 16-bit k: a is split into round(a / 2^16)
// and a signed low half, so that both products come from 16-bit multiply-adds.
struct Mul {
  // k sits in the lower word of low and the upper word of high, with zero in the other. The cast
  // to uint16_t matters for a negative k: sign extension would put -1 in the upper word of low and
  // mix h into that product.
  explicit Mul(int16_t k)
      : low(_mm_set1_epi32(static_cast<uint16_t>(k))),
        high(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(k)) << 16))) {}
  __m128i operator()(__m128i a) const {
    // Adding 0x8000 makes up for madd reading the lower word as signed. With a = 40000 and k =
    // 23170, h is 1 and the lower word is -25536. The low product >> 16 is -9029, the high one
    // 23170, and their sum 14141 equals (40000 * 23170) >> 16.
    const __m128i h = _mm_srai_epi32(_mm_add_epi32(a, _mm_set1_epi32(0x8000)), 16);
    const __m128i v = _mm_or_si128(_mm_and_si128(a, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(h, 16));
    return _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(v, low), 16), _mm_madd_epi16(v, high));
  }
  __m128i low, high;
};

// The column pass over four columns; x[r] holds row r of them.
QVN_DNXHD_NO_FUZZ_COVERAGE __attribute__((always_inline)) inline void ColumnPass(const __m128i* x, __m128i* out) {
  const Mul t1(13036), t2(27146), t3(-21746), c4(23170);
  const __m128i t = _mm_sub_epi32(_mm_add_epi32(t3(x[3]), x[3]), x[5]);
  const __m128i u = _mm_add_epi32(_mm_add_epi32(t3(x[5]), x[5]), x[3]);
  const __m128i tp = _mm_add_epi32(t1(x[7]), x[1]);
  const __m128i tm = _mm_sub_epi32(t1(x[1]), x[7]);
  const __m128i b0 = _mm_add_epi32(u, tp), q = _mm_sub_epi32(tm, t);
  const __m128i p = _mm_sub_epi32(tp, u), w = _mm_add_epi32(t, tm);
  // Doubled after the truncation, as in the scalar form; doubling the factor instead would change
  // low bits and would not fit 16 bits.
  const __m128i b1 = _mm_slli_epi32(c4(_mm_add_epi32(w, p)), 1);
  const __m128i b2 = _mm_slli_epi32(c4(_mm_sub_epi32(p, w)), 1);
  const __m128i f0 = _mm_add_epi32(t2(x[6]), x[2]), f1 = _mm_sub_epi32(t2(x[2]), x[6]);
  const __m128i e0 = _mm_add_epi32(x[4], x[0]), e1 = _mm_sub_epi32(x[0], x[4]);
  const __m128i a0 = _mm_add_epi32(f0, e0), a3 = _mm_sub_epi32(e0, f0);
  const __m128i a1 = _mm_add_epi32(f1, e1), a2 = _mm_sub_epi32(e1, f1);
  out[0] = _mm_srai_epi32(_mm_add_epi32(b0, a0), 6);
  out[1] = _mm_srai_epi32(_mm_add_epi32(b1, a1), 6);
  out[2] = _mm_srai_epi32(_mm_add_epi32(b2, a2), 6);
  out[3] = _mm_srai_epi32(_mm_add_epi32(q, a3), 6);
  out[4] = _mm_srai_epi32(_mm_sub_epi32(a3, q), 6);
  out[5] = _mm_srai_epi32(_mm_sub_epi32(a2, b2), 6);
  out[6] = _mm_srai_epi32(_mm_sub_epi32(a1, b1), 6);
  out[7] = _mm_srai_epi32(_mm_sub_epi32(a0, b0), 6);
}

// Coefficients beyond this magnitude could overflow the row pass's 32-bit sums
// (the dequantiser never makes them; a corrupt DC can).
constexpr int16_t kExactLimit = 8191;

// 8-bit output samples of eight reconstructed values.
inline __m128i Convert(__m128i v, __m128i bias, bool tenBit) {
  v = _mm_add_epi16(v, bias);
  return tenBit ? _mm_srai_epi16(v, 2) : v;
}

inline __m128i LoadRow(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The column pass on 256-bit vectors: the left and right four columns at once,
// with the same operations lane by lane as ColumnPass.
struct Mul256 {
  // The target attribute allows AVX2 instructions in this function without enabling them for the
  // whole file.
  __attribute__((target("avx2"))) explicit Mul256(int16_t k)
      : low(_mm256_set1_epi32(static_cast<uint16_t>(k))),
        high(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(k)) << 16))) {}
  __attribute__((target("avx2"))) __m256i operator()(__m256i a) const {
    const __m256i h = _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(0x8000)), 16);
    const __m256i v = _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(h, 16));
    return _mm256_add_epi32(_mm256_srai_epi32(_mm256_madd_epi16(v, low), 16), _mm256_madd_epi16(v, high));
  }
  __m256i low, high;
};

// Any change to ColumnPass has to be repeated here, or the two transforms drift apart.
QVN_DNXHD_NO_FUZZ_COVERAGE __attribute__((target("avx2"), always_inline)) inline void ColumnPass256(const __m256i* x,
                                                                                                   __m256i* out) {
  const Mul256 t1(13036), t2(27146), t3(-21746), c4(23170);
  const __m256i t = _mm256_sub_epi32(_mm256_add_epi32(t3(x[3]), x[3]), x[5]);
  const __m256i u = _mm256_add_epi32(_mm256_add_epi32(t3(x[5]), x[5]), x[3]);
  const __m256i tp = _mm256_add_epi32(t1(x[7]), x[1]);
  const __m256i tm = _mm256_sub_epi32(t1(x[1]), x[7]);
  const __m256i b0 = _mm256_add_epi32(u, tp), q = _mm256_sub_epi32(tm, t);
  const __m256i p = _mm256_sub_epi32(tp, u), w = _mm256_add_epi32(t, tm);
  const __m256i b1 = _mm256_slli_epi32(c4(_mm256_add_epi32(w, p)), 1);
  const __m256i b2 = _mm256_slli_epi32(c4(_mm256_sub_epi32(p, w)), 1);
  const __m256i f0 = _mm256_add_epi32(t2(x[6]), x[2]), f1 = _mm256_sub_epi32(t2(x[2]), x[6]);
  const __m256i e0 = _mm256_add_epi32(x[4], x[0]), e1 = _mm256_sub_epi32(x[0], x[4]);
  const __m256i a0 = _mm256_add_epi32(f0, e0), a3 = _mm256_sub_epi32(e0, f0);
  const __m256i a1 = _mm256_add_epi32(f1, e1), a2 = _mm256_sub_epi32(e1, f1);
  out[0] = _mm256_srai_epi32(_mm256_add_epi32(b0, a0), 6);
  out[1] = _mm256_srai_epi32(_mm256_add_epi32(b1, a1), 6);
  out[2] = _mm256_srai_epi32(_mm256_add_epi32(b2, a2), 6);
  out[3] = _mm256_srai_epi32(_mm256_add_epi32(q, a3), 6);
  out[4] = _mm256_srai_epi32(_mm256_sub_epi32(a3, q), 6);
  out[5] = _mm256_srai_epi32(_mm256_sub_epi32(a2, b2), 6);
  out[6] = _mm256_srai_epi32(_mm256_sub_epi32(a1, b1), 6);
  out[7] = _mm256_srai_epi32(_mm256_sub_epi32(a0, b0), 6);
}

// The cast leaves the upper half undefined; the insert then fills it.
__attribute__((target("avx2"), always_inline)) inline __m256i Pair(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Two rows at once, row ra in the low 128 bits and rb in the high: the same
// steps as RowPass, each lane with its row's table and rounder.
QVN_DNXHD_NO_FUZZ_COVERAGE __attribute__((target("avx2"), always_inline)) inline void RowPass2(const int16_t* blk,
                                                                                              int ra, int rb,
                                                                                              __m256i& lo, __m256i& hi) {
  const RowTable& ta = kRowTables[kRowGroup[ra]];
  const RowTable& tb = kRowTables[kRowGroup[rb]];
  __m256i x = Pair(LoadRow(blk + 8 * ra), LoadRow(blk + 8 * rb));
  // These shuffles work inside each 128-bit half, so the two rows never mix.
  x = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i p02 = _mm256_shuffle_epi32(x, 0x00), p13 = _mm256_shuffle_epi32(x, 0x55);
  const __m256i p46 = _mm256_shuffle_epi32(x, 0xAA), p57 = _mm256_shuffle_epi32(x, 0xFF);
  const __m256i rounder = Pair(_mm_set1_epi32(kRounder[ra]), _mm_set1_epi32(kRounder[rb]));
  // Each half is multiplied by the table of its own row, because two neighbouring rows belong to
  // different groups.
  const __m256i a = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(p02, Pair(Load(ta, &RowTable::a02), Load(tb, &RowTable::a02))),
                                                      _mm256_madd_epi16(p46, Pair(Load(ta, &RowTable::a46), Load(tb, &RowTable::a46)))),
                                     rounder);
  const __m256i b = _mm256_add_epi32(_mm256_madd_epi16(p13, Pair(Load(ta, &RowTable::b13), Load(tb, &RowTable::b13))),
                                     _mm256_madd_epi16(p57, Pair(Load(ta, &RowTable::b57), Load(tb, &RowTable::b57))));
  lo = _mm256_srai_epi32(_mm256_add_epi32(a, b), 11);
  // Reverses the dwords within each half, giving positions 4 to 7 of both rows.
  hi = _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_sub_epi32(a, b), 11), _MM_SHUFFLE(0, 1, 2, 3));
}

// True when any coefficient is beyond the exact limit.
inline bool OutsideExactLimit(const int16_t* blk) {
  // Keeps the largest and smallest value per column and compares only at the end. Testing both
  // ends avoids an absolute value, which -32768 does not have in 16 bits.
  __m128i mx = LoadRow(blk), mn = mx;
  for (int r = 1; r < 8; ++r) {
    const __m128i x = LoadRow(blk + 8 * r);
    mx = _mm_max_epi16(mx, x);
    mn = _mm_min_epi16(mn, x);
  }
  const __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(mx, _mm_set1_epi16(kExactLimit)),
                                       _mm_cmplt_epi16(mn, _mm_set1_epi16(-kExactLimit)));
  return _mm_movemask_epi8(outside) != 0;
}

// True when every coefficient but the DC is 0.
inline bool DcOnly(const int16_t* blk) {
  // The mask has ones only in word 0, so the DC is removed from the first row before the rest is
  // collected. An all-zero block passes as well.
  __m128i rest = _mm_andnot_si128(_mm_cvtsi32_si128(0xFFFF), LoadRow(blk));
  for (int r = 1; r < 8; ++r) rest = _mm_or_si128(rest, LoadRow(blk + 8 * r));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(rest, _mm_setzero_si128())) == 0xFFFF;
}

// A block with only its DC set. Its row pass gives X = (16384 * dc + 65536) >> 11
// across row 0 and the rounders >> 11 below it (1, 1, 0, 0, 0, 0, 0): rows 1 and
// 2 hold 1, the rest 0. Through the column pass, where no product of 1 reaches
// 2^16, output row r is (X + d_r) >> 6 in every column, d = 2, 0, 0, -1, -1, 0,
// 0, 0; each then clamped to -512..511. Exact for any DC in 32 bits.
inline void DcOnlyRows(int16_t* blk) {
  // This is 8 * dc + 32. For dc = 4 it is 64: rows 3 and 4 get 63 >> 6 = 0 and the others 1, so a
  // single fill value for the block would be wrong.
  const int32_t x = (16384 * int32_t{blk[0]} + kRounder[0]) >> 11;
  auto sample = [](int32_t v) { return static_cast<int16_t>(v < -512 ? -512 : (v > 511 ? 511 : v)); };
  const __m128i top = _mm_set1_epi16(sample((x + 2) >> 6)), mid = _mm_set1_epi16(sample(x >> 6));
  const __m128i low = _mm_set1_epi16(sample((x - 1) >> 6));
  const __m128i rows[8] = {top, mid, mid, low, low, mid, mid, mid};
  for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(blk + 8 * r), rows[r]);
}

}  // namespace

// Asks the processor at run time; without AVX2 the instructions of DNxHDIdctAvx2 would fault.
bool DNxHDHasAvx2() { return __builtin_cpu_supports("avx2"); }

QVN_DNXHD_NO_FUZZ_COVERAGE __attribute__((target("avx2"))) void DNxHDIdctAvx2(int16_t* blk) {
  // Comes before the limit test because the DC shortcut is exact for any DC, even one beyond
  // kExactLimit.
  if (DcOnly(blk)) {
    DcOnlyRows(blk);
    return;
  }
  // The scalar transform reads and writes the same block, which is still untouched at this point.
  if (OutsideExactLimit(blk)) {
    DNxHDIdct(blk);
    return;
  }
  // Rows in pairs, the first in the low half; x[r] then holds row r's left
  // half low, its right half high. A pair of zero rows gives its rounders >> 11.
  __m256i x[8], out[8];
#pragma GCC unroll 4
  for (int r = 0; r < 8; r += 2) {
    const __m128i both = _mm_or_si128(LoadRow(blk + 8 * r), LoadRow(blk + 8 * r + 8));
    // Rows 0 and 1 take the full pass even when both are zero, which yields the same constants, 32
    // and 1. A pair with one zero row also takes it, with the zero row producing its bias >> 11.
    if (r > 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(both, _mm_setzero_si128())) == 0xFFFF) {
      x[r] = _mm256_set1_epi32(kRounder[r] >> 11);
      x[r + 1] = _mm256_set1_epi32(kRounder[r + 1] >> 11);
      continue;
    }
    __m256i lo, hi;
    RowPass2(blk, r, r + 1, lo, hi);
    // lo has positions 0 to 3 of both rows and hi positions 4 to 7. 0x20 joins the low halves into
    // the whole of row r, 0x31 the high halves into row r + 1.
    x[r] = _mm256_permute2x128_si256(lo, hi, 0x20);
    x[r + 1] = _mm256_permute2x128_si256(lo, hi, 0x31);
  }
  ColumnPass256(x, out);
  const __m128i low = _mm_set1_epi16(-512), high = _mm_set1_epi16(511);
  for (int r = 0; r < 8; ++r) {
    // packs saturates to 16 bits first, which cannot affect the outcome: whatever it clips lies
    // far outside -512..511 and is clamped anyway.
    const __m128i v = _mm_min_epi16(
        _mm_max_epi16(_mm_packs_epi32(_mm256_castsi256_si128(out[r]), _mm256_extracti128_si256(out[r], 1)), low), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blk + 8 * r), v);
  }
}

// Needs no alignment of the block, as rows are loaded and stored unaligned.
QVN_DNXHD_NO_FUZZ_COVERAGE void DNxHDIdctSse2(int16_t* blk) {
  if (DcOnly(blk)) {
    DcOnlyRows(blk);
    return;
  }
  // The same test as OutsideExactLimit, and needed for the same reason: RowPass adds in 32 bits
  // without a check.
  __m128i mx = LoadRow(blk), mn = mx;
  for (int r = 1; r < 8; ++r) {
    const __m128i x = LoadRow(blk + 8 * r);
    mx = _mm_max_epi16(mx, x);
    mn = _mm_min_epi16(mn, x);
  }
  const __m128i outside = _mm_or_si128(_mm_cmpgt_epi16(mx, _mm_set1_epi16(kExactLimit)),
                                       _mm_cmplt_epi16(mn, _mm_set1_epi16(-kExactLimit)));
  if (_mm_movemask_epi8(outside) != 0) {
    DNxHDIdct(blk);
    return;
  }
  // A zero row's multiply-adds give its rounder >> 11, as the transform defines it.
  __m128i lo[8], hi[8];
#pragma GCC unroll 8
  // All eight rows have to be finished before the columns start, since each column takes one value
  // from every row.
  for (int r = 0; r < 8; ++r) RowPass(blk + 8 * r, r, lo[r], hi[r]);
  __m128i left[8], right[8];
  // lo holds columns 0 to 3 and hi columns 4 to 7; they are independent of each other and meet
  // again in the packs below.
  ColumnPass(lo, left);
  ColumnPass(hi, right);
  const __m128i low = _mm_set1_epi16(-512), high = _mm_set1_epi16(511);
  for (int r = 0; r < 8; ++r) {
    const __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(left[r], right[r]), low), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blk + 8 * r), v);
  }
}

// Writes exactly 32 bytes per line, with no alignment needed for dst or linePitch.
QVN_DNXHD_NO_FUZZ_COVERAGE void DNxHDPackMacroblockSse2(const int16_t* mb, uint8_t* dst, int linePitch, int bitDepth, bool uyvy) {
  const bool tenBit = bitDepth != 8;
  const __m128i bias = _mm_set1_epi16(tenBit ? 514 : 128);
  for (int line = 0; line < 16; ++line) {
    const int16_t* base = mb + (line < 8 ? 0 : 256) + (line & 7) * 8;
    // The left luma block fills bytes 0 to 7 and the right one, 64 values further on, bytes 8 to
    // 15. packus clamps to 0..255.
    const __m128i y = _mm_packus_epi16(Convert(LoadRow(base), bias, tenBit), Convert(LoadRow(base + 64), bias, tenBit));
    const __m128i cbcr =
        _mm_packus_epi16(Convert(LoadRow(base + 128), bias, tenBit), Convert(LoadRow(base + 192), bias, tenBit));
    // cbcr has eight Cb bytes followed by eight Cr bytes; shifting a copy down by 8 lets the
    // unpack alternate them.
    const __m128i c = _mm_unpacklo_epi8(cbcr, _mm_srli_si128(cbcr, 8));  // Cb0 Cr0 Cb1 Cr1 ...
    __m128i* o = reinterpret_cast<__m128i*>(dst + static_cast<std::ptrdiff_t>(line) * linePitch);
    if (uyvy) {
      // The order of the operands sets the byte order: c first gives Cb0 Y0 Cr0 Y1, y first gives
      // Y0 Cb0 Y1 Cr0.
      _mm_storeu_si128(o, _mm_unpacklo_epi8(c, y));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(c, y));
    } else {
      _mm_storeu_si128(o, _mm_unpacklo_epi8(y, c));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(y, c));
    }
  }
}

// Goes line by line across all macroblocks, where the scalar form finishes one macroblock at a
// time; the bytes written are the same.
void DNxHDPackPlanarRowSse2(const int16_t* row, int mbCount, uint8_t* luma, uint8_t* chroma, int width, int crOffset,
                            int lines, int bitDepth) {
  const bool tenBit = bitDepth != 8;
  const __m128i bias = _mm_set1_epi16(tenBit ? 514 : 128);
  const std::ptrdiff_t half = width / 2;
  for (int line = 0; line < lines; ++line) {
    const int offset = (line < 8 ? 0 : 256) + (line & 7) * 8;
    uint8_t* y = luma + static_cast<std::ptrdiff_t>(line) * width;
    uint8_t* cb = chroma + static_cast<std::ptrdiff_t>(line) * half;
    uint8_t* cr = cb + crOffset;
    int m = 0;
    // Macroblocks by pairs: the chroma of two fills one 16-byte store per plane.
    for (; m + 1 < mbCount; m += 2) {
      const int16_t* s0 = row + 512 * m + offset;
      // The next macroblock, 8 * 64 = 512 values on.
      const int16_t* s1 = s0 + 512;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16 * m),
                       _mm_packus_epi16(Convert(LoadRow(s0), bias, tenBit), Convert(LoadRow(s0 + 64), bias, tenBit)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16 * m + 16),
                       _mm_packus_epi16(Convert(LoadRow(s1), bias, tenBit), Convert(LoadRow(s1 + 64), bias, tenBit)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + 8 * m), _mm_packus_epi16(Convert(LoadRow(s0 + 128), bias, tenBit),
                                                                                Convert(LoadRow(s1 + 128), bias, tenBit)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + 8 * m), _mm_packus_epi16(Convert(LoadRow(s0 + 192), bias, tenBit),
                                                                                Convert(LoadRow(s1 + 192), bias, tenBit)));
    }
    // The last macroblock when mbCount is odd: with 5, pairs start at 0 and 2 and m = 4 is left
    // over.
    if (m < mbCount) {
      const int16_t* s0 = row + 512 * m + offset;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16 * m),
                       _mm_packus_epi16(Convert(LoadRow(s0), bias, tenBit), Convert(LoadRow(s0 + 64), bias, tenBit)));
      const __m128i c = _mm_packus_epi16(Convert(LoadRow(s0 + 128), bias, tenBit), Convert(LoadRow(s0 + 192), bias, tenBit));
      // Stores only 8 bytes per chroma plane, as a full 16-byte store would run past this
      // macroblock's share of the line. Cb is the lower half of c, Cr the upper.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + 8 * m), c);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + 8 * m), _mm_srli_si128(c, 8));
    }
  }
}

}  // namespace qvn::dnxhd
