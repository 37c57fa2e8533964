/*
 * Compresses 8-bit planar 4:2:2 pictures into coding units of fixed size with a pool of worker
 * threads. A frame is checked, its tables are set up, and its one or two units are tried up to
 * three times with a falling bit target. Each unit runs two passes over the workers: load and
 * transform, then estimate a scale and write the codes into each worker's own buffer, after which
 * the calling thread joins the buffers. Workers share the macroblock buffer and the header's row
 * table but touch separate rows, and the start and done events order their access. Bit count and
 * mean scale of one unit seed the search for the next, so units must be encoded one at a time.
 */
#include "codecs/dnxhd/DNxHDEncoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "codecs/dnxhd/DNxHDKernels.h"
#include "platform/debugout/debug_output.h"
#include "platform/win32/Event.h"
#include "platform/win32/Thread.h"
#include "toolbox/threads/CpuInfo.h"

namespace dx = qvn::dnxhd;
namespace pf = qvn::platform;

namespace {

constexpr int kHeaderBytes = 640, kEndMarkerBytes = 4, kMaxWorkers = 16;
constexpr uint32_t kYYUV = DNxHDMakeFourCC("YYUV"), kYY2F = DNxHDMakeFourCC("YY2F");
constexpr int kBadArgument = -200, kNoSse2 = -204, kUnknownType = -13, kWrongFourCC = -14, kNoRoom = -10;
constexpr int kMbInts = 512, kBlockInts = 64;
constexpr int kLoadAndTransform = 12, kAnalyseAndCode = 45;

struct TypeRow {
  uint32_t type, id, fourCC;
};
constexpr TypeRow kTypes[] = {{2, 1237, kYYUV}, {3, 1238, kYYUV}, {5, 1242, kYY2F},
                              {6, 1243, kYY2F}, {8, 1251, kYYUV}, {9, 1252, kYYUV}};
// targetBits per coding unit at quality 1.0.
int32_t TargetOf(uint32_t id) {
  switch (id) {
    case 1237: return 4720762;
    case 1238: return 7198678;
    case 1242: return 2357818;
    case 1243: return 3596776;
    case 1251: return 3602168;
    case 1252: return 2363210;
    default: return 0;
  }
}

bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Number of bits in the magnitude, the DC size class: 0 gives 0, -1 gives 1 and 5 gives 3.
int SizeOf(int v) {
  int n = 0;
  for (unsigned a = static_cast<unsigned>(v < 0 ? -v : v); a != 0; a >>= 1) ++n;
  return n;
}

// MSB-first writer of big-endian 32-bit words into [cursor, end); stops at the end.
class BitWriter {
 public:
  BitWriter(uint8_t* begin, uint8_t* end) : begin_(begin), cursor_(begin), end_(end) {}
  // Fewer than 32 bits stay pending between calls, so up to 32 new ones fit in the 64-bit
  // accumulator. With 20 pending, 16 more store one word and leave 4. A length of 0 changes
  // nothing.
  void Put(uint32_t value, int n) {
    if (n < 32) value &= (1u << n) - 1;
    acc_ = (acc_ << n) | value;
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      Store(static_cast<uint32_t>(acc_ >> count_));
      acc_ &= (uint64_t{1} << count_) - 1;
    }
  }
  // Pads the last word with zero bits.
  void Align32() {
    // Without the test an aligned stream would gain a whole zero word.
    if (count_ > 0) Put(0, 32 - count_);
  }
  size_t Bytes() const { return static_cast<size_t>(cursor_ - begin_); }
  bool Overflowed() const { return overflow_; }

 private:
  void Store(uint32_t w) {
    // Once a word is dropped the flag stays set, while the cursor still counts just the bytes
    // really written.
    if (end_ - cursor_ < 4) {
      overflow_ = true;
      return;
    }
    Put32(cursor_, w);
    cursor_ += 4;
  }
  uint8_t* begin_;
  uint8_t* cursor_;
  uint8_t* end_;
  uint64_t acc_ = 0;
  int count_ = 0;
  bool overflow_ = false;
};

struct CurvePoint {
  double qscale;
  int64_t bits;
};

// Interpolates the scale for `target` bits between (q0, b0) and (q1, b1).
// Below 1 the result is `fallback` (at least 1).
double Secant(const CurvePoint& p0, const CurvePoint& p1, double target, double fallback) {
  // Equal bit counts give no slope to divide by. Otherwise, points (4, 1000) and (8, 600) with
  // target 800 give a scale of 6.
  if (p1.bits == p0.bits) return std::max(1.0, std::min(p0.qscale, p1.qscale));
  const double c = (target - double(p0.bits)) * (p1.qscale - p0.qscale) / double(p1.bits - p0.bits) + p0.qscale;
  if (c < 1) return std::max(1.0, fallback);
  return c;
}

// A transformed block is kept as the forward transform leaves it, column by column: the
// coefficient of scan position k stands at kScanToStored[k].
constexpr std::array<uint8_t, 64> kScanToStored = [] {
  std::array<uint8_t, 64> a{};
  // Swaps row and column of the raster index, so raster position 1 is stored at 8.
  for (int k = 0; k < 64; ++k) a[k] = static_cast<uint8_t>((dx::kDNxHDZigzag[k] % 8) * 8 + dx::kDNxHDZigzag[k] / 8);
  return a;
}();

// kStoredToScanBits[i][b]: the scan-order bits of stored positions 8i + j for the bits j of b.
constexpr std::array<std::array<uint64_t, 256>, 8> kStoredToScanBits = [] {
  std::array<int, 64> scanOf{};
  for (int k = 0; k < 64; ++k) scanOf[kScanToStored[k]] = k;
  std::array<std::array<uint64_t, 256>, 8> t{};
  for (int i = 0; i < 8; ++i)
    for (int b = 0; b < 256; ++b)
      for (int j = 0; j < 8; ++j)
        if (b >> j & 1) t[i][b] |= uint64_t{1} << scanOf[8 * i + j];
  return t;
}();

}  // namespace

// Per stored position, the smallest |coefficient| minus one that can reach a level at scale qs:
// |c| * recip[k] >= qs << 16 exactly when |c| > threshold (clamped to the 16-bit range, so a
// codable coefficient is never missed; the exact test follows). The DC is never flagged.
void DNxHDEncoder::CandidateThresholds(const uint32_t* recip, int qs, int16_t* out) {
  const uint64_t limit = static_cast<uint64_t>(qs) << 16;
  // No 16-bit value exceeds 32767, which keeps the separately coded DC out of the mask.
  out[0] = 32767;
  for (int k = 1; k < 64; ++k) {
    // With recip 65536 and qs 4 the least magnitude is 4 and the threshold 3, so the strict
    // comparison in CandidateMask passes 4 and rejects 3.
    const uint64_t least = (limit + recip[k] - 1) / recip[k];  // ceil
    out[kScanToStored[k]] = static_cast<int16_t>(std::min<uint64_t>(least - 1, 32767));
  }
}

// Bit k set when the coefficient of scan position k of a stored block may be coded (see
// CandidateThresholds).
uint64_t DNxHDEncoder::CandidateMask(const int16_t* blk, const int16_t* thresholds) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 16 * i + 8));
    // The saturating subtraction turns -32768 into 32767, where a plain negation would leave it
    // negative.
    const __m128i absA = _mm_max_epi16(a, _mm_subs_epi16(zero, a));
    const __m128i absB = _mm_max_epi16(b, _mm_subs_epi16(zero, b));
    const __m128i ta = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds + 16 * i));
    const __m128i tb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thresholds + 16 * i + 8));
    // Packing keeps the order, so the low byte of the bit mask belongs to a and the high byte to
    // b.
    const __m128i flags = _mm_packs_epi16(_mm_cmpgt_epi16(absA, ta), _mm_cmpgt_epi16(absB, tb));
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(flags));
    mask |= kStoredToScanBits[2 * i][bits & 255] | kStoredToScanBits[2 * i + 1][bits >> 8];
  }
  return mask;
}

int DNxHDEncoder::StoredIndex(int scan) { return kScanToStored[static_cast<size_t>(scan)]; }

// Owned jointly by the encoder and the slices, so a worker can still read the quit flag through
// its slice while the encoder is being torn down.
struct DNxHDEncoderShared {
  std::atomic<bool> quit{false};
  DNxHDEncoder* encoder = nullptr;
};

// One worker's orders and results. RunPass fills in the pass and rows while the worker is idle,
// startEvent hands the slice over, and doneEvent hands it back. The curves and totals stay here
// between the steps of a unit.
struct DNxHDEncoderSlice {
  DNxHDEncoderSlice() : startEvent(pf::ResetMode::Auto, false), doneEvent(pf::ResetMode::Auto, false) {}
  ~DNxHDEncoderSlice() { std::free(buffer); }
  int index = 0;
  int pass = 0;
  std::vector<int> rows;
  int64_t sliceTargetBits = 0, previousShare = -1;
  int64_t sliceBits = 0;
  double meanQscale = 0;
  int bestPoint = 0;
  bool history = false;
  std::vector<CurvePoint> curve;
  // For each row, its share of the points in curve, with the same scales, so CodeSlice can take
  // finished rows out of the estimate.
  std::vector<std::vector<CurvePoint>> rowCurves;
  std::vector<CurvePoint> remaining, sorted;  // pass 5's working copies of the curve
  std::vector<int64_t> rowDcBits;
  // Auto-reset: one Set releases one wait, so a worker runs once per start and goes back to
  // waiting.
  pf::Event startEvent, doneEvent;
  std::shared_ptr<DNxHDEncoderShared> shared;
  int error = 0;
  bool overflow = false;
  uint8_t* buffer = nullptr;
  size_t bufferBytes = 0;
  size_t outputBytes = 0;
  alignas(16) int16_t heldBack[kBlockInts] = {};
  bool hasHeldBack = false;
};

// Takes the slice by value, so the thread holds its own reference and the slice lives at least as
// long as the thread runs.
void DNxHDEncoderSliceThread(std::shared_ptr<DNxHDEncoderSlice> slice) {
  for (;;) {
    pf::Event* start = &slice->startEvent;
    if (pf::WaitForEvents(std::span<pf::Event* const>(&start, 1), false, pf::kInfinite).status !=
        pf::WaitStatus::Signaled)
      return;
    DNxHDEncoder* enc = slice->shared->encoder;
    // StopWorkers signals startEvent as well, so a wake-up may mean the end and not work. The test
    // has to come before the encoder is used.
    if (enc == nullptr || slice->shared->quit.load()) return;
    switch (slice->pass) {
      case 1: enc->LoadRows(*slice); break;
      case 2: enc->TransformRows(*slice); break;
      case 4: enc->AnalyseSlice(*slice); break;
      case 5: enc->CodeSlice(*slice); break;
      // Passes 1 and 2 in one start: a slice's transform reads only what its own load wrote and
      // writes only below it; 4 and 5 likewise touch only the slice's own rows.
      case kLoadAndTransform:
        enc->LoadRows(*slice);
        enc->TransformRows(*slice);
        break;
      case kAnalyseAndCode:
        enc->AnalyseSlice(*slice);
        enc->CodeSlice(*slice);
        break;
      default: break;
    }
    // Set last, since the calling thread reads the slice's results as soon as this wakes it.
    slice->doneEvent.Set();
  }
}

// Builds all slices and their buffers before starting a thread. If an allocation or a thread start
// throws, the workers already running are stopped and null is returned.
std::unique_ptr<DNxHDEncoder> DNxHDEncoder::Create(const Options& options) {
  std::unique_ptr<DNxHDEncoder> e(new (std::nothrow) DNxHDEncoder());
  if (!e) return nullptr;
  e->options_ = options;
  int n = options.workers > 0 ? options.workers : static_cast<int>(TbxGetProcessorCount());
  n = std::clamp(n, 1, kMaxWorkers);
  e->shared_ = std::make_shared<DNxHDEncoderShared>();
  e->shared_->encoder = e.get();
  // The default divides 16 MiB among the workers. Sizes are rounded down to a multiple of 16 to
  // match the alignment asked of aligned_alloc: three workers get 5592400 bytes each.
  const size_t bufferBytes =
      options.sliceBufferBytes != 0 ? options.sliceBufferBytes / 16 * 16 : (size_t{16} << 20) / static_cast<size_t>(n) / 16 * 16;
  try {
    for (int i = 0; i < n; ++i) {
      auto s = std::make_shared<DNxHDEncoderSlice>();
      s->index = i;
      s->shared = e->shared_;
      s->buffer = static_cast<uint8_t*>(std::aligned_alloc(16, bufferBytes));
      if (s->buffer == nullptr) throw std::bad_alloc();
      s->bufferBytes = bufferBytes;
      e->slices_.push_back(s);
    }
    e->workerCount_ = n;
    for (int i = 0; i < n; ++i) {
      e->threads_.emplace_back(pf::Thread::Options{"vc3enc-" + std::to_string(i), 64 * 1024},
                               DNxHDEncoderSliceThread, e->slices_[static_cast<size_t>(i)]);
    }
  } catch (...) {
    e->StopWorkers();
    return nullptr;
  }
  return e;
}

void DNxHDEncoder::StopWorkers() {
  if (!shared_) return;
  // The flag must be set before the start events, or a woken worker could miss it and carry out
  // its old pass again.
  shared_->quit.store(true);
  shared_->encoder = nullptr;
  for (auto& s : slices_) s->startEvent.Set();
  for (size_t i = 0; i < threads_.size(); ++i) {
    if (threads_[i].Join(5000) != pf::WaitStatus::Signaled) {
      pf::DebugOutput("VC-3 encoder: worker " + std::to_string(i) + " did not end within 5 s; left running");
      threads_[i].detach();  // it holds its own slice
    }
  }
  threads_.clear();
  slices_.clear();
}

DNxHDEncoder::~DNxHDEncoder() {
  // Workers read and write mbBuffer_, so they are stopped before it is freed.
  StopWorkers();
  std::free(mbBuffer_);
}

int DNxHDEncoder::SetQuality(double q) {
  // Written as a negated range test so that NaN is refused too.
  if (!(q >= 0.5 && q <= 1.0)) return kBadArgument;
  quality = q;
  return 0;
}

// Spreads the rows over the workers in consecutive runs by adding workers / rows for each row and
// moving on when the sum reaches 1. Two workers and five rows give 3 and 2. With more workers than
// rows some get none: four workers and two rows give 1, 1, 0, 0. The last worker takes whatever
// remains.
std::vector<int> DNxHDEncoder::SplitRows(int workers, int rows) {
  std::vector<int> counts(static_cast<size_t>(std::max(workers, 1)), 0);
  double s = 0;
  int w = 0;
  for (int r = 0; r < rows; ++r) {
    ++counts[static_cast<size_t>(w)];
    s += double(workers) / double(rows);
    if (s >= 1 && w < workers - 1) {
      ++w;
      s -= 1;
    }
  }
  return counts;
}

// Returns 0, a negative code for a refused argument, or what the setup or the encoding reports.
// Both buffers must be aligned to 16 bytes, and the FourCC must match the type: YY2F for the field
// types 5 and 6, YYUV for the rest.
int DNxHDEncoder::EncodeFrame(uint8_t* output, const uint8_t* input, uint32_t fcc, uint32_t type,
                              uint32_t* frameBytes) {
  if (!TbxHasSSE2()) return kNoSse2;
  if (output == nullptr || input == nullptr || !Aligned(output) || !Aligned(input)) return kBadArgument;
  if (type < 2 || type > 9 || type == 4 || type == 7) return kUnknownType;
  const bool fieldType = type == 5 || type == 6;
  if (fcc != (fieldType ? kYY2F : kYYUV)) return kWrongFourCC;
  fourCC = fcc;
  if (const int r = Setup(type); r != 0) return r;
  const int r = EncodeFields(output, input);
  // Also written when encoding failed, but left untouched when a check or Setup returned early.
  if (frameBytes != nullptr) *frameBytes = static_cast<uint32_t>(entry->codingUnitSize * unitCount_);
  return r;
}

int DNxHDEncoder::Setup(uint32_t type) {
  uint32_t id = 0;
  for (const TypeRow& t : kTypes)
    if (t.type == type) id = t.id;
  entry = dx::DNxHDCompressionTable_Find(id);
  if (entry == nullptr || !entry->valid || !dx::DNxHDBuildEncoderCodes(id, codes)) return kUnknownType;
  width = entry->width;
  progressive = entry->progressive;
  unitCount_ = progressive ? 1 : 2;
  lines = entry->lines * (progressive ? 1 : 2);  // lines of the whole frame
  bitDepth = entry->bitDepth;
  targetBits = static_cast<int32_t>(TargetOf(id) * quality);
  for (int k = 0; k < 64; ++k) {
    const uint32_t wl = entry->lumaWeights[dx::kDNxHDZigzag[k]], wc = entry->chromaWeights[dx::kDNxHDZigzag[k]];
    // A reciprocal of the weight with 21 fractional bits, rounded at 16. A weight of 32 gives
    // 65536, so after the later shift by 16 a level is |c| * 32 / (weight * scale).
    recipLuma[k] = ((65536 + wl / 2) / wl) << 5;
    recipChroma[k] = ((65536 + wc / 2) / wc) << 5;
  }
  extensionBits = 4;
  // One ready code per DC difference from -2047 to 2047, stored at d + 2047: the size class code
  // followed by the difference bits. A negative difference is written as d + 2^size - 1, so 5
  // gives 101 and -5 gives 010.
  dcCodes.assign(4095, dx::DNxHDCode{0, 0});
  for (int d = -2047; d <= 2047; ++d) {
    const int size = SizeOf(d);
    const dx::DNxHDCode c = codes.dc[size];
    const uint32_t bits = d > 0 ? uint32_t(d) : uint32_t(d + (1 << size) - 1);
    dcCodes[static_cast<size_t>(d + 2047)] = {(c.code << size) | (size ? bits : 0u),
                                              static_cast<uint8_t>(c.length + size)};
  }
  mbRows = (lines + 15) / 16;
  mbPerRow = (width + 15) / 16;
  // One macroblock more than the picture needs, because pixels are loaded one block behind their
  // final place. The buffer is kept while the size stays the same.
  const size_t need = (static_cast<size_t>(mbPerRow) * mbRows + 1) * 1024;
  if (need != mbBufferBytes_) {
    std::free(mbBuffer_);
    mbBuffer_ = static_cast<int16_t*>(std::aligned_alloc(16, need));
    // A failed allocation records size 0, so the next Setup tries again.
    mbBufferBytes_ = mbBuffer_ ? need : 0;
    if (mbBuffer_ == nullptr) return kDNxHDEncodeNoMemory;
  }
  return 0;
}

int DNxHDEncoder::EncodeFields(uint8_t* output, const uint8_t* input) {
  unitLines = progressive ? lines : lines / 2;
  // Setup counted rows over the whole frame. A field unit has its own, smaller count, which the
  // passes and the header use.
  if (!progressive) mbRows = (lines / 2 + 15) / 16;
  static const int kPhase[10] = {0, 3, 6, 9, 7, 4, 1, 2, 5, 8};
  // Marks one macroblock in ten for estimating, with a shift from row to row so that the samples
  // do not line up in columns. Row 1 takes columns 3, 13, 23 and so on.
  sampled.assign(static_cast<size_t>(mbRows) * mbPerRow, 0);
  for (int r = 0; r < mbRows; ++r)
    for (int c = 0; c < mbPerRow; ++c)
      sampled[static_cast<size_t>(r * mbPerRow + c)] = ((c - kPhase[r % 10]) % 10 + 10) % 10 == 0;
  frameTargetBits = targetBits;
  attemptTargets_.clear();
  const size_t unitBytes = static_cast<size_t>(entry->codingUnitSize);
  // A 4:2:2 picture has two bytes per pixel. The fields are read one after the other from the
  // input, not as alternating lines.
  const size_t fieldPicture = static_cast<size_t>(width) * unitLines * 2;
  int r = 0;
  for (int a = 1; a <= 3; ++a) {
    attemptTargets_.push_back(targetBits);
    r = 0;
    for (int f = 0; f < unitCount_; ++f) {
      fieldCode = progressive ? 1 : 2 + f;
      // On the third attempt a unit over its target is still finished, and the loop goes on to the
      // second field. Earlier attempts stop at the first failure and start again from the first
      // field.
      const int u = EncodeCodingUnit(output + f * unitBytes, input + f * fieldPicture, a == 3);
      if (u != 0) r = u;
      if (u != 0 && a < 3) break;
    }
    if (r == 0) return 0;
    // Counted from the first target, not the last one: 1000 becomes 900 and then 800.
    targetBits = static_cast<int32_t>(frameTargetBits - a * 0.1 * frameTargetBits);
  }
  return r;
}

void DNxHDEncoder::LoadMacroblock(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, int lineCount,
                                  int row, int mb, int16_t* out) {
  // Blocks Y0 Y1 Cb0 Cr0 Y2 Y3 Cb1 Cr1.
  static const int kLumaBlock[2][2] = {{0, 1}, {4, 5}};
  for (int l = 0; l < 16; ++l) {
    const int line = row * 16 + l;
    const int half = l >> 3, bl = l & 7;
    int16_t* y0 = out + kLumaBlock[half][0] * 64 + bl * 8;
    int16_t* y1 = out + kLumaBlock[half][1] * 64 + bl * 8;
    int16_t* c0 = out + (half ? 6 : 2) * 64 + bl * 8;
    int16_t* c1 = out + (half ? 7 : 3) * 64 + bl * 8;
    // Lines below the picture become zero, which is mid-grey after the bias. With 1080 lines,
    // macroblock row 67 has 8 real lines and 8 filled ones.
    if (line >= lineCount) {
      std::memset(y0, 0, 16);
      std::memset(y1, 0, 16);
      std::memset(c0, 0, 16);
      std::memset(c1, 0, 16);
      continue;
    }
    const uint8_t* ys = y + static_cast<size_t>(line) * w + mb * 16;
    const uint8_t* bs = cb + static_cast<size_t>(line) * (w / 2) + mb * 8;
    const uint8_t* rs = cr + static_cast<size_t>(line) * (w / 2) + mb * 8;
    // Centres the unsigned samples on zero for the transform.
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys));
    const __m128i bv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bs));
    const __m128i rv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0), _mm_sub_epi16(_mm_unpacklo_epi8(yv, zero), bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1), _mm_sub_epi16(_mm_unpackhi_epi8(yv, zero), bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c0), _mm_sub_epi16(_mm_unpacklo_epi8(bv, zero), bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c1), _mm_sub_epi16(_mm_unpacklo_epi8(rv, zero), bias));
  }
}

// Stores each macroblock 64 values after its final place. That gap lets TransformRows write each
// block over one it has already read.
void DNxHDEncoder::LoadRows(DNxHDEncoderSlice& s) {
  const size_t plane = static_cast<size_t>(width) * unitLines;
  const uint8_t* y = input_;
  const uint8_t* cb = y + plane;
  const uint8_t* cr = cb + plane / 2;
  for (int row : s.rows)
    for (int m = 0; m < mbPerRow; ++m)
      LoadMacroblock(y, cb, cr, width, unitLines, row, m,
                     mbBuffer_ + static_cast<size_t>(row * mbPerRow + m) * kMbInts + kBlockInts);
}

void DNxHDEncoder::TransformRows(DNxHDEncoderSlice& s) {
  s.hasHeldBack = false;
  if (s.rows.empty()) return;
  // Blocks in memory order, each transformed into the place one block before where pass 1 left
  // it; the slice's first block goes to the held-back copy, its final place being the loaded
  // place of the block before the slice.
  int16_t* loaded = mbBuffer_ + static_cast<size_t>(s.rows.front() * mbPerRow) * kMbInts + kBlockInts;
  const size_t blocks = s.rows.size() * static_cast<size_t>(mbPerRow) * 8;
  for (size_t i = 0; i < blocks; ++i, loaded += kBlockInts) {
    dx::DNxHDForwardDCTSse2Transposed(loaded, i == 0 ? s.heldBack : loaded - kBlockInts);
  }
  // Tells EncodeCodingUnit that heldBack has to be copied into the buffer once all workers are
  // done.
  s.hasHeldBack = true;
}

namespace {

// Level of coefficient magnitude product t at scale qs.
inline int64_t LevelOf(uint64_t t, int qs) {
  // A power of two divides exactly by shifting. Other scales use 128 / qs rounded to an integer,
  // hence the extra 7 bits in the shift: a product of 100 << 16 at scale 6 gives 100 * 21 >> 7 =
  // 16.
  if ((qs & (qs - 1)) == 0) {
    int j = 0;
    while ((1 << j) < qs) ++j;
    return static_cast<int64_t>(t >> (16 + j));
  }
  return static_cast<int64_t>((t * static_cast<uint64_t>(128.0 / qs + 0.5)) >> 23);
}

}  // namespace

// Estimates the slice's bits at several scales from the sampled macroblocks and keeps each result
// as a point of the curve. The search starts from the previous unit's mean scale when there is
// one, and bestPoint ends at the scale whose estimate lies closest to the slice's target.
void DNxHDEncoder::AnalyseSlice(DNxHDEncoderSlice& s) {
  const size_t n = s.rows.size();
  s.curve.clear();
  s.rowCurves.resize(n);  // kept with their capacity from unit to unit
  for (auto& c : s.rowCurves) c.clear();
  s.bestPoint = 0;
  if (n == 0) return;
  // The slice's part of the unit's target by row count: 17 rows of 68 get a quarter.
  s.sliceTargetBits = static_cast<int64_t>(double(targetBits) * double(n) / mbRows);
  s.previousShare = lastBits != -1 ? static_cast<int64_t>(double(lastBits) * double(n) / mbRows) : -1;
  s.history = lastMeanQscale != -1;
  s.curve.push_back({s.history ? lastMeanQscale : 2.0, 0});
  // DC bits of each row, the predictors following the sampled macroblocks.
  s.rowDcBits.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const int row = s.rows[i];
    int pred[3] = {0, 0, 0};
    for (int m = 0; m < mbPerRow; ++m) {
      if (!sampled[static_cast<size_t>(row * mbPerRow + m)]) continue;
      const int16_t* mb = mbBuffer_ + static_cast<size_t>(row * mbPerRow + m) * kMbInts;
      for (int b = 0; b < 8; ++b) {
        const int comp = (b == 2 || b == 6) ? 1 : (b == 3 || b == 7) ? 2 : 0;
        const int d = std::clamp(mb[b * 64] - pred[comp], -2047, 2047);
        // The predictor follows the real DC, not the clamped difference, exactly as CodeSlice
        // does.
        pred[comp] = mb[b * 64];
        s.rowDcBits[i] += dcCodes[static_cast<size_t>(d + 2047)].length;
      }
    }
  }
  const int64_t T = s.sliceTargetBits;
  bool stop = false;
  for (;;) {
    CurvePoint& pt = s.curve.back();
    const int qs = std::max(1, static_cast<int>(pt.qscale + 0.5));
    const uint64_t threshold = static_cast<uint64_t>(qs) << 16;
    alignas(16) int16_t thrLuma[64], thrChroma[64];
    CandidateThresholds(recipLuma, qs, thrLuma);
    CandidateThresholds(recipChroma, qs, thrChroma);
    pt.bits = 0;
    for (size_t i = 0; i < n; ++i) {
      const int row = s.rows[i];
      int64_t est = 0;
      for (int m = 0; m < mbPerRow; ++m) {
        if (!sampled[static_cast<size_t>(row * mbPerRow + m)]) continue;
        const int16_t* mb = mbBuffer_ + static_cast<size_t>(row * mbPerRow + m) * kMbInts;
        for (int b = 0; b < 8; ++b) {
          const int16_t* blk = mb + b * 64;
          const bool chroma = b == 2 || b == 3 || b == 6 || b == 7;
          const uint32_t* recip = chroma ? recipChroma : recipLuma;
          // Each block ends with this code, even one without coefficients.
          est += codes.level[0][0].length;
          int last = 1;
          for (uint64_t mask = CandidateMask(blk, chroma ? thrChroma : thrLuma); mask != 0; mask &= mask - 1) {
            const int k = std::countr_zero(mask);
            const uint64_t t = uint64_t(std::abs(int{blk[kScanToStored[k]]})) * recip[k];
            if (t < threshold) continue;
            // The rounded reciprocal can fall just short of 1: magnitude 6 with recip 65536 at
            // scale 6 gives 126 >> 7 = 0. It passed the threshold, so it counts as level 1.
            const int64_t level = std::clamp<int64_t>(LevelOf(t, qs), 1, 1024);
            // Levels are coded in groups of 64: level 100 becomes ext 1 and index 36, and the
            // limit 1024 becomes ext 15 and index 64, which still fits the 4 extension bits.
            const int ext = static_cast<int>((level - 1) >> 6);
            const int idx = static_cast<int>(level - 64 * ext);
            const int run = k - last;
            est += codes.level[(run > 0 ? 2 : 0) | (ext > 0 ? 1 : 0)][idx].length + 1;
            if (ext > 0) est += extensionBits;
            if (run > 0) est += codes.run[run].length;
            last = k + 1;
          }
        }
      }
      // Scales the one-in-ten sample up to the whole row. The DC bits do not depend on the scale,
      // so they were counted once before the loop.
      est = 10 * (est + s.rowDcBits[i]);
      pt.bits += est;
      s.rowCurves[i].push_back({pt.qscale, est});
    }
    if (stop) break;
    // A copy, because the push_back at the end of the loop may move the points.
    const CurvePoint cur = s.curve.back();
    double c;
    if (!s.history) {
      // Without a previous unit, the second point is half or double the first scale. From then on
      // there are two points and the secant branch takes over.
      c = cur.bits < T ? std::max(1.0, qs * 0.5) : qs * 2.0;
      s.history = true;
    } else if (s.curve.size() == 1) {
      double r = s.previousShare > 0 ? double(cur.bits) / double(s.previousShare) : 1.0;
      // The estimate is within 5% of the last unit's share, so one more point, 20% further on, is
      // enough to give the curve a slope.
      if (std::abs(r - 1) <= 0.05) {
        stop = true;
        r *= 1.2;
      }
      c = r * lastMeanQscale;
      // Two points with the same rounded scale would give the same estimate, so the second is
      // moved on by one.
      if (static_cast<int>(c + 0.5) == static_cast<int>(lastMeanQscale + 0.5)) c += 1;
      c = std::max(c, 1.0);
    } else {
      const CurvePoint& prev = s.curve[s.curve.size() - 2];
      c = Secant(prev, cur, double(T), prev.qscale);
      bool seen = std::abs(cur.qscale - c) <= 0.05;
      for (const CurvePoint& p : s.curve) seen = seen || static_cast<int>(p.qscale + 0.5) == static_cast<int>(c + 0.5);
      // Ends the search when the proposed scale rounds to one already estimated, as another round
      // would add nothing.
      if (seen) break;
    }
    s.curve.push_back({std::min(c, 128.0), 0});
  }
  int64_t bestDist = -1;
  for (size_t i = 0; i < s.curve.size(); ++i) {
    const int64_t d = std::abs(s.curve[i].bits - T);
    // The strict comparison keeps the earlier point on a tie.
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      s.bestPoint = static_cast<int>(i);
    }
  }
}

// Writes the final codes of the slice's rows into its own buffer and chooses a new scale after
// each row from the bits used so far and the estimates for the rows left. An empty slice returns
// with zero totals.
void DNxHDEncoder::CodeSlice(DNxHDEncoderSlice& s) {
  s.outputBytes = 0;
  s.sliceBits = 0;
  s.meanQscale = 0;
  s.overflow = false;
  if (s.rows.empty()) return;
  BitWriter bw(s.buffer, s.buffer + s.bufferBytes);
  dx::DNxHDCode runCodes[64];
  // A run of 0 has an empty code, so it adds no bits below. The longest run is 62, from position 1
  // to 63, so entry 63 is a filler.
  runCodes[0] = {0, 0};
  for (int r = 1; r < 63; ++r) runCodes[r] = codes.run[r];
  runCodes[63] = {0, 0};
  const double q0 = s.curve[static_cast<size_t>(s.bestPoint)].qscale;
  int qs = std::max(1, static_cast<int>(q0 + 0.5));
  // Limits how coarse later rows may get: a starting scale of 4 allows at most 5.75.
  const double cap = 1.25 * q0 + 0.75;
  double sum = q0;
  int64_t bits = 0;
  std::vector<CurvePoint>& curve = s.remaining;
  curve = s.curve;
  for (size_t j = 0; j < s.rows.size(); ++j) {
    const int row = s.rows[j];
    // The offset counts from this slice's own buffer. Collect adds the size of the slices before
    // it. Each worker writes the entries of its own rows.
    Put32(unit_ + 368 + 4 * row, static_cast<uint32_t>(bw.Bytes()));
    // Prediction restarts with each row, so no row depends on another worker's DC values.
    int pred[3] = {0, 0, 0};
    const uint64_t magic = DivisionMagic(qs);
    alignas(16) int16_t thrLuma[64], thrChroma[64];
    CandidateThresholds(recipLuma, qs, thrLuma);
    CandidateThresholds(recipChroma, qs, thrChroma);
    for (int m = 0; m < mbPerRow; ++m) {
      const int16_t* mb = mbBuffer_ + static_cast<size_t>(row * mbPerRow + m) * kMbInts;
      bw.Put(static_cast<uint32_t>(qs), 11);
      bw.Put(static_cast<uint32_t>(progressive), 1);
      for (int b = 0; b < 8; ++b) {
        const int16_t* blk = mb + b * 64;
        const int comp = (b == 2 || b == 6) ? 1 : (b == 3 || b == 7) ? 2 : 0;
        const int d = std::clamp(blk[0] - pred[comp], -2047, 2047);
        pred[comp] = blk[0];
        const dx::DNxHDCode& dc = dcCodes[static_cast<size_t>(d + 2047)];
        bw.Put(dc.code, dc.length);
        bits += dc.length;
        const uint32_t* recip = comp ? recipChroma : recipLuma;
        int last = 1;
        for (uint64_t mask = CandidateMask(blk, comp ? thrChroma : thrLuma); mask != 0; mask &= mask - 1) {
          const int k = std::countr_zero(mask);
          const Level q = QuantiseCoefficient(blk[kScanToStored[k]], recip[k], qs, magic);
          // The mask may flag too much where thresholds were clamped, so the exact decision is
          // made here. A skipped coefficient leaves last alone and becomes part of the next run.
          if (!q.coded) continue;
          const int ext = q.ext, idx = q.index;
          const int run = k - last;
          const dx::DNxHDCode& lc = codes.level[(run > 0 ? 2 : 0) | (ext > 0 ? 1 : 0)][idx];
          // Level code, sign bit, the extension (when there is one) and the run code (none for
          // run 0), in one write when they fit in 32 bits.
          const int extBits = ext > 0 ? extensionBits : 0;
          const int n = lc.length + 1 + extBits;
          const uint32_t levelBits = (((lc.code << 1) | (q.negative ? 1u : 0u)) << extBits) | static_cast<uint32_t>(ext);
          const dx::DNxHDCode& rc = runCodes[run];
          if (n + rc.length <= 32) {
            bw.Put(static_cast<uint32_t>((uint64_t{levelBits} << rc.length) | rc.code), n + rc.length);
          } else {
            bw.Put(levelBits, n);
            bw.Put(rc.code, rc.length);
          }
          bits += n + rc.length;
          last = k + 1;
        }
        bw.Put(codes.level[0][0].code, codes.level[0][0].length);
        bits += codes.level[0][0].length;
      }
    }
    // Rows start on 32-bit boundaries. The padding and the 12 bits at the start of each macroblock
    // are not counted in bits.
    bw.Align32();
    if (j + 1 < s.rows.size()) {
      // Takes the finished row out of the estimates. Comparing the scales for equality works
      // because both curves hold copies of the same double.
      for (CurvePoint& p : curve)
        for (const CurvePoint& rp : s.rowCurves[j])
          if (rp.qscale == p.qscale) {
            p.bits -= rp.bits;
            break;
          }
      // Aims at 95% of the slice's target less what is spent: with a target of 1000000 and 300000
      // bits used, 650000 remain for the other rows.
      const double target = double(static_cast<int64_t>(double(s.sliceTargetBits) * 0.95) - bits);
      std::vector<CurvePoint>& sorted = s.sorted;
      sorted = curve;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const CurvePoint& a, const CurvePoint& b) { return a.bits < b.bits; });
      double q;
      if (sorted.size() == 1) {
        q = sorted[0].qscale;
      } else {
        // Picks the two neighbours around the target in order of bits. If the target lies outside
        // the curve, the two points at that end are used and the line is extended.
        size_t i = sorted.size() - 1;
        for (size_t k = 0; k < sorted.size(); ++k)
          if (double(sorted[k].bits) > target) {
            i = k == 0 ? 1 : k;
            break;
          }
        q = Secant(sorted[i - 1], sorted[i], target, sorted[i].qscale);
      }
      // Damps large jumps above scale 10 to a quarter of the wanted value: from 20 towards 40
      // gives 30, and from 40 towards 20 gives 35.
      if (q > 10 && std::abs(q - qs) > q / 4) q = q <= qs ? qs - q / 4 : qs + q / 4;
      q = std::min(q, cap);
      sum += q;
      qs = std::max(1, static_cast<int>(q + 0.5));
    }
  }
  s.sliceBits = bits;
  // sum holds one scale per row, the first being q0, so this is the mean over the rows.
  s.meanQscale = sum / double(s.rows.size());
  s.outputBytes = bw.Bytes();
  s.overflow = bw.Overflowed();
}

// Runs one pass on all workers and returns when the last has finished. Rows are dealt out in slice
// order, which lets Collect join the buffers in that order. All slices are filled in before any is
// started.
int DNxHDEncoder::RunPass(int pass) {
  const std::vector<int> counts = SplitRows(workerCount_, mbRows);
  int row = 0;
  pf::Event* done[kMaxWorkers];
  for (int i = 0; i < workerCount_; ++i) {
    DNxHDEncoderSlice& s = *slices_[static_cast<size_t>(i)];
    s.pass = pass;
    s.rows.clear();
    for (int k = 0; k < counts[static_cast<size_t>(i)]; ++k) s.rows.push_back(row++);
    done[i] = &s.doneEvent;
  }
  for (int i = 0; i < workerCount_; ++i) slices_[static_cast<size_t>(i)]->startEvent.Set();
  pf::WaitForEvents(std::span<pf::Event* const>(done, static_cast<size_t>(workerCount_)), true, pf::kInfinite);
  for (const auto& s : slices_)
    if (s->error != 0) return s->error;
  return 0;
}

// Clears the header, so it has to run before the coding pass, whose workers fill in the row
// offsets from byte 368 on. With 68 rows the table ends exactly at byte 640.
void DNxHDEncoder::WriteHeader(uint8_t* unit) {
  std::memset(unit, 0, kHeaderBytes);
  Put32(unit, kHeaderBytes);
  unit[4] = 0x01;
  unit[5] = static_cast<uint8_t>(fieldCode);
  unit[6] = 0x80;
  unit[7] = 0xA0;
  Put16(unit + 24, static_cast<uint32_t>(unitLines));
  Put16(unit + 26, static_cast<uint32_t>(width));
  Put16(unit + 29, static_cast<uint32_t>(unitLines));
  const uint32_t field = 1536 + 34 + 2048 * (bitDepth == 8 ? 1 : 2) + (progressive ? 0 : 1);
  Put32(unit + 31, field << 2);
  Put32(unit + 40, static_cast<uint32_t>(entry->compressionId));
  unit[44] = progressive ? 0x80 : 0x00;
  Put32(unit + 92, 1);
  Put32(unit + 96, 256);
  Put32(unit + 100, static_cast<uint32_t>(entry->compressionId));
  Put32(unit + 356, 2);
  // Four bytes for the two fields that follow plus four per row offset: 276 for 68 rows.
  Put32(unit + 360, static_cast<uint32_t>(mbRows * 4 + 4));
  Put16(unit + 364, static_cast<uint32_t>(mbRows));
  Put16(unit + 366, 16);
}

int DNxHDEncoder::Collect(uint8_t* unit, uint8_t*& cursor) {
  // What remains of the unit once the header and end marker have their room. The copies below are
  // limited to it.
  const size_t capacity = static_cast<size_t>(entry->codingUnitSize) - kHeaderBytes - kEndMarkerBytes - 1;
  uint8_t* const data = unit + kHeaderBytes;
  int64_t total = 0;
  double meanSum = 0;
  int withRows = 0;
  bool cut = false;
  lastBits = 0;
  size_t before = 0;
  for (const auto& sp : slices_) {
    DNxHDEncoderSlice& s = *sp;
    if (s.rows.empty()) continue;
    const size_t room = capacity - static_cast<size_t>(cursor - data);
    const size_t n = std::min(room, s.outputBytes);
    cut = cut || n < s.outputBytes || s.overflow;
    std::memcpy(cursor, s.buffer, n);
    // Turns offsets within a slice into offsets from the start of the data. The first slice with
    // output needs no change.
    if (before != 0)
      for (int row : s.rows) Put32(unit + 368 + 4 * row, Get32(unit + 368 + 4 * row) + static_cast<uint32_t>(before));
    before += s.outputBytes;
    cursor += n;
    lastBits = static_cast<int32_t>(lastBits + s.sliceBits);
    total += s.sliceBits;
    meanSum += s.meanQscale;
    ++withRows;
  }
  // Starting scale for the next unit's search, with -1 standing for no history.
  lastMeanQscale = withRows > 0 ? meanSum / withRows : -1;
  // Without an explicit limit, the total is compared with the target of the first attempt, even
  // when a retry aimed lower.
  const double check = options_.checkBits != 0 ? options_.checkBits : frameTargetBits;
  if (cut || (total > 0 && 1.0 - check / double(total) > 0)) return kDNxHDEncodeOverTarget;
  return 0;
}

int DNxHDEncoder::EncodeCodingUnit(uint8_t* unit, const uint8_t* input, bool finishAnyway) {
  unit_ = unit;
  input_ = input;
  uint8_t* cursor = unit;
  if (int r = RunPass(kLoadAndTransform); r != 0) return r;
  WriteHeader(unit);
  cursor = unit + kHeaderBytes;
  for (const auto& s : slices_) {
    if (!s->hasHeldBack || s->rows.empty()) continue;
    const size_t m = static_cast<size_t>(s->rows.front()) * mbPerRow;
    // Waits until all workers are done, because this place held the last loaded block of the slice
    // before and was still that worker's input.
    std::memcpy(mbBuffer_ + m * kMbInts, s->heldBack, sizeof s->heldBack);
  }
  if (int r = RunPass(kAnalyseAndCode); r != 0) return r;
  const int collected = Collect(unit, cursor);
  // Leaves the unit without filling and end marker, as the caller will encode it again.
  if (collected != 0 && !finishAnyway) return collected;
  const ptrdiff_t n = (unit + entry->codingUnitSize) - cursor;
  if (n < kEndMarkerBytes) return kNoRoom;
  // Fills the rest with zeros so that the end marker occupies the last four bytes and the unit has
  // its full size.
  std::memset(cursor, 0, static_cast<size_t>(n - kEndMarkerBytes));
  static const uint8_t kEnd[4] = {0x60, 0x0D, 0xC0, 0xDE};
  std::memcpy(cursor + n - kEndMarkerBytes, kEnd, 4);
  // May still report that the target was exceeded although the unit has been finished.
  return collected;
}
