/*
 * Checks the engine against libavcodec and the vector transform against the plain one, byte for
 * byte. Coded clips come from a cache, and two helpers decode a frame into equally prepared
 * buffers, so that whole buffers can be compared, padding included. Further tests compare threaded
 * with serial decoding, damage chosen fields of a good frame and expect a particular result, and
 * overwrite bytes one at a time. The random tests use fixed seeds, so a failure repeats.
 */
#include "codecs/prores/ProResEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/prores/ProResIdct.h"
#include "codecs/prores/tests/ProResTestSupport.h"
#include "platform/codec/FourCC.h"

namespace {

namespace codec = qvn::platform::codec;
namespace engine = qvn::codecs::prores;
using namespace prores_test;

constexpr uint32_t kUyvy = codec::MakeFourCC("UYVY");

// Codes a clip on first use and keeps it for the tests that follow. The returned reference stays
// valid when later clips are added, because a std::map does not move its elements.
const std::vector<std::string>& Frames(const ClipParams& c) {
  static std::map<std::string, std::vector<std::string>> cache;
  const std::string key = std::to_string(c.profile) + c.field + std::to_string(c.width) + "x" + std::to_string(c.height);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, CodedFrames(c, 2)).first;
  return it->second;
}

// The result code and the whole destination, with the bytes after each row's picture.
struct Decoded {
  int result;
  std::vector<uint8_t> bytes;
};

// Sizes and fills `buf` and points the returned rows into it, so `buf` must not be resized while
// they are in use. The 0xEE fill makes a stray write into the 6 padding bytes show up in a
// comparison. A width of 1920 gives rows of 3846 bytes.
codec::PictureRows Rows(std::vector<uint8_t>& buf, int width, int height, uint32_t fourCC) {
  codec::PictureRows r;
  r.width = width;
  r.height = height;
  r.rowBytes = static_cast<size_t>(width) * 2 + 6;  // rows wider than the picture
  r.fourCC = fourCC;
  buf.assign(r.rowBytes * static_cast<size_t>(height), 0xEE);
  r.buffer = buf.data();
  return r;
}

// The reference picture. A decoder is opened and closed for each call, so no state passes from one
// frame to the next; the runner is declared first because it has to outlive the decoder.
Decoded ByLibav(const std::string& frame, int width, int height, codec::ProResScale scale, uint32_t fourCC) {
  SerialRunner runner;
  codec::ProResFrameDecoder* d = codec::ProResOpenFrameDecoder(runner);
  Decoded out;
  const codec::PictureRows rows = Rows(out.bytes, width, height, fourCC);
  out.result = codec::ProResDecodeFrame(d, reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), rows, scale);
  codec::ProResCloseFrameDecoder(d);
  return out;
}

// Same buffer set-up as ByLibav, so the two results compare directly. With `on` null the slices
// run on a local SerialRunner.
Decoded ByEngine(const std::string& frame, int width, int height, codec::ProResScale scale, uint32_t fourCC,
                 codec::SliceRunner* on = nullptr) {
  SerialRunner serial;
  codec::SliceRunner& runner = on != nullptr ? *on : serial;
  Decoded out;
  const codec::PictureRows rows = Rows(out.bytes, width, height, fourCC);
  out.result = engine::DecodeFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), rows, scale, runner);
  return out;
}

// Every profile, both field orders and progressive, sizes that are no
// multiple of the macroblock or the slice.
const ClipParams kClips[] = {
    {3, 1920, 1080, "tff"}, {3, 1280, 720, ""},  {0, 720, 486, "bff"}, {1, 352, 288, ""},
    {2, 1000, 562, "tff"},  {2, 722, 575, ""},   {1, 198, 101, "bff"}, {0, 64, 16, ""},
};

TEST(ProResEngineOracle, PicturesEqualLibavcodecsInEveryProfileAndFieldOrder) {
  for (const ClipParams& c : kClips) {
    const std::vector<std::string>& frames = Frames(c);
    ASSERT_FALSE(frames.empty());
    for (const std::string& f : frames) {
      for (const auto scale : {codec::ProResScale::kFull, codec::ProResScale::kFirstField}) {
        // A single field has half the lines, rounded down: 575 gives 287 and 101 gives 50.
        const int lines = scale == codec::ProResScale::kFull ? c.height : c.height / 2;
        const Decoded want = ByLibav(f, c.width, lines, scale, kUyvy);
        const Decoded got = ByEngine(f, c.width, lines, scale, kUyvy);
        // The reference is checked first, so that a frame libavcodec cannot decode is not reported
        // as an engine error.
        ASSERT_EQ(want.result, 0);
        ASSERT_EQ(got.result, 0) << c.width << "x" << c.height << c.field;
        // Finds the first differing byte so the message can name its place. The divisor must match
        // the row size in Rows: at width 1920, byte 3850 is row 1, byte 4.
        size_t first = 0;
        while (first < want.bytes.size() && want.bytes[first] == got.bytes[first]) ++first;
        EXPECT_EQ(first, want.bytes.size())
            << "profile " << c.profile << " " << c.width << "x" << c.height << c.field << " scale "
            << static_cast<int>(scale) << ": first difference at row " << first / (c.width * 2 + 6) << " byte "
            << first % (c.width * 2 + 6);
      }
    }
  }
}

// With a destination 10 pixels wider and 3 lines higher than the picture, the comparison also
// covers what each decoder does with the area outside it.
TEST(ProResEngineOracle, YuyTwoOrderAndALargerDestination) {
  const ClipParams c{3, 1000, 562, "tff"};
  const std::string& f = Frames(c)[0];
  const Decoded want = ByLibav(f, c.width + 10, c.height + 3, codec::ProResScale::kFull, codec::MakeFourCC("YUY2"));
  const Decoded got = ByEngine(f, c.width + 10, c.height + 3, codec::ProResScale::kFull, codec::MakeFourCC("YUY2"));
  ASSERT_EQ(want.result, 0);
  ASSERT_EQ(got.result, 0);
  EXPECT_TRUE(want.bytes == got.bytes);
}

}  // namespace

namespace {

// The vector kernel takes its block and matrix transposed; both give the same
// bytes, also where products and sums overflow 16 and 32 bits.
TEST(ProResIdct, VectorKernelEqualsThePlainOneOnRandomAndExtremeBlocks) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    // The alignment is for the vector kernel's aligned loads. `block` starts at zero because
    // uncoded coefficients are skipped below.
    alignas(16) int16_t block[64] = {}, qmat[64], tBlock[64], tQmat[64];
    // Kinds 0 and 1 are sparse blocks with matrix values 1 to 255, kind 2 pairs sparse blocks with
    // any 16-bit matrix, and kind 3 makes both fully random to force overflow.
    const int kind = round % 4;
    for (int i = 0; i < 64; ++i) {
      const bool coded = kind == 3 || (rng() % 4) == 0 || i == 0;
      // The subtraction is unsigned and wraps below zero; the cast to 16 bits brings back the
      // range -200 to 200.
      if (coded) block[i] = static_cast<int16_t>(kind == 3 ? rng() : (rng() % 401) - 200);
      qmat[i] = static_cast<int16_t>(kind >= 2 ? rng() : 1 + rng() % 255);
    }
    for (int i = 0; i < 64; ++i) {
      // Swaps row and column: i = 10, row 1 column 2, goes to 17, row 2 column 1.
      tBlock[(i & 7) * 8 + (i >> 3)] = block[i];
      tQmat[(i & 7) * 8 + (i >> 3)] = qmat[i];
    }
    uint8_t plain[64], vector[64];
    engine::IdctPut8Plain(block, qmat, plain, 8);
    engine::IdctPut8Sse2(tBlock, tQmat, vector, 8);
    ASSERT_EQ(0, std::memcmp(plain, vector, 64)) << "round " << round;
  }
}

}  // namespace

namespace {

uint32_t Be32At(const std::string& s, size_t at) {
  return prores_test::Be32(reinterpret_cast<const uint8_t*>(s.data() + at));
}
// Overwrites four bytes in place, most significant first; the string must already reach at + 4.
void PutBe32At(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
// Keeps only the low 16 bits of `v`.
void PutBe16At(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

// The bytes must not depend on which thread decodes a slice or on the order in which slices
// finish.
TEST(ProResEngine, ThreadsGiveTheSerialPictures) {
  const ClipParams c{3, 1920, 1080, "tff"};
  const std::string& f = Frames(c)[0];
  ThreadedRunner threads(3);
  const Decoded serial = ByEngine(f, c.width, c.height, codec::ProResScale::kFull, kUyvy);
  const Decoded threaded = ByEngine(f, c.width, c.height, codec::ProResScale::kFull, kUyvy, &threads);
  ASSERT_EQ(serial.result, 0);
  ASSERT_EQ(threaded.result, 0);
  EXPECT_TRUE(serial.bytes == threaded.bytes);
}

// Frames the engine leaves to libavcodec, and damaged ones it refuses.
TEST(ProResEngine, LeavesAndRefuses) {
  const ClipParams c{2, 352, 288, "tff"};
  const std::string good = Frames(c)[0];
  // The size is the upper half of the big-endian word at byte 8, and it counts from there, past
  // the size word and "icpf".
  const size_t header = 8 + (Be32At(good, 8) >> 16);  // the frame header's size
  const size_t picture = header;
  // The picture's size follows the byte that holds its header size, and leads from the picture's
  // start to the next picture.
  const size_t firstPictureSize = Be32At(good, picture + 1);
  // The header size sits in the upper five bits of the first byte, so 0x40 means 8. The slice
  // table, one 16-bit size per slice, comes right after the header.
  const size_t table = picture + (static_cast<uint8_t>(good[picture]) >> 3);
  // `damage` edits a private copy of the good frame, and `want` is the exact code expected, so
  // refusing for another reason fails too.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    codec::ProResScale scale;
    int want;
  };
  const Case cases[] = {
      {"4:4:4", [](std::string& f) { f[20] = static_cast<char>(f[20] | 0xC0); }, codec::ProResScale::kFull,
       engine::kNotTaken},
      {"alpha", [](std::string& f) { f[25] = static_cast<char>((f[25] & 0xF0) | 1); }, codec::ProResScale::kFull,
       engine::kNotTaken},
      {"half size", [](std::string&) {}, codec::ProResScale::kHalf, engine::kNotTaken},
      {"no icpf", [](std::string& f) { f[4] = 'x'; }, codec::ProResScale::kFull, engine::kInvalidFrame},
      {"size word past the bytes", [](std::string& f) { PutBe32At(f, 0, static_cast<uint32_t>(f.size() + 1)); },
       codec::ProResScale::kFull, engine::kInvalidFrame},
      {"version 2", [](std::string& f) { PutBe16At(f, 10, 2); }, codec::ProResScale::kFull, engine::kDamaged},
      {"alpha mode 3", [](std::string& f) { f[25] = static_cast<char>((f[25] & 0xF0) | 3); },
       codec::ProResScale::kFull, engine::kDamaged},
      {"header longer than the frame", [](std::string& f) { PutBe16At(f, 8, 0xFFFF); }, codec::ProResScale::kFull,
       engine::kDamaged},
      {"picture header of 7", [picture](std::string& f) { f[picture] = static_cast<char>(7 << 3); },
       codec::ProResScale::kFull, engine::kDamaged},
      {"picture longer than the frame",
       [picture](std::string& f) { PutBe32At(f, picture + 1, 0x7FFFFFFF); }, codec::ProResScale::kFull,
       engine::kDamaged},
      {"slices 16 macroblocks wide", [picture](std::string& f) { f[picture + 7] = 0x40; },
       codec::ProResScale::kFull, engine::kDamaged},
      {"a slice of 5 bytes", [table](std::string& f) { PutBe16At(f, table, 5); }, codec::ProResScale::kFull,
       engine::kDamaged},
      {"a slice past the frame", [table](std::string& f) { PutBe16At(f, table + 2, 0xFFFF); },
       codec::ProResScale::kFull, engine::kDamaged},
      {"plane sizes past the slice",
       [table, picture](std::string& f) {
         // The slice count is the two bytes that start 3 before the table; the shift drops the two
         // bytes read after them.
         const size_t count = (Be32At(f, table - 3) >> 16);
         // The first slice starts where the table ends, two bytes per slice on, and its luma size
         // is at offset 2.
         PutBe16At(f, table + 2 * count + 2, 0xFFFF);
         (void)picture;
       },
       codec::ProResScale::kFull, engine::kDamaged},
      {"second picture missing",
       [picture, firstPictureSize](std::string& f) {
         f.resize(picture + firstPictureSize);
         // The size word has to shrink with the frame, or the result would be kInvalidFrame before
         // the missing picture is noticed.
         PutBe32At(f, 0, static_cast<uint32_t>(f.size()));
       },
       codec::ProResScale::kFull, engine::kDamaged},
      {"luma coefficients past their plane",
       [table](std::string& f) {
         const size_t count = (Be32At(f, table - 3) >> 16);
         const size_t slice = table + 2 * count;
         const size_t yAt = slice + (static_cast<uint8_t>(f[slice]) >> 3);
         // The first 4 luma bytes stay as coded, so decoding starts normally and then meets 64 one
         // bits.
         std::memset(&f[yAt + 4], 0xFF, 8);
       },
       codec::ProResScale::kFull, engine::kDamaged},
  };
  for (const Case& k : cases) {
    std::string f = good;
    k.damage(f);
    const int lines = k.scale == codec::ProResScale::kFull ? c.height : c.height / 2;
    EXPECT_EQ(ByEngine(f, c.width, lines, k.scale, kUyvy).result, k.want) << k.what;
  }
  // Without its second picture the first field still decodes.
  std::string firstOnly = good;
  firstOnly.resize(picture + firstPictureSize);
  PutBe32At(firstOnly, 0, static_cast<uint32_t>(firstOnly.size()));
  const Decoded field = ByEngine(firstOnly, c.width, c.height / 2, codec::ProResScale::kFirstField, kUyvy);
  EXPECT_EQ(field.result, 0);
  // The reference is decoded from the complete frame, so dropping the second picture must not
  // change a byte of the first field.
  EXPECT_TRUE(field.bytes == ByLibav(good, c.width, c.height / 2, codec::ProResScale::kFirstField, kUyvy).bytes);
  // A destination narrower than the picture.
  EXPECT_EQ(ByEngine(good, c.width - 2, c.height, codec::ProResScale::kFull, kUyvy).result, engine::kSmallDestination);
}

// Every byte of a frame's headers and first slices overwritten in turn: the
// engine decodes or refuses, and never reads or writes outside its buffers
// (the sanitizer builds check that).
TEST(ProResEngine, OverwrittenBytesAreDecodedOrRefused) {
  // A small clip, since the frame is decoded again for each overwritten byte.
  const ClipParams c{1, 198, 101, "bff"};
  const std::string good = Frames(c)[0];
  std::mt19937 rng(11);
  int refused = 0;
  for (size_t at = 0; at < std::min<size_t>(good.size(), 1200); ++at) {
    std::string f = good;
    // The random value may equal the old one, so some rounds decode an intact frame.
    f[at] = static_cast<char>(rng());
    // The destination is larger than the 198x101 picture, so a slightly larger size in a changed
    // header can still be decoded; beyond that kSmallDestination is a valid answer.
    const Decoded d = ByEngine(f, 256, 128, codec::ProResScale::kFull, kUyvy);
    EXPECT_TRUE(d.result == 0 || d.result == engine::kDamaged || d.result == engine::kInvalidFrame ||
                d.result == engine::kNotTaken || d.result == engine::kSmallDestination)
        << at << ": " << d.result;
    refused += d.result != 0;
  }
  // Guards against a loop that damages nothing: a changed "icpf" byte alone has to be refused.
  EXPECT_GT(refused, 0);
}

}  // namespace
