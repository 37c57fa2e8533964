/*
 * Decodes ProRes 4:2:2 frames without alpha into packed 8-bit UYVY or YUY2, whole or as a single
 * set of alternate lines. DecodeFrame checks the frame and its header, then takes the one or two
 * pictures in stream order: ReadPicture cuts a picture into slices, a PictureJob describes where
 * its lines go, and the runner calls RunSlice for each slice. A slice decodes its planes,
 * transforms them into local buffers and packs them into the destination. Slices share the job and
 * change only its failure flag, and each writes its own part of the picture, so they can run in
 * any order.
 */
#include "codecs/prores/ProResEngine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "codecs/prores/ProResIdct.h"
#include "platform/codec/FourCC.h"

namespace qvn::codecs::prores {
namespace codec = platform::codec;
namespace {

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// The coefficient orders of the format, in natural (row-major) positions.
constexpr uint8_t kProgressiveScan[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 16, 17, 24, 25, 18, 19, 26, 27, 4,  5,  12, 20, 13, 6,
    7,  14, 21, 28, 29, 22, 15, 23, 30, 31, 32, 33, 40, 48, 41, 34, 35, 42, 49, 56, 57, 50,
    43, 36, 37, 44, 51, 58, 59, 52, 45, 38, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// For fields, whose lines lie twice as far apart, the order goes down the first columns earlier
// than the progressive one does.
constexpr uint8_t kInterlacedScan[64] = {
    0,  8,  1,  9,  16, 24, 17, 25, 2,  10, 3,  11, 18, 26, 19, 27, 32, 40, 33, 34, 41, 48,
    56, 49, 42, 35, 43, 50, 57, 58, 51, 59, 4,  12, 5,  6,  13, 20, 28, 21, 14, 7,  15, 22,
    29, 36, 44, 37, 30, 23, 31, 38, 45, 52, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// Codebooks: bits 7..5 the Rice order, 4..2 the exp-Golomb order, 1..0 the
// prefix length where the code switches from Rice to exp-Golomb.
constexpr uint8_t kFirstDcCodebook = 0xB8;
// The book for the next DC difference is chosen by the previous code, capped at 6.
constexpr uint8_t kDcCodebooks[7] = {0x04, 0x28, 0x28, 0x4D, 0x4D, 0x70, 0x70};
// Runs and levels adapt in the same way: the previous run, capped at 15, and the previous level,
// capped at 9, are the indexes.
constexpr uint8_t kRunCodebooks[16] = {0x06, 0x06, 0x05, 0x05, 0x04, 0x29, 0x29, 0x29,
                                       0x29, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x4C};
constexpr uint8_t kLevelCodebooks[10] = {0x04, 0x0A, 0x05, 0x06, 0x04, 0x28, 0x28, 0x28, 0x28, 0x4C};

// Big-endian bits of one plane, cached 64 at a time. Bytes are read up to
// `limit` (the end of the frame); bits past the plane's end are no code's: a
// code reaching there is caught by Left() going negative.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t bytes, const uint8_t* limit)
      : m_start(data), m_next(data), m_limit(limit), m_bits(static_cast<int64_t>(bytes) * 8) {
    Refill();
  }

  // At least 32 bits in the cache.
  void Refill() {
    // Skipping up to 32 bits after a refill is always covered, and with 32 or more still cached
    // there might be no room for another word.
    if (m_avail >= 32) return;
    uint32_t w;
    // The fast load needs four readable bytes. Near the end of the frame the word is put together
    // bytewise, with zeros for what lies beyond.
    if (m_limit - m_next >= 4) {
      std::memcpy(&w, m_next, 4);
      w = __builtin_bswap32(w);
    } else {
      w = 0;
      for (int i = 0; i < 4; ++i) w = (w << 8) | (m_next + i < m_limit ? m_next[i] : 0);
    }
    // The new word goes directly below the unread bits, which sit at the top. With 20 bits left
    // the shift is 12, and the word fills bits 43 down to 12.
    m_cache |= uint64_t{w} << (32 - m_avail);
    m_avail += 32;
    // The pointer advances even when zeros were supplied, so that Left() goes on counting and
    // turns negative after an overrun.
    m_next += 4;
  }
  // The next 32 bits (Refill first).
  uint32_t Peek32() const { return static_cast<uint32_t>(m_cache >> 32); }
  void Skip(unsigned n) {
    m_cache <<= n;
    m_avail -= static_cast<int>(n);
  }
  // Bits of the plane left (negative once a code ran past its end).
  int64_t Left() const { return m_bits - ((m_next - m_start) * 8 - m_avail); }

 private:
  const uint8_t* m_start;
  const uint8_t* m_next;
  const uint8_t* m_limit;
  int64_t m_bits;
  uint64_t m_cache = 0;
  int m_avail = 0;
};

// The code word at the top of `bits` in `codebook`: its length, 0 when it
// cannot be one.
constexpr unsigned CodeAt(uint32_t bits, unsigned codebook, unsigned& value) {
  const unsigned switchBits = codebook & 3;
  const unsigned riceOrder = codebook >> 5;
  const unsigned expOrder = (codebook >> 2) & 7;
  // The zero prefix picks the branch. The count is undefined for 0, so an empty word is given 31,
  // which makes the length too large and is rejected below.
  const unsigned q = bits == 0 ? 31 : static_cast<unsigned>(__builtin_clz(bits));
  if (q > switchBits) {
    // Exp-Golomb branch, with values going on where the Rice codes stop. In book 0x28 (orders 1
    // and 2, switch 0) the word 0100 has q = 1, so n = 2 + 2 = 4 and the value is 4 - 4 + 2 = 2.
    const unsigned n = expOrder - switchBits + (q << 1);
    if (n > 31) return 0;
    value = (bits >> (32 - n)) - (1u << expOrder) + ((switchBits + 1) << riceOrder);
    return n;
  }
  // Order 0 is handled apart because the shift below would be by 32, which is undefined. In book
  // 0x28 the word 11 has q = 0 and one low bit, so it gives 1 in 2 bits.
  if (riceOrder != 0) {
    value = (q << riceOrder) + ((bits << (q + 1)) >> (32 - riceOrder));
    return q + 1 + riceOrder;
  }
  value = q;
  return q + 1;
}

// Code words of up to kLookupBits bits by table: value << 4 | length, 0 for
// longer ones.
constexpr int kLookupBits = 9;
struct CodeTable {
  // Four bits hold a length of up to 9 and twelve bits the value, which is why larger values are
  // kept out of the table.
  uint16_t entry[1 << kLookupBits];
};

constexpr CodeTable MakeTable(unsigned codebook) {
  CodeTable t{};
  for (uint32_t i = 0; i < (1u << kLookupBits); ++i) {
    unsigned value = 0;
    // The index is moved to the top with zeros below it. Codes of up to nine bits don't depend on
    // those zeros; longer ones would, so their entries stay 0.
    const unsigned n = CodeAt(i << (32 - kLookupBits), codebook, value);
    if (i != 0 && n != 0 && n <= kLookupBits && value < 4096) t.entry[i] = static_cast<uint16_t>(value << 4 | n);
  }
  return t;
}

template <size_t N>
struct Tables {
  CodeTable t[N];
};
template <size_t N>
constexpr Tables<N> MakeTables(const uint8_t (&codebooks)[N]) {
  Tables<N> out{};
  for (size_t i = 0; i < N; ++i) out.t[i] = MakeTable(codebooks[i]);
  return out;
}

// The distinct codebooks of the DC, run and level codes, one table each.
constexpr uint8_t kTabledCodebooks[] = {0x04, 0x05, 0x06, 0x0A, 0x28, 0x29, 0x4C, 0x4D, 0x70};
constexpr auto kTables = MakeTables(kTabledCodebooks);

constexpr const CodeTable& TableOf(uint8_t codebook) {
  // The search has no end test. It runs while the constexpr reference arrays are built, so a
  // codebook absent from the list stops compilation.
  size_t i = 0;
  while (kTabledCodebooks[i] != codebook) ++i;
  return kTables.t[i];
}
template <size_t N>
struct TableRefs {
  const CodeTable* t[N];
};
template <size_t N>
constexpr TableRefs<N> RefsOf(const uint8_t (&codebooks)[N]) {
  TableRefs<N> out{};
  for (size_t i = 0; i < N; ++i) out.t[i] = &TableOf(codebooks[i]);
  return out;
}
constexpr auto kDcTables = RefsOf(kDcCodebooks);
constexpr auto kRunTables = RefsOf(kRunCodebooks);
constexpr auto kLevelTables = RefsOf(kLevelCodebooks);

// One adaptive Rice / exp-Golomb code word. False when it cannot be one.
inline bool ReadCode(BitReader& r, unsigned codebook, unsigned& value) {
  r.Refill();
  const unsigned n = CodeAt(r.Peek32(), codebook, value);
  // A rejected word has length 0, so nothing is skipped, and value keeps what it held before.
  r.Skip(n);
  return n != 0;
}

inline bool ReadCode(BitReader& r, const CodeTable& table, unsigned codebook, unsigned& value) {
  r.Refill();
  const uint32_t bits = r.Peek32();
  // Zero means that the word is longer than nine bits or no code at all, and CodeAt settles which.
  // In book 0x28 a word starting with 0100 finds 0x24: value 2, length 4.
  const unsigned e = table.entry[bits >> (32 - kLookupBits)];
  if (e != 0) {
    value = e >> 4;
    r.Skip(e & 15);
    return true;
  }
  const unsigned n = CodeAt(bits, codebook, value);
  r.Skip(n);
  return n != 0;
}

bool DecodeDc(BitReader& r, int16_t* blocks, int count) {
  unsigned code;
  if (!ReadCode(r, kFirstDcCodebook, code)) return false;
  // The sign is folded into the lowest bit: codes 0, 1, 2, 3 stand for 0, -1, 1, -2.
  int16_t dc = static_cast<int16_t>((code >> 1) ^ (0u - (code & 1)));
  blocks[0] = dc;
  // This only selects the book for the first difference.
  code = 5;
  unsigned sign = 0;
  for (int i = 1; i < count; ++i) {
    const unsigned book = std::min(code, 6u);
    if (!ReadCode(r, *kDcTables.t[book], kDcCodebooks[book], code)) return false;
    if (code != 0) {
      // An odd code flips the sign of the previous difference and an even one keeps it. From a
      // positive start, code 3 gives -2, a second 3 gives +2, and a 4 after that again +2; code 0
      // resets to positive.
      sign ^= 0u - (code & 1);
    } else {
      sign = 0;
    }
    dc = static_cast<int16_t>(dc + static_cast<int>((((code + 1) >> 1) ^ sign) - sign));
    blocks[64 * i] = dc;
  }
  // Running past the plane isn't tested here: the first Left() in DecodeAc finds it.
  return true;
}

// count is a power of two; the coefficients of all blocks interleave.
bool DecodeAc(BitReader& r, int16_t* blocks, int count, const uint8_t* scan) {
  const int log2Count = __builtin_ctz(static_cast<unsigned>(count));
  const unsigned mask = static_cast<unsigned>(count) - 1;
  const unsigned maxCoeffs = 64u << log2Count;
  unsigned run = 4, level = 2;
  // Starting at the last block's DC position means the first step lands on scan index 1 or later,
  // so AC codes can't overwrite a DC.
  for (unsigned pos = mask;;) {
    const int64_t left = r.Left();
    if (left <= 0) {
      // Exactly zero bits left is a regular end; fewer means that the last code ran over the end.
      if (left < 0) return false;
      break;
    }
    r.Refill();
    // Fewer than 32 remaining bits that are all zero are padding and end the plane. The size test
    // comes first because it also keeps the shift within 1 to 31.
    if (left < 32 && (r.Peek32() >> (32 - left)) == 0) break;
    const unsigned runBook = std::min(run, 15u);
    if (!ReadCode(r, *kRunTables.t[runBook], kRunCodebooks[runBook], run)) return false;
    pos += run + 1;
    // This bound keeps the scan index below 64 and so the write below inside its block.
    if (pos >= maxCoeffs) return false;
    const unsigned levelBook = std::min(level, 9u);
    if (!ReadCode(r, *kLevelTables.t[levelBook], kLevelCodebooks[levelBook], level)) return false;
    // Levels are coded less one, since a zero level would be a run instead. The raised value also
    // selects the next level book.
    level += 1;
    // A level code takes 31 bits at most: its sign is in the cache.
    const unsigned sign = 0u - (r.Peek32() >> 31);
    r.Skip(1);
    // The low bits of pos name the block and the rest the scan index. With 8 blocks, pos 7 and a
    // run of 9 lead to pos 17, which is block 1 at scan index 2.
    blocks[((pos & mask) << 6) + scan[pos >> log2Count]] = static_cast<int16_t>((level ^ sign) - sign);
  }
  return true;
}

using IdctPut = void (*)(const int16_t*, const int16_t*, uint8_t*, ptrdiff_t);

// The kernel, and whether it takes its blocks and matrices transposed.
struct Kernel {
  IdctPut put;
  bool transposed;
};

Kernel ChosenKernel() {
#if defined(__SSE2__)
  return {IdctPut8Sse2, true};
#else
  return {IdctPut8Plain, false};
#endif
}

// Positions in the order the kernel takes them.
void Arrange(const uint8_t in[64], uint8_t out[64], bool transposed, bool positions) {
  for (int i = 0; i < 64; ++i) {
    if (!transposed) {
      out[i] = in[i];
    } else if (positions) {
      out[i] = static_cast<uint8_t>((in[i] & 7) * 8 + (in[i] >> 3));
    } else {
      out[(i & 7) * 8 + (i >> 3)] = in[i];
    }
  }
}

struct Slice {
  // Points into the caller's frame and owns nothing, so the frame has to outlive the job.
  const uint8_t* data;
  uint32_t size;
  int mbX, mbY, mbCount;
};

enum class Order { UYVY, YUY2 };

// One picture's slices and where their lines go: picture line p is frame
// line p * lineStep + lineOffset, destination row (frame line - base) / step.
struct PictureJob {
  uint8_t scan[64];
  uint8_t lumaMatrix[64];
  uint8_t chromaMatrix[64];
  const Slice* slices;
  const uint8_t* end;  // of the frame
  const codec::PictureRows* out;
  Order order;
  int packWidth;
  int lineStep, lineOffset;
  int base, step, outLines;
  IdctPut idct;
  // Set by whichever slice fails first and read by the others, hence atomic.
  std::atomic<bool> failed{false};
};

// Sizes the stack buffers of DecodeSlice. ReadPicture holds to it by refusing a slice width
// exponent above 3.
constexpr int kMaxSliceMbs = 8;

void PackRows(const PictureJob& job, const Slice& s, const uint8_t* y, const uint8_t* u, const uint8_t* v) {
  const int x0 = s.mbX * 16;
  // Cuts the slice at the right edge: at width 1290 the last macroblock starts at 1280 and only 10
  // of its 16 pixels are written. An odd width can leave none, hence the return.
  const int pixels = std::min(s.mbCount * 16, job.packWidth - x0);
  if (pixels <= 0) return;
  const int yAt = job.order == Order::YUY2 ? 0 : 1;
  const int cAt = 1 - yAt;
  for (int r = 0; r < 16; ++r) {
    const int line = (s.mbY * 16 + r) * job.lineStep + job.lineOffset - job.base;
    // Lines above the base or between steps belong to the field that isn't wanted. The sign is
    // tested first, since base can be 1 while the first line is 0.
    if (line < 0 || line % job.step != 0) continue;
    const int row = line / job.step;
    // Rows only grow with r, so nothing further down can fit either. This trims heights that
    // aren't a multiple of 16.
    if (row >= job.outLines) break;
    uint8_t* o = job.out->buffer + static_cast<size_t>(row) * job.out->rowBytes + static_cast<size_t>(x0) * 2;
    const uint8_t* yr = y + r * 128;
    const uint8_t* ur = u + r * 64;
    const uint8_t* vr = v + r * 64;
    for (int k = 0; k < pixels / 2; ++k) {
      o[4 * k + yAt] = yr[2 * k];
      o[4 * k + cAt] = ur[k];
      o[4 * k + yAt + 2] = yr[2 * k + 1];
      o[4 * k + cAt + 2] = vr[k];
    }
  }
}

// DC then AC coefficients of `count` blocks of one plane.
bool DecodePlane(const uint8_t* data, size_t bytes, const uint8_t* limit, int16_t* blocks, int count,
                 const uint8_t* scan) {
  // DecodeAc stores only nonzero coefficients, and the same buffer serves luma, Cb and Cr in turn,
  // so leftovers must be cleared.
  std::memset(blocks, 0, sizeof(int16_t) * 64 * static_cast<size_t>(count));
  BitReader r(data, bytes, limit);
  return DecodeDc(r, blocks, count) && DecodeAc(r, blocks, count, scan);
}

bool DecodeSlice(const PictureJob& job, const Slice& s) {
  // The first six bytes can be read without a test because ReadPicture refuses smaller slices.
  const uint8_t* d = s.data;
  const int headerSize = d[0] >> 3;
  int qscale = std::clamp<int>(d[1], 1, 224);
  // Above 128 the scale goes on in steps of 4: 128 stays 128, 129 becomes 132 and 224 becomes 512.
  qscale = qscale > 128 ? (qscale - 96) << 2 : qscale;
  const int size = static_cast<int>(s.size);
  const int ySize = static_cast<int>(Be16(d + 2));
  const int uSize = static_cast<int>(Be16(d + 4));
  // A short header has no Cr size, so Cr gets what the others leave. A header of 8 bytes or more
  // states it in bytes 6 and 7, which need the size test first.
  int vSize = size - ySize - uSize - headerSize;
  if (headerSize > 7) {
    if (size < 8) return false;
    vSize = static_cast<int>(Be16(d + 6));
  }
  if (vSize < 0 || headerSize + ySize + uSize + vSize > size) return false;
  const uint8_t* planes = d + headerSize;

  alignas(16) int16_t lumaQ[64];
  alignas(16) int16_t chromaQ[64];
  for (int i = 0; i < 64; ++i) {
    // Matrix and scan are already in the kernel's order, so weights and coefficients match index
    // by index.
    lumaQ[i] = static_cast<int16_t>(job.lumaMatrix[i] * qscale);
    chromaQ[i] = static_cast<int16_t>(job.chromaMatrix[i] * qscale);
  }
  alignas(16) int16_t blocks[4 * kMaxSliceMbs * 64];
  alignas(16) uint8_t y[16 * 128];
  alignas(16) uint8_t u[16 * 64];
  alignas(16) uint8_t v[16 * 64];

  const int lumaBlocks = s.mbCount * 4;
  if (!DecodePlane(planes, static_cast<size_t>(ySize), job.end, blocks, lumaBlocks, job.scan)) return false;
  for (int mb = 0; mb < s.mbCount; ++mb) {
    const int16_t* b = blocks + mb * 4 * 64;
    uint8_t* o = y + mb * 16;
    // The four luma blocks of a macroblock lie top left, top right, bottom left, bottom right; 8 *
    // 128 is eight lines down.
    job.idct(b, lumaQ, o, 128);
    job.idct(b + 64, lumaQ, o + 8, 128);
    job.idct(b + 128, lumaQ, o + 8 * 128, 128);
    job.idct(b + 192, lumaQ, o + 8 * 128 + 8, 128);
  }
  if (uSize + vSize > 0) {
    const int chromaBlocks = s.mbCount * 2;
    for (int plane = 0; plane < 2; ++plane) {
      const uint8_t* at = planes + ySize + (plane == 0 ? 0 : uSize);
      uint8_t* dst = plane == 0 ? u : v;
      if (!DecodePlane(at, static_cast<size_t>(plane == 0 ? uSize : vSize), job.end, blocks, chromaBlocks, job.scan))
        return false;
      for (int mb = 0; mb < s.mbCount; ++mb) {
        // Chroma has half the width but the full height, so a macroblock holds two blocks, one
        // above the other.
        job.idct(blocks + mb * 128, chromaQ, dst + mb * 8, 64);
        job.idct(blocks + mb * 128 + 64, chromaQ, dst + mb * 8 + 8 * 64, 64);
      }
    }
  } else {
    // No chroma coded: mid grey (511 of 10 bits).
    std::memset(u, 128, sizeof u);
    std::memset(v, 128, sizeof v);
  }
  PackRows(job, s, y, u, v);
  return true;
}

void RunSlice(void* context, int index, int /*thread*/) {
  auto* job = static_cast<PictureJob*>(context);
  // Once a slice has failed the picture is lost, so the remaining ones are passed over. Relaxed
  // order is enough, as the flag protects no other data.
  if (job->failed.load(std::memory_order_relaxed)) return;
  if (!DecodeSlice(*job, job->slices[index])) job->failed.store(true, std::memory_order_relaxed);
}

// The slice table of the picture at `buf` (`bytes` to the frame's end):
// libavcodec's checks. The picture's size, or -1.
int64_t ReadPicture(const FrameHeader& h, const uint8_t* buf, size_t bytes, std::vector<Slice>& slices) {
  if (bytes < 8) return -1;
  const size_t headerSize = buf[0] >> 3;
  if (headerSize < 8 || headerSize > bytes) return -1;
  const uint32_t pictureSize = Be32(buf + 1);
  if (pictureSize > bytes) return -1;
  const int log2SliceWidth = buf[7] >> 4;
  if (log2SliceWidth > 3 || (buf[7] & 0xF) != 0) return -1;
  const int mbWidth = (h.width + 15) >> 4;
  // Each field has half the lines: a height of 1080 gives 34 macroblock rows per field and 68 for
  // a progressive frame.
  const int mbHeight = h.frameType != 0 ? (h.height + 31) >> 5 : (h.height + 15) >> 4;
  // What remains after the full-width slices is split into powers of two, one slice for each bit
  // set. 45 macroblocks at width 8 give 5 slices and then 4 and 1, so 7.
  const int perRow = (mbWidth >> log2SliceWidth) + __builtin_popcount(mbWidth & ((1 << log2SliceWidth) - 1));
  const size_t count = static_cast<size_t>(mbHeight) * static_cast<size_t>(perRow);
  // The table is in the frame: checked before it sizes anything.
  if (count == 0 || headerSize + count * 2 > bytes) return -1;
  slices.resize(count);
  const uint8_t* index = buf + headerSize;
  const uint8_t* data = index + count * 2;
  const uint8_t* end = buf + bytes;
  int mbCount = 1 << log2SliceWidth;
  int mbX = 0, mbY = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t n = Be16(index + 2 * i);
    // Six bytes are the least a slice header takes, and the data must end within the frame.
    if (n < 6 || n > static_cast<size_t>(end - data)) return -1;
    while (mbWidth - mbX < mbCount) mbCount >>= 1;
    // By now mbCount has been halved until it fits the rest of the row, so it stays a power of
    // two, as DecodeAc requires.
    slices[i] = Slice{data, n, mbX, mbY, mbCount};
    data += n;
    mbX += mbCount;
    if (mbX == mbWidth) {
      mbCount = 1 << log2SliceWidth;
      mbX = 0;
      ++mbY;
    }
  }
  if (mbX != 0 || mbY != mbHeight) return -1;
  // The caller moves on by this size to find the second field.
  return pictureSize;
}

bool IsUyvy(uint32_t fourCC) {
  // These codes share one byte order, with chroma before luma.
  return fourCC == codec::MakeFourCC("UYVY") || fourCC == codec::MakeFourCC("yuv2") ||
         fourCC == codec::MakeFourCC("2vuy");
}

}  // namespace

bool ReadFrameHeader(const uint8_t* buf, size_t bytes, FrameHeader& h) {
  h = FrameHeader{};
  if (bytes < 20) return false;
  h.headerSize = static_cast<int>(Be16(buf));
  if (static_cast<size_t>(h.headerSize) > bytes || Be16(buf + 2) > 1) return false;
  h.width = static_cast<int>(Be16(buf + 8));
  h.height = static_cast<int>(Be16(buf + 10));
  h.frameType = (buf[12] >> 2) & 3;
  h.chroma444 = (buf[12] & 0xC0) == 0xC0;
  h.alpha = buf[17] & 0xF;
  if (h.alpha > 2 || h.width == 0 || h.height == 0) return false;
  const uint8_t flags = buf[19];
  size_t at = 20;
  // The matrices are optional and follow byte 20, luma first, so chroma starts at 84 or, without a
  // luma matrix, at 20.
  if ((flags & 2) != 0) {
    if (bytes - at < 64) return false;
    std::memcpy(h.lumaMatrix, buf + at, 64);
    at += 64;
  } else {
    std::memset(h.lumaMatrix, 4, 64);
  }
  if ((flags & 1) != 0) {
    if (bytes - at < 64) return false;
    std::memcpy(h.chromaMatrix, buf + at, 64);
  } else {
    // Without its own matrix chroma takes the luma one, whether read or the default of 4s, so luma
    // has to be settled first.
    std::memcpy(h.chromaMatrix, h.lumaMatrix, 64);
  }
  return true;
}

int DecodeFrame(const uint8_t* frame, size_t size, const codec::PictureRows& out, codec::ProResScale scale,
                codec::SliceRunner& runner) {
  // 28 bytes are the 4-byte size, the 4-byte tag and the 20 fixed bytes of the frame header.
  if (frame == nullptr || out.buffer == nullptr || size < 28) return kInvalidFrame;
  const size_t frameSize = Be32(frame);
  if (frameSize < 28 || frameSize > size || std::memcmp(frame + 4, "icpf", 4) != 0) return kInvalidFrame;
  Order order;
  if (IsUyvy(out.fourCC)) {
    order = Order::UYVY;
  } else if (out.fourCC == codec::MakeFourCC("YUY2")) {
    order = Order::YUY2;
  } else {
    return kInvalidFrame;
  }
  if (scale == codec::ProResScale::kHalf) return kNotTaken;
  const uint8_t* buf = frame + 8;
  size_t left = frameSize - 8;
  FrameHeader h;
  if (!ReadFrameHeader(buf, left, h)) return kDamaged;
  if (h.chroma444 || h.alpha != 0) return kNotTaken;
  const bool interlaced = h.frameType != 0;
  const bool topFirst = h.frameType == 1;
  const int lines = scale == codec::ProResScale::kFull ? h.height : h.height / 2;
  if (out.width < h.width || out.height < lines || out.rowBytes < static_cast<size_t>(h.width) * 2)
    return kSmallDestination;
  buf += h.headerSize;
  left -= static_cast<size_t>(h.headerSize);

  // Kept per thread so that its storage is reused from frame to frame. Other threads reach it only
  // through job.slices, which points into the calling thread's vector.
  thread_local std::vector<Slice> slices;
  static const Kernel kernel = ChosenKernel();
  const int pictures = !interlaced ? 1 : scale == codec::ProResScale::kFirstField ? 1 : 2;
  for (int p = 0; p < pictures; ++p) {
    if (left == 0) return kDamaged;
    const int64_t pictureSize = ReadPicture(h, buf, left, slices);
    if (pictureSize < 0) return kDamaged;
    // A new job for each picture starts with a clear failure flag.
    PictureJob job;
    Arrange(interlaced ? kInterlacedScan : kProgressiveScan, job.scan, kernel.transposed, true);
    Arrange(h.lumaMatrix, job.lumaMatrix, kernel.transposed, false);
    Arrange(h.chromaMatrix, job.chromaMatrix, kernel.transposed, false);
    job.slices = slices.data();
    job.end = frame + frameSize;
    job.out = &out;
    job.order = order;
    job.packWidth = h.width & ~1;
    job.lineStep = interlaced ? 2 : 1;
    // The first picture of a bottom-field-first frame holds the odd lines.
    job.lineOffset = interlaced && ((p == 0) != topFirst) ? 1 : 0;
    if (scale == codec::ProResScale::kFull) {
      job.base = 0;
      job.step = 1;
      job.outLines = h.height;
    } else {
      job.base = interlaced && !topFirst ? 1 : 0;
      job.step = 2;
      job.outLines = h.height / 2;
    }
    job.idct = kernel.put;
    // The job lives on this stack and its flag is read next, so Run must not return before the
    // slices are finished.
    runner.Run(static_cast<int>(slices.size()), RunSlice, &job);
    // Slices that succeeded have already written their pixels, so the destination may be partly
    // filled when damage is reported.
    if (job.failed.load()) return kDamaged;
    buf += pictureSize;
    left -= static_cast<size_t>(pictureSize);
  }
  return kDecoded;
}

}  // namespace qvn::codecs::prores
