/*
 * Tests the VC-3 encoder at three levels: aspect-ratio helpers, single coding steps, and whole
 * frames. For whole frames, Source makes a picture with ffmpeg, InputFor lays it out as a kTypes
 * entry requires, and Encode returns the result code, the byte count and the output buffer. The
 * step tests compare against literal numbers or a plain calculation, while the round trip decodes
 * with both our engine and ffmpeg. AttemptTargets describes the latest encode on an encoder, so
 * tests read it before encoding again.
 */
#include "codecs/dnxhd/DNxHDEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/dnxhd/AspectCode.h"
#include "codecs/dnxhd/DNxHDEngine.h"
#include "codecs/dnxhd/DNxHDKernels.h"
#include "codecs/dnxhd/tests/DNxHDTestSupport.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

namespace ts = qvn::testsupport;
namespace dx = qvn::dnxhd;
using namespace dnxhd_test;

TEST(AspectCode, RatiosAndSampleAspects) {
  struct Ratio {
    uint32_t n, d;
    int32_t code;
  };
  // The pair has to match as written: 4:3 gives 2 and 16:9 gives 3, but the unreduced 8:6 and
  // 32:18 give 0.
  for (const Ratio& r : {Ratio{4, 3, 2}, {16, 9, 3}, {3, 4, 0}, {1, 1, 0}, {0, 0, 0}, {221, 100, 0}, {8, 6, 0},
                         {32, 18, 0}})
    EXPECT_EQ(AspectCodeFromRatio(r.n, r.d), r.code) << r.n << ":" << r.d;
  struct Sar {
    uint32_t index, sw, sh, w, h;
    int32_t code;
  };
  // The sample aspect is multiplied into the picture size before the ratio is judged. Index 1 is
  // square, so 1440x1080 is 4:3 and gives 2; index 14 is 4:3, so 1440 * 4 to 1080 * 3 is 16:9 and
  // gives 3. Index 255 takes the explicit pair instead, and a zero pair or size gives 0.
  for (const Sar& s : {Sar{1, 0, 0, 1920, 1080, 3}, {1, 0, 0, 1440, 1080, 2}, {14, 0, 0, 1440, 1080, 3},
                       {2, 0, 0, 720, 576, 0}, {255, 4, 3, 1440, 1080, 3}, {0, 1, 1, 1920, 1080, 0},
                       {17, 1, 1, 1920, 1080, 0}, {1, 0, 0, 0, 0, 0}, {255, 0, 0, 1920, 1080, 0}})
    EXPECT_EQ(AspectCodeFromSarIndex(s.index, s.sw, s.sh, s.w, s.h), s.code) << "index " << s.index;
  EXPECT_EQ(AspectCodeFromSampleAspect(1, 1, 1920, 1080), 3);
  EXPECT_EQ(AspectCodeFromSampleAspect(4, 3, 0, 0), 0);
  EXPECT_EQ(BinaryGcd(0, 0), 0u);
  EXPECT_EQ(BinaryGcd(0, 12), 12u);
  // 7680 and 3240 share 120, which leaves 64:27.
  EXPECT_EQ(BinaryGcd(1920 * 4, 1080 * 3), 120u);
  EXPECT_EQ(BinaryGcd(17, 13), 1u);
}

// A picture of testsrc2 made by ffmpeg, 8-bit planar 4:2:2.
const Planes& Source(int width, int lines) {
  // Keyed by width alone, which holds while each width is asked for with a single line count.
  // References into a std::map stay valid as entries are added, so callers may keep them.
  static std::map<int, Planes> cache;
  if (auto it = cache.find(width); it != cache.end()) return it->second;
  ts::TempDir dir("qvn-vc3enc-");
  ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(lines) +
             ":rate=25 -frames:v 1 -pix_fmt yuv422p -f rawvideo " + dir.FileString("src.yuv"));
  const std::string raw = ts::ReadFile(dir.File("src.yuv"));
  Planes p;
  // If ffmpeg's output has the wrong size, the planes stay empty and are cached that way; callers
  // can test `y` for emptiness.
  if (raw.size() == size_t(width) * lines * 2) p = FromPlanar(reinterpret_cast<const uint8_t*>(raw.data()), width, lines);
  return cache.emplace(width, std::move(p)).first->second;
}

void Append(const Planes& p, std::vector<uint8_t>& out) {
  out.insert(out.end(), p.y.begin(), p.y.end());
  out.insert(out.end(), p.cb.begin(), p.cb.end());
  out.insert(out.end(), p.cr.begin(), p.cr.end());
}

// `frameBytes` counts the whole coded frame. With `fields` set it covers two equal units, so
// 606208 means 303104 for each field.
struct Type {
  uint32_t type, id;
  int width, lines;
  bool fields;
  uint32_t frameBytes;
  const char* profile;
};
const Type kTypes[] = {{2, 1237, 1920, 1080, false, 606208, "DNXHD"}, {3, 1238, 1920, 1080, false, 917504, "DNXHD"},
                       {5, 1242, 1920, 1080, true, 606208, "DNXHD"},  {6, 1243, 1920, 1080, true, 917504, "DNXHD"},
                       {8, 1251, 1280, 720, false, 458752, "DNXHD"},  {9, 1252, 1280, 720, false, 303104, "DNXHD"}};

// The encoder's input for a type: the picture, or its two fields one after the other.
Buffer InputFor(const Type& t, const Planes& p) {
  std::vector<uint8_t> bytes;
  // Each field is written with its own Y, Cb and Cr before the next one starts, so the planes of
  // the two fields are not joined.
  if (t.fields) {
    Append(Field(p, 0), bytes);
    Append(Field(p, 1), bytes);
  } else {
    Append(p, bytes);
  }
  Buffer b(bytes.size());
  std::memcpy(b.data(), bytes.data(), bytes.size());
  return b;
}

// The cast comes before the shift, so a first byte of 0x80 or more does not land in the sign bit
// of an int.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Encoded {
  // Starts at a value that no test expects, so a default Encoded does not look like a success.
  int result = 1;
  uint32_t bytes = 0;
  std::vector<uint8_t> frame;
};

Encoded Encode(DNxHDEncoder& enc, const Type& t, const Buffer& in) {
  Buffer out(t.frameBytes);
  Encoded e;
  // The layout follows from `fields`, because a type paired with the wrong layout is refused with
  // -14.
  e.result = enc.EncodeFrame(out.data(), in.data(), t.fields ? kYY2F : kYYUV, t.type, &e.bytes);
  // Copied whatever the result was, since the tests of failed encodes inspect the frame too.
  e.frame.assign(out.data(), out.data() + t.frameBytes);
  return e;
}

TEST(VC3Encoder, ArgumentChecksInOrder) {
  auto enc = DNxHDEncoder::Create(DNxHDEncoder::Options{2, 0, 0});
  ASSERT_TRUE(enc);
  Buffer out(606208), in(1920 * 1080 * 2);
  // A marker: it must still be 77 after the refused calls, which shows that they leave the byte
  // count alone.
  uint32_t bytes = 77;
  struct Case {
    uint32_t type, fourCC;
    int result;
  };
  // An unknown type gives -13 whatever the layout, so {1, YY2F} is -13. A known type with a layout
  // it does not take gives -14, as with {2, YY2F} or {5, YYUV}.
  for (const Case& c : {Case{0, kYYUV, -13}, {1, kYY2F, -13}, {4, kYYUV, -13}, {7, kYYUV, -13}, {10, kYYUV, -13},
                        {1, 0, -13}, {2, kYY2F, -14}, {5, kYYUV, -14}, {9, kYUY2, -14}})
    EXPECT_EQ(enc->EncodeFrame(out.data(), in.data(), c.fourCC, c.type, &bytes), c.result) << "type " << c.type;
  TbxOverrideFeatures(0);  // no SSE2: refused before anything else
  EXPECT_EQ(enc->EncodeFrame(nullptr, in.data(), kYYUV, 0, &bytes), -204);
  // The override is process-wide state; left in place, it would make the calls below return -204
  // instead of -200.
  TbxClearFeatureOverride();
  EXPECT_EQ(enc->EncodeFrame(nullptr, in.data(), kYYUV, 2, &bytes), -200);
  EXPECT_EQ(enc->EncodeFrame(out.data(), in.data() + 1, kYYUV, 2, &bytes), -200);
  // Misaligned output, fourCC 0 and type 0 are all wrong here, and -200 shows that the buffers are
  // checked before the type and layout.
  EXPECT_EQ(enc->EncodeFrame(out.data() + 8, in.data(), 0, 0, &bytes), -200);
  EXPECT_EQ(bytes, 77u);
  // The accepted quality range includes both of its ends, 0.5 and 1.0.
  for (double q : {0.49, 1.01}) EXPECT_EQ(enc->SetQuality(q), -200) << q;
  for (double q : {0.5, 1.0}) EXPECT_EQ(enc->SetQuality(q), 0) << q;
}

TEST(VC3Encoder, RowSplit) {
  EXPECT_EQ(DNxHDEncoder::SplitRows(1, 68), std::vector<int>{68});
  // 68 rows over 8 slices is 8 each with 4 left over, and the extras are spread out: every second
  // slice gets one. With 16 slices it is 4 each with 4 left over, so every fourth slice gets one.
  EXPECT_EQ(DNxHDEncoder::SplitRows(8, 68), (std::vector<int>{9, 8, 9, 8, 9, 8, 9, 8}));
  EXPECT_EQ(DNxHDEncoder::SplitRows(16, 68), (std::vector<int>{5, 4, 4, 4, 5, 4, 4, 4, 5, 4, 4, 4, 5, 4, 4, 4}));
  // With more workers than rows, the first 45 slices take one row each and the other 19 stay
  // empty.
  std::vector<int> want(64, 0);
  for (int i = 0; i < 45; ++i) want[size_t(i)] = 1;
  EXPECT_EQ(DNxHDEncoder::SplitRows(64, 45), want);
}

TEST(VC3Encoder, FrameLayoutAndHeader) {
  auto enc = DNxHDEncoder::Create(DNxHDEncoder::Options{4, 0, 0});
  ASSERT_TRUE(enc);
  const Planes& src = Source(1920, 1080);
  ASSERT_FALSE(src.y.empty());
  const Encoded p = Encode(*enc, kTypes[0], InputFor(kTypes[0], src));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.bytes, 606208u);
  // A single entry means that the first attempt was accepted and no retry was made.
  EXPECT_EQ(enc->AttemptTargets(), std::vector<int32_t>{4720762});
  const std::vector<uint8_t> end = {0x60, 0x0D, 0xC0, 0xDE};
  EXPECT_EQ(std::vector<uint8_t>(p.frame.end() - 4, p.frame.end()), end);
  const uint8_t* h = p.frame.data();
  const std::vector<uint8_t> head(h, h + 8), want = {0, 0, 2, 0x80, 1, 1, 0x80, 0xA0};
  EXPECT_EQ(head, want);
  // Header numbers are stored high byte first: line count at 24, width at 26, and the line count
  // again at 29.
  EXPECT_EQ(h[24] << 8 | h[25], 1080);
  EXPECT_EQ(h[26] << 8 | h[27], 1920);
  EXPECT_EQ(h[29] << 8 | h[30], 1080);
  EXPECT_EQ(Be32(h + 31), 0x3888u);
  EXPECT_EQ(Be32(h + 40), 1237u);
  EXPECT_EQ(h[44], 0x80);
  EXPECT_EQ(Be32(h + 92), 1u);
  EXPECT_EQ(Be32(h + 96), 256u);
  EXPECT_EQ(Be32(h + 100), 1237u);
  EXPECT_EQ(Be32(h + 356), 2u);
  // 1080 lines need 68 macroblock rows, the last one partly filled. Four bytes for each row's
  // offset plus 4 gives 276; a field of 540 lines has 34 rows, hence the 140 checked further down.
  EXPECT_EQ(Be32(h + 360), 68u * 4 + 4);
  EXPECT_EQ(h[364] << 8 | h[365], 68);
  EXPECT_EQ(h[366] << 8 | h[367], 16);
  EXPECT_EQ(Be32(h + 368), 0u);
  // Row offsets start at 0 and must rise strictly, so a row with no data or one out of order
  // fails. Entry r is at 368 + 4r and its predecessor 4 bytes earlier.
  for (int r = 1; r < 68; ++r) EXPECT_GT(Be32(h + 368 + 4 * r), Be32(h + 364 + 4 * r)) << "row " << r;

  // ffmpeg's own header of the same ID agrees on the bytes the decoders read.
  ts::TempDir dir("qvn-vc3hdr-");
  std::vector<uint8_t> all;
  Append(src, all);
  ts::WriteFile(dir.File("in.yuv"), std::string(all.begin(), all.end()));
  ts::Ffmpeg("-f rawvideo -pix_fmt yuv422p -s 1920x1080 -r 25 -i " + dir.FileString("in.yuv") +
             " -c:v dnxhd -b:v 120M -f rawvideo " + dir.FileString("ff.dnxhd"));
  const std::string ff = ts::ReadFile(dir.File("ff.dnxhd"));
  // Guards the comparison below, which indexes ffmpeg's frame up to byte 367.
  ASSERT_GE(ff.size(), 640u);
  // Half-open ranges: 24 to 45 takes in bytes 24 through 44, which include the ID at 40. Bytes
  // outside the three ranges may differ between the encoders.
  for (auto [from, to] : {std::pair{0, 8}, {24, 45}, {360, 368}})
    for (int i = from; i < to; ++i) EXPECT_EQ(h[i], uint8_t(ff[size_t(i)])) << "header byte " << i;

  const Encoded f = Encode(*enc, kTypes[2], InputFor(kTypes[2], src));
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(f.bytes, 606208u);
  EXPECT_EQ(enc->AttemptTargets(), std::vector<int32_t>{2357818});
  // A field frame is two complete units of 303104 bytes, each with its own header, row table and
  // end code. Byte 5 tells them apart, being 2 for the first and 3 for the second.
  for (int u = 0; u < 2; ++u) {
    const uint8_t* unit = f.frame.data() + u * 303104;
    EXPECT_EQ(unit[5], 2 + u);
    EXPECT_EQ(unit[24] << 8 | unit[25], 540);
    EXPECT_EQ(Be32(unit + 31), 0x388Cu);
    EXPECT_EQ(unit[44], 0);
    EXPECT_EQ(Be32(unit + 360), 140u);
    EXPECT_EQ(std::vector<uint8_t>(unit + 303100, unit + 303104), end);
  }
}

TEST(VC3Encoder, OverTargetGivesCompleteFrameAfterThreeAttempts) {
  // The value 1000 makes the attempts miss their target, so the encoder goes through its retries
  // and ends with -113.
  auto enc = DNxHDEncoder::Create(DNxHDEncoder::Options{3, 1000, 0});
  ASSERT_TRUE(enc);
  const Planes& src = Source(1920, 1080);
  for (const Type& t : {kTypes[0], kTypes[2]}) {
    SCOPED_TRACE(t.id);
    const Encoded e = Encode(*enc, t, InputFor(t, src));
    EXPECT_EQ(e.result, -113);
    EXPECT_EQ(e.bytes, t.frameBytes);
    if (t.id == 1237) {
      // Each retry takes a tenth of the first target off, rounded down: 4720762, then 90% is
      // 4248685 and 80% is 3776609.
      EXPECT_EQ(enc->AttemptTargets(), (std::vector<int32_t>{4720762, 4248685, 3776609}));
    }
    const int units = t.fields ? 2 : 1;
    // Even after -113, each unit must carry its ID and finish with the end code, so the caller
    // still holds a full-sized frame.
    for (int u = 0; u < units; ++u) {
      const uint8_t* unit = e.frame.data() + u * (t.frameBytes / units);
      EXPECT_EQ(Be32(unit + 40), t.id);
      EXPECT_EQ(Be32(unit + t.frameBytes / units - 4), 0x600DC0DEu) << "unit " << u;
    }
  }
}

TEST(VC3Encoder, SliceBufferBoundEndsTheAttempt) {
  DNxHDEncoder::Options o;
  o.workers = 2;
  // Too little for half of a 1280x720 picture, so coding hits the buffer bound. That counts as a
  // failed attempt like any other: three targets are tried, the result is -113, and the end code
  // is still in place.
  o.sliceBufferBytes = 4096;
  auto enc = DNxHDEncoder::Create(o);
  ASSERT_TRUE(enc);
  const Type& t = kTypes[4];
  const Encoded e = Encode(*enc, t, InputFor(t, Source(t.width, t.lines)));
  EXPECT_EQ(e.result, -113);
  EXPECT_EQ(enc->AttemptTargets().size(), 3u);
  EXPECT_EQ(Be32(e.frame.data() + t.frameBytes - 4), 0x600DC0DEu);
}

TEST(VC3EncoderPasses, ForwardDctConstantBlockAndSse2MatchesScalar) {
  alignas(16) int16_t a[64], b[64], in[64], columns[64];
  for (int16_t& v : a) v = 100;
  dx::DNxHDForwardDCT(a);
  // A flat block has only a DC, at 8 times the sample value: 100 gives 800.
  EXPECT_EQ(a[0], 800);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(a[i], 0) << i;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> sample(-128, 127);
  for (int n = 0; n < 2000; ++n) {
    // Every fiftieth block is a checkerboard of 127 and -128, the strongest input at the highest
    // frequency, to show up overflow that random samples might miss.
    for (int i = 0; i < 64; ++i) a[i] = static_cast<int16_t>(n % 50 == 0 ? (((i ^ (i >> 3)) & 1) ? 127 : -128) : sample(rng));
    // The transforms overwrite their input, so each variant needs its own copy taken beforehand.
    std::memcpy(b, a, sizeof a);
    std::memcpy(in, a, sizeof a);
    dx::DNxHDForwardDCT(a);
    dx::DNxHDForwardDCTSse2(b);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "block " << n;
    dx::DNxHDForwardDCTSse2Transposed(in, columns);
    // The transposed variant stores column by column: row v, column u is at 8u + v, against 8v + u
    // in the plain result.
    for (int v = 0; v < 8; ++v)
      for (int u = 0; u < 8; ++u) ASSERT_EQ(columns[8 * u + v], a[8 * v + u]) << "block " << n << " v " << v << " u " << u;
  }
}

// The SIMD pre-test of the coding passes flags exactly the AC coefficients that quantise to a
// level, at their scan positions, whatever the weight and scale (boundaries |c| * recip = qs << 16).
TEST(VC3EncoderPasses, CandidateMaskFlagsExactlyTheCodedCoefficients) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> weight(32, 134), any(-32768, 32767), small(-300, 300);
  for (int n = 0; n < 400; ++n) {
    // Steps through scales 1 to 128 and then starts again, so 400 cases visit every scale at least
    // three times.
    const int qs = n < 128 ? n + 1 : 1 + n % 128;
    uint32_t recip[64];
    for (uint32_t& r : recip) {
      const uint32_t w = static_cast<uint32_t>(weight(rng));
      // A fixed-point 32 / weight in which 65536 stands for 1. Weight 32 gives 2048 << 5 = 65536;
      // weight 134 gives 489 << 5 = 15648.
      r = ((65536 + w / 2) / w) << 5;
    }
    alignas(16) int16_t thresholds[64], stored[64];
    DNxHDEncoder::CandidateThresholds(recip, qs, thresholds);
    int16_t scan[64];
    for (int k = 0; k < 64; ++k) {
      // The least codable magnitude, one below it, a random small value or an extreme.
      const int least = static_cast<int>(((uint64_t(qs) << 16) + recip[k] - 1) / recip[k]);
      // Half of the picks land on or just below the threshold, where an off-by-one in the
      // comparison would show. With recip 65536 and scale 3, the least codable magnitude is 3.
      const int pick = static_cast<int>(rng() % 6);
      int v = pick == 0 ? least : pick == 1 ? least - 1 : pick == 2 ? -least : pick == 3 ? any(rng) : small(rng);
      // Both ends of the 16-bit range; -32768 matters because its magnitude does not fit in an
      // int16_t.
      if (n % 50 == 0) v = k % 2 ? -32768 : 32767;
      scan[k] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
      // The same value is kept twice: in storage order for the mask, and in scan order for the
      // scalar check.
      stored[DNxHDEncoder::StoredIndex(k)] = scan[k];
    }
    // Bits are numbered by scan position although the input is in storage order, so the k in the
    // loop below needs no mapping.
    const uint64_t mask = DNxHDEncoder::CandidateMask(stored, thresholds);
    EXPECT_EQ(mask & 1u, 0u) << "the DC is never flagged";
    for (int k = 1; k < 64; ++k)
      ASSERT_EQ((mask >> k & 1) != 0, DNxHDEncoder::QuantiseCoefficient(scan[k], recip[k], qs).coded)
          << "case " << n << " qs " << qs << " scan " << k << " value " << scan[k] << " recip " << recip[k];
  }
  std::vector<bool> seen(64, false);
  for (int k = 0; k < 64; ++k) {
    const int i = DNxHDEncoder::StoredIndex(k);
    // The mapping has to be a permutation: a repeated index would leave some coefficient without a
    // place.
    ASSERT_TRUE(i >= 0 && i < 64 && !seen[static_cast<size_t>(i)]);
    seen[static_cast<size_t>(i)] = true;
    // Stored column by column: scan position k's raster (row v, column u) at 8u + v.
    EXPECT_EQ(i, dx::kDNxHDZigzag[k] % 8 * 8 + dx::kDNxHDZigzag[k] / 8) << k;
  }
}

TEST(VC3EncoderPasses, QuantisationLevels) {
  // Levels above 64 are split as level = 64 * ext + index, with index from 1 to 64. So 64 stays
  // ext 0, index 64, while 65 becomes ext 1, index 1. The level is capped at 1024, which is ext
  // 15, index 64; 5000 ends there.
  struct Case {
    int c, qs;
    bool coded;
    int level, ext, index;
    bool negative;
  };
  // recip 65536 is weight 32.
  for (const Case& k : {Case{2, 3, false, 0, 0, 0, false}, {-3, 3, true, 1, 0, 1, true}, {65, 1, true, 65, 1, 1, false},
                        {64, 1, true, 64, 0, 64, false}, {-130, 2, true, 65, 1, 1, true}, {5000, 1, true, 1024, 15, 64, false}}) {
    const DNxHDEncoder::Level l = DNxHDEncoder::QuantiseCoefficient(k.c, 65536, k.qs);
    EXPECT_EQ(l.coded, k.coded) << k.c;
    // For a coefficient that is not coded, the other fields are not compared.
    if (!k.coded) continue;
    EXPECT_EQ(l.level, k.level) << k.c;
    EXPECT_EQ(l.ext, k.ext) << k.c;
    EXPECT_EQ(l.index, k.index) << k.c;
    EXPECT_EQ(l.negative, k.negative) << k.c;
  }
  // The multiplication stands in for floor(t / qs) >> 16 exactly.
  for (uint32_t recip : {65536u, 21824u * 32 / 32, uint32_t((65536 + 67) / 134) << 5})
    for (int qs = 1; qs <= 2047; qs += (qs < 140 ? 1 : 97))
      for (int c = -2048; c <= 2048; ++c) {
        const uint64_t t = uint64_t(std::abs(c)) * recip;
        const DNxHDEncoder::Level l = DNxHDEncoder::QuantiseCoefficient(c, recip, qs);
        if (!l.coded) continue;
        // Recomputed with a real division as the reference, with the same cap: c = 2048 at recip
        // 65536 and scale 1 gives 2048 and is held to 1024.
        ASSERT_EQ(uint64_t(l.level), std::min<uint64_t>((t / uint64_t(qs)) >> 16, 1024)) << c << " / " << qs;
      }
}

TEST(VC3EncoderPasses, DcCodesAndWeights) {
  auto enc = DNxHDEncoder::Create(DNxHDEncoder::Options{1, 0, 0});
  ASSERT_TRUE(enc);
  const Planes& src = Source(1280, 720);
  // Type 9 is encoded first, as the weights checked below are those of its ID, 1252.
  ASSERT_EQ(Encode(*enc, kTypes[5], InputFor(kTypes[5], src)).result, 0);
  const dx::DNxHDCode cat0 = enc->codes.dc[0], cat3 = enc->codes.dc[3];
  // The table is indexed by the DC difference plus 2047, so that negative differences have a
  // place: -4 is at 2043.
  const dx::DNxHDCode zero = enc->dcCodes[2047], minus4 = enc->dcCodes[2047 - 4], plus4 = enc->dcCodes[2047 + 4];
  EXPECT_EQ(zero.code, cat0.code);
  EXPECT_EQ(zero.length, cat0.length);
  // Differences of magnitude 4 to 7 take category 3 and append three bits to its code. A positive
  // value is written as it is, so +4 adds 100; a negative one has its bits inverted, so -4 adds
  // 011.
  EXPECT_EQ(minus4.code, cat3.code << 3 | 0b011);
  EXPECT_EQ(plus4.code, cat3.code << 3 | 0b100);
  EXPECT_EQ(minus4.length, cat3.length + 3);
  // 1252's own weights, raster row 0: 32, 32, 36, 36, 40, 40, 55, 60 (luma), 32, 32, 37, 38, 49, 53, 65, 66 (chroma).
  const int luma[8] = {32, 32, 36, 36, 40, 40, 55, 60}, chroma[8] = {32, 32, 37, 38, 49, 53, 65, 66};
  for (int k = 0; k < 64; ++k) {
    const int raster = dx::kDNxHDZigzag[k];
    // The tables are in scan order, so the scan positions that fall in the top raster row are
    // picked out to match the eight weights listed.
    if (raster >= 8) continue;
    EXPECT_EQ(enc->recipLuma[k], uint32_t((65536 + luma[raster] / 2) / luma[raster]) << 5) << raster;
    EXPECT_EQ(enc->recipChroma[k], uint32_t((65536 + chroma[raster] / 2) / chroma[raster]) << 5) << raster;
  }
  EXPECT_EQ(enc->recipLuma[0], 65536u);
}

TEST(VC3EncoderPasses, LastRowOf1080LinesLoadsEightLines) {
  const int w = 1920, h = 1080;
  std::vector<uint8_t> pic(size_t(w) * h * 2);
  uint8_t* y = pic.data();
  uint8_t* cb = y + w * h;
  uint8_t* cr = cb + w * h / 2;
  for (int l = 0; l < h; ++l) {
    // Each plane has its own step per column and per line, so a read from the wrong plane, line or
    // column gives different samples.
    for (int x = 0; x < w; ++x) y[l * w + x] = uint8_t(x * 3 + l * 7);
    for (int x = 0; x < w / 2; ++x) {
      cb[l * w / 2 + x] = uint8_t(x * 5 + l);
      cr[l * w / 2 + x] = uint8_t(x + l * 11 + 40);
    }
  }
  alignas(16) int16_t mb[512];
  // Filled with a nonzero pattern so that zeros found in the lower blocks must have been written
  // by LoadMacroblock.
  std::memset(mb, 0x55, sizeof mb);
  const int row = 67, m = 3;
  DNxHDEncoder::LoadMacroblock(y, cb, cr, w, h, row, m, mb);
  for (int i = 0; i < 64; ++i) {
    const int l = row * 16 + i / 8, c = i % 8;
    // Samples are centred on zero by taking off 128. Macroblock 3 starts at luma column 48 but at
    // chroma column 24, as chroma has half the width.
    EXPECT_EQ(mb[0 * 64 + i], y[l * w + m * 16 + c] - 128) << "Y0 " << i;
    EXPECT_EQ(mb[1 * 64 + i], y[l * w + m * 16 + 8 + c] - 128) << "Y1 " << i;
    EXPECT_EQ(mb[2 * 64 + i], cb[l * w / 2 + m * 8 + c] - 128) << "Cb0 " << i;
    EXPECT_EQ(mb[3 * 64 + i], cr[l * w / 2 + m * 8 + c] - 128) << "Cr0 " << i;
    // Blocks 4 to 7 hold the lines past the end of the picture and must come out as zeros.
    for (int b = 4; b < 8; ++b) EXPECT_EQ(mb[b * 64 + i], 0) << "block " << b;
  }
}

// Our decoder's picture of a frame: the whole picture, or its two fields.
Planes OurDecode(const std::vector<uint8_t>& frame, const Type& t) {
  DNxHDEngineHandle h = DNxHDEngine_Create();
  Buffer in(frame.size());
  std::memcpy(in.data(), frame.data(), frame.size());
  Buffer out(size_t(t.width) * t.lines * 2);
  const int r = DNxHDEngine_DecodeFrame(h, in.data(), out.data(), t.fields ? kYY2F : kYYUV, 3);
  DNxHDEngine_Free(h);
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be used
  // in a function that returns Planes.
  EXPECT_EQ(r, 0);
  if (!t.fields) return FromPlanar(out.data(), t.width, t.lines);
  std::vector<uint8_t> both;
  Append(FromPlanar(out.data(), t.width, t.lines / 2), both);
  Append(FromPlanar(out.data() + size_t(t.width) * t.lines, t.width, t.lines / 2), both);
  // The planes returned here are only a container for the two fields in sequence. At 1920x1080,
  // `y` holds 2,073,600 bytes, which is the whole of field 0 with its chroma, while `cb` and `cr`
  // together hold field 1. Interleave has to undo this before the picture can be compared.
  return FromPlanar(both.data(), t.width, t.lines);
}

Planes Interleave(const Planes& twoFields) {
  // twoFields: field 0 then field 1 as one buffer of planes.
  Planes o;
  o.width = twoFields.width;
  o.lines = twoFields.lines;
  const size_t w = size_t(o.width), half = size_t(o.lines / 2);
  std::vector<uint8_t> all;
  // Joins the planes back into one run of bytes, in which field 1 starts at `fieldBytes`.
  Append(twoFields, all);
  const size_t fieldBytes = w * half * 2;
  o.y.resize(w * o.lines);
  o.cb.resize(w / 2 * o.lines);
  o.cr.resize(w / 2 * o.lines);
  for (int f = 0; f < 2; ++f) {
    const uint8_t* base = all.data() + f * fieldBytes;
    for (size_t l = 0; l < half; ++l) {
      // Field 0 supplies the even lines and field 1 the odd ones, for luma and chroma alike.
      const size_t line = 2 * l + size_t(f);
      std::memcpy(&o.y[line * w], base + l * w, w);
      std::memcpy(&o.cb[line * w / 2], base + w * half + l * w / 2, w / 2);
      std::memcpy(&o.cr[line * w / 2], base + w * half * 3 / 2 + l * w / 2, w / 2);
    }
  }
  return o;
}

TEST(VC3EncoderRoundTrip, EveryIdDecodesByUsAndByFfmpeg) {
  auto one = DNxHDEncoder::Create(DNxHDEncoder::Options{1, 0, 0});
  // Two separate encoders with the same count, so that the comparison below shows whether output
  // depends on thread timing or on state held in an encoder.
  auto sixteen = DNxHDEncoder::Create(DNxHDEncoder::Options{16, 0, 0});
  auto again = DNxHDEncoder::Create(DNxHDEncoder::Options{16, 0, 0});
  ASSERT_TRUE(one && sixteen && again);
  ts::TempDir dir("qvn-vc3rt-");
  for (const Type& t : kTypes) {
    SCOPED_TRACE(t.id);
    const Planes& src = Source(t.width, t.lines);
    ASSERT_FALSE(src.y.empty());
    const Buffer in = InputFor(t, src);
    const Encoded a = Encode(*one, t, in), b = Encode(*sixteen, t, in), c = Encode(*again, t, in);
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(a.bytes, t.frameBytes);
    // Each slice runs its own rate control, so the bytes follow the worker count; for one count they are fixed.
    EXPECT_TRUE(b.frame == c.frame) << "two 16-worker encoders differ";
    Planes sixteenDecode = OurDecode(b.frame, t);
    // Field types decode to two separate fields, whereas the source and ffmpeg's output are whole
    // pictures.
    if (t.fields) sixteenDecode = Interleave(sixteenDecode);
    EXPECT_GE(Compare(sixteenDecode, src).psnr, 40.0) << "16 workers";

    Planes ours = OurDecode(a.frame, t);
    if (t.fields) ours = Interleave(ours);
    const Diff vsInput = Compare(ours, src);
    EXPECT_GE(vsInput.psnr, 40.0);

    const std::string file = dir.FileString(std::to_string(t.id) + ".dnxhd");
    ts::WriteFile(file, std::string(a.frame.begin(), a.frame.end()));
    ts::Ffmpeg("-f dnxhd -i " + file + " -f rawvideo -pix_fmt yuv422p " + file + ".yuv");
    const std::string raw = ts::ReadFile(file + ".yuv");
    // Must stop the test on a short file, as FromPlanar reads a full picture from the buffer.
    ASSERT_EQ(raw.size(), size_t(t.width) * t.lines * 2);
    const Planes ff = FromPlanar(reinterpret_cast<const uint8_t*>(raw.data()), t.width, t.lines);
    // Two decoders reading the same frame should agree closely; a stream that our own decoder
    // alone can read would fail here.
    ExpectClose(ours, ff, "ffmpeg's decode of our frame");

    const ts::CommandResult probe = ts::RunShell(
        "ffprobe -v error -f dnxhd -show_entries stream=codec_name,width,height,profile -of default=nw=1 " + file);
    ASSERT_TRUE(probe.Ok()) << probe.err;
    EXPECT_NE(probe.out.find("codec_name=dnxhd"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("width=" + std::to_string(t.width)), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("height=" + std::to_string(t.lines)), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find(std::string("profile=") + t.profile), std::string::npos) << probe.out;
  }
}

TEST(VC3EncoderEngine, HandleMakesEncoderOnFirstUse) {
  DNxHDEngineHandle h = DNxHDEngine_Create();
  const Type& t = kTypes[4];
  const Buffer in = InputFor(t, Source(t.width, t.lines));
  Buffer out(t.frameBytes);
  uint32_t bytes = 0;
  EXPECT_EQ(DNxHDEngine_EncodeFrame(h, out.data(), in.data(), kYYUV, 8, &bytes), 0);
  EXPECT_EQ(bytes, t.frameBytes);
  // Reuses the encoder made by the first call; a type the encoder does not know gives the same -13
  // as a direct call.
  EXPECT_EQ(DNxHDEngine_EncodeFrame(h, out.data(), in.data(), kYYUV, 7, &bytes), -13);
  DNxHDEngine_Free(h);
  // The output belongs to the test, so it can be read after the engine is freed. The ID is still
  // that of the first frame, so the refused call left the header alone.
  EXPECT_EQ(Be32(out.data() + 40), 1251u);
}

}  // namespace
