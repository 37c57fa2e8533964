/*
 * Checks the DNxHD engine's C interface against pictures that ffmpeg decodes from the same coded
 * frames. FixtureFor makes one coded frame and its reference planes per compression ID; a test
 * copies the frame into a Buffer, decodes it and unpacks the output into planes, or compares bytes
 * with a one-worker decode. The worker tests install hooks through SeamScope that fake the
 * processor facts, watch or hold rows and set the wait limit. Those hooks are set without an
 * engine handle, so a SeamScope has to be in place before the engine it affects decodes, and has
 * to outlive it.
 */
#include "codecs/dnxhd/DNxHDEngine.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "codecs/dnxhd/tests/DNxHDTestSupport.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

namespace ts = qvn::testsupport;
using namespace dnxhd_test;

struct Fixture {
  std::string frame;  // the coded frame
  Planes ref;         // ffmpeg's decode (whole frame, 8 bits)
  // Lines of the whole frame, also for interlaced material, where one field has half of them.
  int width, lines;
  bool interlaced;
};

struct IdParams {
  int id, width, lines, bits;
  bool interlaced;
  const char* rate;
};
// Tests pick entries by position: 0 is 1235, 4 is 1242 and 8 is 1252. Add new IDs at the end, or
// those tests silently run on another format.
const IdParams kIds[] = {{1235, 1920, 1080, 10, false, "185M"}, {1237, 1920, 1080, 8, false, "120M"},
                         {1238, 1920, 1080, 8, false, "185M"},  {1241, 1920, 1080, 10, true, "185M"},
                         {1242, 1920, 1080, 8, true, "120M"},   {1243, 1920, 1080, 8, true, "185M"},
                         {1250, 1280, 720, 10, false, "90M"},   {1251, 1280, 720, 8, false, "90M"},
                         {1252, 1280, 720, 8, false, "60M"}};

// Encodes and decodes with ffmpeg on the first request for an ID and returns the stored result
// afterwards. The returned reference stays valid while more IDs are added, because inserting into
// a std::map does not move its elements.
const Fixture& FixtureFor(const IdParams& p) {
  static std::map<int, Fixture> cache;
  auto it = cache.find(p.id);
  if (it != cache.end()) return it->second;
  ts::TempDir dir("qvn-dnxhd-");
  const std::string size = std::to_string(p.width) + "x" + std::to_string(p.lines);
  const std::string fmt = p.bits == 10 ? "yuv422p10le" : "yuv422p";
  ts::Ffmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v 1 -c:v dnxhd -b:v " + p.rate +
             (p.interlaced ? " -flags +ildct" : "") + " -pix_fmt " + fmt + " -f rawvideo " + dir.FileString("f.dnxhd"));
  // Decodes to the same pixel format that was encoded, so ffmpeg does no bit depth conversion; the
  // 10-bit samples are reduced to 8 bits below.
  ts::Ffmpeg("-f dnxhd -i " + dir.FileString("f.dnxhd") + " -f rawvideo -pix_fmt " + fmt + " " +
             dir.FileString("ref.yuv"));
  Fixture f;
  f.frame = ts::ReadFile(dir.File("f.dnxhd"));
  const std::string raw = ts::ReadFile(dir.File("ref.yuv"));
  f.width = p.width;
  f.lines = p.lines;
  f.interlaced = p.interlaced;
  f.ref.width = p.width;
  f.ref.lines = p.lines;
  // In 4:2:2 each chroma plane has half the luma samples: 1920x1080 gives 2073600 luma and 1036800
  // for each of Cb and Cr.
  const size_t ys = size_t(p.width) * p.lines, cs = ys / 2;
  auto sample = [&](size_t i) -> uint8_t {
    if (p.bits == 8) return static_cast<uint8_t>(raw[i]);
    const int s = uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8;
    // Rounds 10 bits to 8 and clamps, since the top values round past the range: 1023 gives (1023
    // + 2) >> 2 = 256, stored as 255.
    const int r = (s + 2) >> 2;
    return static_cast<uint8_t>(r > 255 ? 255 : r);
  };
  // A decode of unexpected size leaves the planes empty instead of reading past the end of raw.
  // The oracle test asserts that luma is not empty before it compares anything.
  if (raw.size() == (ys + 2 * cs) * (p.bits == 8 ? 1 : 2)) {
    for (size_t i = 0; i < ys; ++i) f.ref.y.push_back(sample(i));
    for (size_t i = 0; i < cs; ++i) f.ref.cb.push_back(sample(ys + i));
    for (size_t i = 0; i < cs; ++i) f.ref.cr.push_back(sample(ys + cs + i));
  }
  return cache.emplace(p.id, std::move(f)).first->second;
}

// Reads `lines` lines of a picture of `width` starting at byte `base`, lines `step` lines apart.
Planes FromPacked(const uint8_t* base, int width, int lines, int step, bool uyvy) {
  Planes o;
  o.width = width;
  o.lines = lines;
  for (int l = 0; l < lines; ++l) {
    // A row is width * 2 bytes. With a step of 2 the rows of one field are picked out of an
    // interleaved frame: at width 1920 they lie 7680 bytes apart, and the second field starts 3840
    // bytes in.
    const uint8_t* row = base + size_t(l) * step * width * 2;
    for (int j = 0; j < width / 2; ++j) {
      // Four bytes hold two pixels that share one Cb and one Cr: Y Cb Y Cr, or Cb Y Cr Y when uyvy
      // is set.
      const uint8_t* q = row + 4 * j;
      o.y.push_back(uyvy ? q[1] : q[0]);
      o.y.push_back(uyvy ? q[3] : q[2]);
      o.cb.push_back(uyvy ? q[0] : q[1]);
      o.cr.push_back(uyvy ? q[2] : q[3]);
    }
  }
  return o;
}

// Ties the handle to a scope, so a fatal assertion that returns early from a test still frees the
// engine.
class Engine {
 public:
  Engine() : h(DNxHDEngine_Create()) {}
  ~Engine() { DNxHDEngine_Free(h); }
  DNxHDEngineHandle h;
};

// The engine refuses a frame pointer that is 4 bytes off with -200, and the characters of a
// std::string come with no alignment promise of that kind, so tests decode from a Buffer.
Buffer CopyFrame(const std::string& frame) {
  Buffer b(frame.size());
  std::memcpy(b.data(), frame.data(), frame.size());
  return b;
}

TEST(DNxHDEngineOracle, EveryIdInEveryLayoutMatchesFfmpeg) {
  for (const IdParams& p : kIds) {
    SCOPED_TRACE(p.id);
    const Fixture& fx = FixtureFor(p);
    ASSERT_FALSE(fx.ref.y.empty());
    const Buffer in = CopyFrame(fx.frame);
    const uint8_t* f = in.data();
    // The ID is stored big-endian at byte 40; 1235 is 0x04D3, so bytes 42 and 43 are 0x04 and
    // 0xD3. This confirms that ffmpeg chose the intended format before the engine is judged by it.
    ASSERT_EQ((f[40] << 24 | f[41] << 16 | f[42] << 8 | f[43]), p.id);
    Engine e;
    DNxHDFrameInfo info;
    ASSERT_EQ(DNxHDEngine_GetFrameInfo(e.h, f, &info), 0);
    EXPECT_EQ(info.compressionId, p.id);
    EXPECT_EQ(info.samplesPerLine, p.width);
    // For interlaced material the header describes one field, so 1080 lines are reported as 540,
    // and the file holds two coding units, one per field.
    EXPECT_EQ(info.activeLines, p.interlaced ? p.lines / 2 : p.lines);
    EXPECT_EQ(info.interlaceFlags & 2, p.interlaced ? 2 : 0);
    EXPECT_EQ(info.bitDepthCode, p.bits == 8 ? 1 : 2);
    ASSERT_EQ(fx.frame.size(), size_t(info.codingUnitSize) * (p.interlaced ? 2 : 1));

    const int w = p.width, h = p.lines;
    for (uint32_t fourCC : {kYUY2, kUYVY, kYU2F, kYYUV, kYY2F}) {
      // Type 3 asks for the whole frame; types 1 and 2 ask for the first or second field alone.
      const size_t bytes = DNxHDEngine_OutputBytes(uint32_t(p.id), fourCC, 3);
      ASSERT_GT(bytes, 0u);
      Buffer out(bytes);
      ASSERT_EQ(DNxHDEngine_DecodeFrameSized(e.h, f, in.size, out.data(), out.size, fourCC, 3), 0) << fourCC;
      const std::string what = std::to_string(p.id) + " fourcc " + std::to_string(fourCC);
      const bool packedFrame = fourCC == kYUY2 || fourCC == kUYVY;
      if (!p.interlaced) {
        ExpectClose(packedFrame || fourCC == kYU2F ? FromPacked(out.data(), w, h, 1, fourCC == kUYVY)
                                                   : FromPlanar(out.data(), w, h),
                    fx.ref, what);
        continue;
      }
      for (int field = 0; field < 2; ++field) {
        Planes got;
        // YUY2 and UYVY interleave the fields line by line, so field 1 starts one row down and
        // every second row belongs to it. The other formats store the fields one after the other;
        // a field takes w * 2 * h / 2 = w * h bytes, which is where the second one begins.
        if (packedFrame) {
          got = FromPacked(out.data() + size_t(field) * w * 2, w, h / 2, 2, fourCC == kUYVY);
        } else if (fourCC == kYU2F) {
          got = FromPacked(out.data() + size_t(field) * w * h, w, h / 2, 1, false);
        } else {
          got = FromPlanar(out.data() + size_t(field) * w * h, w, h / 2);
        }
        ExpectClose(got, Field(fx.ref, field), what + " field " + std::to_string(field));
      }
      // Single fields: type 1 and 2 land at the start of the buffer.
      for (uint32_t type : {1u, 2u}) {
        Buffer one(DNxHDEngine_OutputBytes(uint32_t(p.id), fourCC, type));
        ASSERT_EQ(DNxHDEngine_DecodeFrameSized(e.h, f, in.size, one.data(), one.size, fourCC, type), 0);
        // A single field in YUY2 or UYVY keeps the two-row spacing of a full frame, hence the step
        // of 2, but its first line is at offset 0 for type 2 as well.
        const Planes got = packedFrame        ? FromPacked(one.data(), w, h / 2, 2, fourCC == kUYVY)
                           : fourCC == kYU2F ? FromPacked(one.data(), w, h / 2, 1, false)
                                             : FromPlanar(one.data(), w, h / 2);
        ExpectClose(got, Field(fx.ref, int(type) - 1), what + " type " + std::to_string(type));
      }
    }
  }
}

TEST(DNxHDEngine, FrameInfoAndTheOrderOfChecks) {
  const Fixture& fx = FixtureFor(kIds[8]);  // 1252
  Buffer in = CopyFrame(fx.frame);
  uint8_t* f = in.data();
  Buffer out(DNxHDEngine_OutputBytes(1252, kYUY2, 3));
  {
    Engine e;  // a null info still makes the frame decoder
    // The engine creates its workers on first use, not in DNxHDEngine_Create.
    EXPECT_EQ(DNxHDEngine_WorkerCount(e.h), 0);
    EXPECT_EQ(DNxHDEngine_GetFrameInfo(e.h, f, nullptr), -200);
    EXPECT_GT(DNxHDEngine_WorkerCount(e.h), 0);
  }
  Engine e;
  DNxHDFrameInfo info;
  ASSERT_EQ(DNxHDEngine_GetFrameInfo(e.h, f, &info), 0);
  // Views the struct as eight 32-bit words to pin its binary layout, not just its field names:
  // word 5 is at byte 20 and word 7 at byte 28.
  const int32_t* words = reinterpret_cast<const int32_t*>(&info);
  static_assert(sizeof(DNxHDFrameInfo) == 32);
  EXPECT_EQ(words[5], 1252);
  EXPECT_EQ(words[7], 303104);
  // Writes the ID big-endian: 1253 is 0x04E5, so bytes 40 to 43 become 0, 0, 0x04, 0xE5.
  auto setCid = [&](uint32_t cid) {
    for (int i = 0; i < 4; ++i) f[40 + i] = static_cast<uint8_t>(cid >> (24 - 8 * i));
  };
  setCid(1253);
  // Holds the values of the good frame, so the check after the failing call shows that an error
  // leaves the caller's struct alone.
  DNxHDFrameInfo untouched = info;
  EXPECT_EQ(DNxHDEngine_GetFrameInfo(e.h, f, &untouched), -13);
  EXPECT_EQ(untouched.compressionId, 1252);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(e.h, f, out.data(), kYUY2, 3), -13);
  // With the unknown ID still in place, a request for a single field reports -203 rather than -13.
  EXPECT_EQ(DNxHDEngine_DecodeFrame(e.h, f, out.data(), kYUY2, 1), -203);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(e.h, f, out.data(), kYUY2, 2), -203);
  // The cases below decode from f again and need the valid ID back.
  setCid(1252);
  struct Case {
    const uint8_t* frame;
    uint8_t* out;
    uint32_t fourCC, type;
    int result;
  };
  // Entries with two faults fix the order of checks: a misaligned frame with type 0 gives -200, so
  // pointers come before the type, and UY16 with type 0 gives -203, so the type comes before the
  // output format. Type 0x10003 decodes like 3. Type 1 fails because this frame is progressive.
  const Case cases[] = {
      {f, out.data(), kYUY2, 3, 0},           {f, out.data(), kYUY2, 0x10003, 0},
      {f + 4, out.data(), kYUY2, 3, -200},    {f, out.data() + 8, kYUY2, 3, -200},
      {nullptr, out.data(), kYUY2, 3, -200},  {f, nullptr, kYUY2, 3, -200},
      {f, out.data(), kYUY2, 0, -203},        {f, out.data(), kYUY2, 4, -203},
      {f, out.data(), FourCC("UY16"), 3, -14}, {f + 4, out.data(), kYUY2, 0, -200},  // the first fault wins
      {f, out.data(), kYUY2, 1, -203},        {f, out.data(), FourCC("UY16"), 0, -203},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DNxHDEngine_DecodeFrame(e.h, c.frame, c.out, c.fourCC, c.type), c.result) << c.fourCC << " " << c.type;
  }
  EXPECT_EQ(DNxHDEngine_DecodeFrame(nullptr, f, out.data(), kYUY2, 3), -200);
  // Sized: a frame or an output one byte short.
  EXPECT_EQ(DNxHDEngine_DecodeFrameSized(e.h, f, in.size - 1, out.data(), out.size, kYUY2, 3), -200);
  EXPECT_EQ(DNxHDEngine_DecodeFrameSized(e.h, f, in.size, out.data(), out.size - 1, kYUY2, 3), -200);
  EXPECT_EQ(DNxHDEngine_DecodeFrameSized(e.h, f, in.size, out.data(), out.size, kYUY2, 3), 0);
  // Header faults in their order.
  struct HeaderCase {
    int offset;
    uint8_t value;
    int result;
  };
  const HeaderCase headers[] = {{3, 0x81, -101}, {4, 2, -102}, {30, 0xCF, -106}, {27, 0x10, -106}, {365, 69, -106}};
  for (const HeaderCase& c : headers) {
    Buffer copy = CopyFrame(fx.frame);
    copy.data()[c.offset] = c.value;
    // Byte 4 set to 2 gives -102 on its own; with byte 3 also bad the result must still be -101.
    copy.data()[4] = c.offset == 3 ? 2 : copy.data()[4];  // a later fault does not hide the first
    EXPECT_EQ(DNxHDEngine_DecodeFrame(e.h, copy.data(), out.data(), kYUY2, 3), c.result) << c.offset;
  }
  DNxHDEngine_DestroyParts(e.h);
  EXPECT_EQ(DNxHDEngine_WorkerCount(e.h), 0);
  EXPECT_EQ(DNxHDEngine_DecodeFrame(e.h, f, out.data(), kYUY2, 3), 0);  // usable again
  DNxHDEngine_Free(nullptr);
}

// Unless a test sets its own, the wait for a unit's workers is a hang guard far above what a
// loaded machine takes, so a healthy decode never times out.
struct SeamScope {
  explicit SeamScope(DNxHDEngineSeams s) {
    if (!s.doneWaitMs) s.doneWaitMs = [] { return uint32_t{60000}; };
    DNxHDEngine_SetSeams(&s);
  }
  // Clears the hooks instead of putting earlier ones back, so scopes must not nest: DecodeWith
  // opens its own and has to be called before a test installs a SeamScope.
  ~SeamScope() { DNxHDEngine_SetSeams(nullptr); }
};

DNxHDProcessorFacts Facts(uint64_t mask, uint32_t perPackage, bool sse2 = true, bool ssse3 = true,
                          bool affinity = true) {
  DNxHDProcessorFacts f;
  f.affinityKnown = affinity;
  f.systemMask = mask;
  // The registers follow the layout of CPUID leaf 1. Bit 26 of edx reports SSE2, and bit 28
  // announces the logical processor count held from bit 16 of ebx, so it is set only for a
  // non-zero perPackage. In ecx, bit 9 reports SSSE3.
  f.edx = (1u << 23) | (1u << 25) | (sse2 ? 1u << 26 : 0) | (perPackage ? 1u << 28 : 0);
  f.ecx = ssse3 ? (1u << 9) | 1u : 0;
  f.ebx = perPackage << 16;
  return f;
}

std::vector<uint8_t> DecodeWith(const DNxHDProcessorFacts& facts, const Fixture& fx, uint32_t fourCC, int* workers,
                                int* result = nullptr) {
  DNxHDEngineSeams s;
  s.facts = [facts] { return facts; };
  SeamScope scope(s);
  // Declared after the scope, so it is destroyed first and its workers are gone before the hooks
  // are cleared.
  Engine e;
  const Buffer in = CopyFrame(fx.frame);
  // Bytes 42 and 43 are enough for these IDs: 4 * 256 + 228 = 1252.
  Buffer out(DNxHDEngine_OutputBytes(uint32_t((in.data()[42] << 8) | in.data()[43]), fourCC, 3));
  const int r = DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), fourCC, 3);
  if (result) *result = r;
  if (workers) *workers = DNxHDEngine_WorkerCount(e.h);
  return std::vector<uint8_t>(out.data(), out.data() + out.size);
}

// The expected count is the number of set mask bits times perPackage, with 0 counting as 1, capped
// at 16: 0xFF with 2 gives 8 x 2 = 16, and 0x7 with 0 gives 3. Pictures are compared byte for byte
// with the one-worker result.
TEST(DNxHDEngineWorkers, CountAndKernelsFollowTheProcessorFacts) {
  const Fixture& fx = FixtureFor(kIds[8]);
  int n = 0, r = 0;
  const std::vector<uint8_t> one = DecodeWith(Facts(1, 0), fx, kYYUV, &n);
  EXPECT_EQ(n, 1);
  const std::vector<uint8_t> sixteen = DecodeWith(Facts(0xFF, 2), fx, kYYUV, &n);
  EXPECT_EQ(n, 16);
  EXPECT_EQ(one, sixteen);
  DecodeWith(Facts(0xFFF, 2), fx, kYYUV, &n);  // 12 x 2 = 24
  EXPECT_EQ(n, 16);
  DecodeWith(Facts(0x7, 0), fx, kYYUV, &n);
  EXPECT_EQ(n, 3);
  // With the affinity unknown the engine falls back to one worker, although the mask and package
  // count would give 16.
  EXPECT_EQ(DecodeWith(Facts(0xFF, 2, true, true, false), fx, kYYUV, &n), one);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(DecodeWith(Facts(0xF, 1, true, false), fx, kYYUV, &n), one);  // no SSSE3
  // Without SSE2 the decode is refused, while a lack of SSSE3 alone still gives identical output.
  DecodeWith(Facts(0xF, 1, false, false), fx, kYYUV, &n, &r);
  EXPECT_EQ(r, -204);
  // 1080 interlaced on 16 workers equals 1 worker too.
  const Fixture& i1242 = FixtureFor(kIds[4]);
  EXPECT_EQ(DecodeWith(Facts(1, 0), i1242, kYUY2, &n), DecodeWith(Facts(0xFF, 2), i1242, kYUY2, &n));
}

TEST(DNxHDEngineWorkers, SixteenWorkersOn45RowsAllReportAndFourCCChangesRestart) {
  const Fixture& fx = FixtureFor(kIds[8]);
  std::atomic<int> starts{0};
  std::mutex m;
  std::map<int, int> rowsByWorker;
  DNxHDEngineSeams s;
  s.facts = [] { return Facts(0xFF, 2); };
  s.onWorkersStarted = [&] { ++starts; };
  // Runs on several threads at once, so the map needs the lock. How the rows are split depends on
  // scheduling; only their sum is fixed, 720 / 16 = 45.
  s.beforeRow = [&](int worker, int) {
    std::lock_guard<std::mutex> lock(m);
    ++rowsByWorker[worker];
  };
  SeamScope scope(s);
  Engine e;
  const Buffer in = CopyFrame(fx.frame);
  Buffer out(DNxHDEngine_OutputBytes(1252, kYUY2, 3));
  ASSERT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), kYUY2, 3), 0);
  int rows = 0;
  for (auto& [w, c] : rowsByWorker) rows += c;
  EXPECT_EQ(rows, 45);
  ASSERT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), kYUY2, 3), 0);
  EXPECT_EQ(starts.load(), 1);
  // Each of the six decodes changes the output format and so restarts the workers: 1 + 6 = 7. The
  // earlier repeat with an unchanged format started none.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), kYYUV, 3), 0);
    ASSERT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), kYUY2, 3), 0);
  }
  EXPECT_EQ(starts.load(), 7);
  // A failed selection keeps the previous one.
  EXPECT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), FourCC("UY16"), 3), -14);
  ASSERT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), kYUY2, 3), 0);
  EXPECT_EQ(starts.load(), 7);
}

TEST(DNxHDEngineWorkers, ARunPast63FailsOnlyItsRow) {
  const Fixture& fx = FixtureFor(kIds[8]);  // 1252: 45 rows of 80 macroblocks
  Buffer in = CopyFrame(fx.frame);
  uint8_t* f = in.data();
  const uint32_t off3 = uint32_t(f[368 + 12] << 24 | f[369 + 12] << 16 | f[370 + 12] << 8 | f[371 + 12]);
  uint8_t* row = f + 640 + off3;
  // qscale, DC size 0 (000), 62 times level 1 (00 + sign), then level 1 with a run (01 + sign) and run 1 (0).
  std::vector<int> bits;
  for (int i = 0; i < 12; ++i) bits.push_back(i == 10);
  for (int i = 0; i < 3 + 62 * 3 + 4; ++i) bits.push_back(0);
  // Second bit of the final code, index 202 of 205. The DC takes position 0 and the 62 levels fill
  // 1 to 62; a run of 1 then skips 63 and puts the last level at 64, outside the block.
  bits[12 + 3 + 62 * 3 + 1] = 1;
  // Clears the 26 bytes that the 205 bits touch, since the loop below only sets bits. Bits go in
  // from the top of each byte: bit 202 is 0x20 in byte 25.
  std::memset(row, 0, (bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) row[i / 8] |= uint8_t(0x80 >> (i % 8));
  Engine e;
  Buffer out(DNxHDEngine_OutputBytes(1252, kYYUV, 3));
  // The error is reported for the whole call, yet the other 44 rows must still be decoded, which
  // the comparison below checks.
  EXPECT_EQ(DNxHDEngine_DecodeFrame(e.h, f, out.data(), kYYUV, 3), -112);
  const Planes got = FromPlanar(out.data(), 1280, 720);
  int worstOutside = 0, worstInside = 0;
  for (int l = 0; l < 720; ++l) {
    for (int x = 0; x < 1280; ++x) {
      const int d = std::abs(int(got.y[l * 1280 + x]) - int(fx.ref.y[l * 1280 + x]));
      (l / 16 == 3 ? worstInside : worstOutside) = std::max(l / 16 == 3 ? worstInside : worstOutside, d);
    }
  }
  EXPECT_LE(worstOutside, 4);
  EXPECT_GT(worstInside, 4);  // the failed row holds what was decoded, not the picture
}

TEST(DNxHDEngineWorkers, AStalledWorkerTimesOutAndTheNextDecodeIsWhole) {
  const Fixture& fx = FixtureFor(kIds[8]);
  // The mutex, the condition variable and the flags are declared before the engine so that they
  // outlive it: its workers use them through the hook.
  std::mutex m;
  std::condition_variable cv;
  bool release = false, stalled = false;
  std::atomic<bool> stallOnce{true}, released{false};
  DNxHDEngineSeams s;
  s.facts = [] { return Facts(0x3, 0); };  // 2 workers
  // Short only while the worker is held: that wait must end in a time-out. Once it is let go
  // the limit only guards against a hang, so a loaded machine never reaches it.
  s.doneWaitMs = [&]() -> uint32_t { return released ? 60000 : 200; };
  // The first row a worker takes stalls; the caller's thread (index 2) starts its rows only
  // once that row is held, so the rest of the unit is left to it.
  s.beforeRow = [&](int worker, int) {
    std::unique_lock<std::mutex> lock(m);
    if (worker == 2) {
      cv.wait(lock, [&] { return stalled; });
    } else if (stallOnce.exchange(false)) {
      stalled = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
  };
  SeamScope scope(s);
  Engine e;
  const Buffer in = CopyFrame(fx.frame);
  Buffer out(DNxHDEngine_OutputBytes(1252, kYYUV, 3));
  EXPECT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), kYYUV, 3), -111);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  // Must be set before the next decode, which would otherwise run under the 200 ms limit.
  released = true;
  cv.notify_all();
  // The released worker may still write the timed-out decode into `out`: each later decode gets
  // a fresh zeroed buffer. Several, since a done signal left over from the time-out would end a later
  // wait while a row still runs.
  for (int i = 0; i < 3; ++i) {
    const Buffer whole(out.size);
    ASSERT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), whole.data(), kYYUV, 3), 0) << i;
    ExpectClose(FromPlanar(whole.data(), 1280, 720), fx.ref, "after the time-out");
  }
}

}  // namespace

namespace {

// Many fields back to back on 16 workers: a worker that wakes late for a field
// already done must take nothing of the next one, whose rows would then be
// decoded from the wrong coding unit or into the wrong place.
TEST(DNxHDEngineWorkers, LateWorkersTakeNoRowOfTheNextField) {
  const Fixture& fx = FixtureFor(kIds[4]);  // 1242: two fields a frame
  int n = 0;
  // One worker cannot race with another, so its output serves as the reference.
  const std::vector<uint8_t> one = DecodeWith(Facts(1, 0), fx, kYUY2, &n);
  ASSERT_EQ(n, 1);
  DNxHDEngineSeams s;
  s.facts = [] { return Facts(0xFF, 2); };
  SeamScope scope(s);
  Engine e;
  const Buffer in = CopyFrame(fx.frame);
  for (int i = 0; i < 40; ++i) {
    // A new buffer each time, so a row that was missed cannot be hidden by the same picture from
    // the previous decode.
    Buffer out(one.size());
    ASSERT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), kYUY2, 3), 0) << i;
    ASSERT_EQ(DNxHDEngine_WorkerCount(e.h), 16);
    ASSERT_TRUE(std::equal(one.begin(), one.end(), out.data())) << "decode " << i;
  }
}

}  // namespace

namespace {

// Pins this thread, and the threads it starts, to `count` of the processors it may use.
struct AffinityScope {
  // Takes the lowest-numbered processors the thread may use: from 2, 3 and 5 with a count of 2 it
  // keeps 2 and 3. If fewer are allowed, it keeps them all.
  explicit AffinityScope(int count) {
    CPU_ZERO(&saved);
    pinned = sched_getaffinity(0, sizeof saved, &saved) == 0;
    // With pinned false the destructor leaves the affinity alone, as there is no saved set to
    // restore.
    if (!pinned) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < count; ++c)
      if (CPU_ISSET(c, &saved)) {
        CPU_SET(c, &set);
        ++taken;
      }
    pinned = sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~AffinityScope() {
    if (pinned) sched_setaffinity(0, sizeof saved, &saved);
  }
  cpu_set_t saved;
  bool pinned = false;
};

// With fewer processors than workers the caller's thread and whichever workers
// get to run share the rows: the pictures must not depend on who ran which row.
TEST(DNxHDEngineWorkers, OneTwoAndSixteenWorkersOnFewProcessorsGiveTheSamePictures) {
  struct Case {
    int id;  // index into kIds
    uint32_t fourCC;
  };
  const Case cases[] = {{4, kYUY2}, {4, kYY2F}, {8, kYYUV}, {8, kUYVY}, {0, kYYUV}};
  for (const int processors : {1, 2}) {
    // Threads inherit the affinity of the thread that creates them, so the pin has to be in place
    // before any engine starts its workers. The worker count itself comes from the faked facts and
    // ignores the pin.
    AffinityScope pin(processors);
    ASSERT_TRUE(pin.pinned);
    for (const Case& c : cases) {
      const Fixture& fx = FixtureFor(kIds[c.id]);
      const std::string what = std::to_string(kIds[c.id].id) + " on " + std::to_string(processors) + " processors";
      int n = 0;
      const std::vector<uint8_t> one = DecodeWith(Facts(1, 0), fx, c.fourCC, &n);
      ASSERT_EQ(n, 1);
      for (const auto& [facts, count] : {std::pair{Facts(0x3, 0), 2}, std::pair{Facts(0xFF, 2), 16}}) {
        DNxHDEngineSeams s;
        // The init capture gives the lambda its own copy; a structured binding cannot be captured
        // by name before C++20.
        s.facts = [f = facts] { return f; };
        SeamScope scope(s);
        Engine e;
        const Buffer in = CopyFrame(fx.frame);
        // Repeats on the same engine to give different divisions of the rows a chance to occur.
        for (int i = 0; i < 8; ++i) {
          Buffer out(one.size());
          ASSERT_EQ(DNxHDEngine_DecodeFrame(e.h, in.data(), out.data(), c.fourCC, 3), 0) << what;
          ASSERT_EQ(DNxHDEngine_WorkerCount(e.h), count);
          ASSERT_TRUE(std::equal(one.begin(), one.end(), out.data())) << what << ", " << count << " workers";
        }
      }
    }
  }
}

}  // namespace
