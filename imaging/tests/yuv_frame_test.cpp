/*
 * Pins down how CYUVFrame sizes, keeps, borrows and releases its buffer, and that StreamCopy and
 * StreamFill write exactly the bytes asked for. The frame tests go through MemAlloc, CopyFrom,
 * Borrow and Free, and check the return code together with the state left behind, since some
 * refusals keep the buffer and others drop it. The stream tests put guard bytes around the target
 * and vary length and alignment. Several checks, such as those on writable size and double frees,
 * need an ASan build to show a failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/frame/StreamCopy.h"
#include "imaging/frame/YUVFrame.h"
#include "imaging/tests/ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// The first four fields are the request, the rest the expected geometry. Both sizes are in bytes
// and chroma is one plane: 1920 x 1080 in UY16 takes two bytes a sample, so luma is 4147200.
struct SizeCase {
  int w, h, cf;
  uint32_t fourCC;
  int chromaFormat, chromaWidth, chromaHeight;
  int32_t luma, chroma;
};

class FrameSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FrameSizes, MemAllocSetsGeometryAndBufferSize) {
  const SizeCase& c = GetParam();
  CYUVFrame f;
  ASSERT_EQ(0, f.MemAlloc(static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h), c.cf, c.fourCC));
  EXPECT_EQ(c.chromaFormat, f.chromaFormat);
  EXPECT_EQ(c.chromaWidth, f.chromaWidth);
  EXPECT_EQ(c.chromaHeight, f.chromaHeight);
  EXPECT_EQ(c.luma, f.lumaSize);
  EXPECT_EQ(c.chroma, f.chromaSize);
  EXPECT_EQ(f.fourCC, c.fourCC);
  ASSERT_NE(nullptr, f.buffer);
  // The buffer must start on a 64-byte boundary.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(f.buffer) % 64);
  std::memset(f.buffer, 0xAB, f.TotalSize());  // the whole size is writable (ASan)
}

// The fourCC can override the chroma format asked for: YUY2 with cf 1 and YU2F with cf 3 both end
// up as format 2. Odd sizes round down, so 719 x 575 in format 1 has chroma planes of 359 x 287 =
// 103033 bytes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FrameSizes,
    ::testing::Values(SizeCase{1920, 1080, 1, fourcc::YUY2, 2, 960, 1080, 2073600, 1036800},
                      SizeCase{1920, 1080, 1, fourcc::YYUV, 1, 960, 540, 2073600, 518400},
                      SizeCase{720, 576, 3, fourcc::YYUV, 3, 720, 576, 414720, 414720},
                      SizeCase{1920, 1080, 2, fourcc::UY16, 2, 960, 1080, 4147200, 2073600},
                      SizeCase{720, 576, 1, fourcc::UYVY, 2, 360, 576, 414720, 207360},
                      SizeCase{720, 576, 3, fourcc::YU2F, 2, 360, 576, 414720, 207360},
                      SizeCase{719, 575, 1, fourcc::YY2F, 1, 359, 287, 413425, 103033}),
    [](const ::testing::TestParamInfo<SizeCase>& info) {
      const SizeCase& c = info.param;
      return FourCCName(c.fourCC) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_cf" + std::to_string(c.cf);
    });

// The total is luma plus two chroma planes: 2073600 + 2 x 1036800 = 4147200 for YUY2, 2073600 + 2
// x 518400 = 3110400 for YYUV, and 4147200 + 2 x 2073600 = 8294400 for UY16.
TEST(YUVFrame, BufferSizesOfTheLayouts) {
  CYUVFrame f;
  ASSERT_EQ(0, f.MemAlloc(1920, 1080, 1, fourcc::YUY2));
  EXPECT_EQ(4147200u, f.TotalSize());
  ASSERT_EQ(0, f.MemAlloc(1920, 1080, 1, fourcc::YYUV));
  EXPECT_EQ(3110400u, f.TotalSize());
  ASSERT_EQ(0, f.MemAlloc(1920, 1080, 2, fourcc::UY16));
  EXPECT_EQ(8294400u, f.TotalSize());
}

TEST(YUVFrame, LargestPictureAcceptedAndOneLineMoreRefused) {
  LogCapture log;
  CYUVFrame f;
  // 8192 x 8192 = 67,108,864 samples.
  ASSERT_EQ(0, f.MemAlloc(8192, 8192, 1, fourcc::YYUV));
  EXPECT_EQ(67108864, f.lumaSize);
  uint8_t* const buffer = f.buffer;
  // 8192 x 8193 is 67,117,056 samples, one line of 8192 over the largest picture.
  EXPECT_EQ(-4, f.MemAlloc(8192, 8193, 1, fourcc::YYUV));
  // The refused request leaves the frame describing its buffer.
  EXPECT_EQ(buffer, f.buffer);
  EXPECT_EQ(8192, f.height);
  EXPECT_EQ(67108864, f.lumaSize);
  const auto events = log.Events();
  // Exactly one event also proves that the accepted request before it logged nothing.
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("Failed to allocate YUVFrame, too big : [8192, 8193]", events[0].message);
  EXPECT_EQ("ERROR", events[0].level);
  EXPECT_EQ("CYUVFrame::MemAlloc", events[0].function);
  EXPECT_EQ(144, events[0].line);
}

TEST(YUVFrame, EqualTotalSizeKeepsTheBufferAndItsBytes) {
  CYUVFrame f;
  ASSERT_EQ(0, f.MemAlloc(1920, 1080, 2, fourcc::YUY2));
  f.buffer[12345] = 0x5A;
  uint8_t* const buffer = f.buffer;
  // At cf 2 both layouts need 1920 x 1080 x 2 = 4147200 bytes, so only the description changes and
  // the old bytes stay, stale until the caller writes new ones.
  ASSERT_EQ(0, f.MemAlloc(1920, 1080, 2, fourcc::YYUV));
  EXPECT_EQ(buffer, f.buffer);
  EXPECT_EQ(0x5A, f.buffer[12345]);
  EXPECT_EQ(fourcc::YYUV, f.fourCC);
}

TEST(YUVFrame, ZeroWidthReleasesTheBuffer) {
  CYUVFrame f;
  ASSERT_EQ(0, f.MemAlloc(64, 64, 2, fourcc::YYUV));
  // A zero dimension gives up the buffer, whereas a request that is too big or has an unsupported
  // chroma format leaves it in place.
  EXPECT_EQ(-2, f.MemAlloc(0, 64, 2, fourcc::YYUV));
  EXPECT_EQ(nullptr, f.buffer);
}

TEST(YUVFrame, UnsupportedChromaFormatZeroesGeometryAndKeepsBuffer) {
  for (int cf : {0, 4}) {
    CYUVFrame f;
    ASSERT_EQ(0, f.MemAlloc(64, 32, 2, fourcc::YYUV));
    uint8_t* const buffer = f.buffer;
    // The answer here is positive, so a caller testing only for negative codes would miss it. The
    // geometry is zeroed although the buffer stays, and the frame must not be read by its old
    // size.
    EXPECT_EQ(1, f.MemAlloc(64, 32, cf, fourcc::YYUV)) << cf;
    EXPECT_EQ(0, f.width);
    EXPECT_EQ(0, f.height);
    EXPECT_EQ(0, f.chromaWidth);
    EXPECT_EQ(0, f.chromaHeight);
    EXPECT_EQ(buffer, f.buffer);
  }
}

TEST(YUVFrame, FreeClearsEverything) {
  CYUVFrame f;
  MakeFrame(f, 32, 16, 1, fourcc::YYUV);
  // Set by hand so that the zero sum below shows Free clears these two fields as well.
  f.progressive = 1;
  f.aspectCode = 3;
  EXPECT_EQ(0, f.Free());
  EXPECT_EQ(nullptr, f.buffer);
  EXPECT_EQ(0, f.width + f.height + f.chromaWidth + f.chromaHeight + f.chromaFormat + f.progressive + f.aspectCode);
  EXPECT_EQ(0u, f.fourCC);
  EXPECT_EQ(0, f.lumaSize + f.chromaSize);
}

TEST(YUVFrame, CopyFromGivesAnExactCopy) {
  CYUVFrame src;
  MakeFrame(src, 1920, 1080, 2, fourcc::YUY2, 7);
  src.aspectCode = 3;
  src.progressive = 1;
  CYUVFrame dst;
  // The target starts with another size, layout and content, so each match below has to come from
  // the copy.
  MakeFrame(dst, 720, 576, 1, fourcc::YYUV, 3);
  ASSERT_EQ(0, dst.CopyFrom(&src));
  EXPECT_EQ(src.width, dst.width);
  EXPECT_EQ(src.height, dst.height);
  EXPECT_EQ(src.chromaFormat, dst.chromaFormat);
  EXPECT_EQ(src.fourCC, dst.fourCC);
  EXPECT_EQ(3, dst.aspectCode);
  EXPECT_EQ(1, dst.progressive);
  EXPECT_EQ(Bytes(src), Bytes(dst));
}

TEST(YUVFrame, CopyFromNullLeavesTheFrame) {
  CYUVFrame f;
  MakeFrame(f, 16, 16, 2, fourcc::YYUV, 5);
  const auto before = Bytes(f);
  EXPECT_EQ(-1, f.CopyFrom(nullptr));
  EXPECT_EQ(before, Bytes(f));
}

TEST(YUVFrame, CopyFromAnUnallocatableSourceAnswersTwo) {
  CYUVFrame src;  // empty: size 0 cannot be allocated
  CYUVFrame dst;
  MakeFrame(dst, 16, 16, 2, fourcc::YYUV);
  EXPECT_EQ(2, dst.CopyFrom(&src));
  CYUVFrame unsupported;
  unsupported.width = 16;
  unsupported.height = 16;
  unsupported.chromaFormat = 7;
  EXPECT_EQ(2, dst.CopyFrom(&unsupported));
}

// A frame over a field of a larger picture writes into that picture and
// never frees it (ASan): keeping its size keeps the memory, another size, a
// Free or the end of the frame let go of it, the picture's bytes untouched.
TEST(YUVFrame, BorrowedMemoryIsWrittenInPlaceAndNeverFreed) {
  CYUVFrame picture;
  MakeFrame(picture, 16, 18, 2, fourcc::YY2F, 9);
  // 16 x 18 in format 2 is 288 luma + 2 x 144 chroma = 576 bytes. Half of that, 288, is exactly a
  // 16 x 9 frame of the same format: 144 + 2 x 72.
  const uint32_t half = picture.TotalSize() / 2;
  CYUVFrame field;
  MakeFrame(field, 8, 8, 2, fourcc::YYUV, 4);  // its own buffer goes
  ASSERT_EQ(0, field.Borrow(picture.buffer + half, 16, 9, 2, fourcc::YYUV));
  EXPECT_TRUE(field.IsBorrowed());
  EXPECT_EQ(half, field.TotalSize());

  CYUVFrame source;
  MakeFrame(source, 16, 9, 2, fourcc::YYUV, 77);
  // The source also needs 288 bytes, so the copy goes through the borrowed pointer into the second
  // half of the picture.
  ASSERT_EQ(0, field.CopyFrom(&source));
  EXPECT_EQ(picture.buffer + half, field.buffer);
  EXPECT_EQ(Bytes(source), std::vector<uint8_t>(picture.buffer + half, picture.buffer + 2 * half));

  const std::vector<uint8_t> before = Bytes(picture);
  CYUVFrame bigger;
  // 16 x 10 needs 320 bytes instead of 288, which forces the frame onto memory of its own.
  MakeFrame(bigger, 16, 10, 2, fourcc::YYUV, 5);
  ASSERT_EQ(0, field.CopyFrom(&bigger));
  EXPECT_FALSE(field.IsBorrowed());
  EXPECT_EQ(Bytes(bigger), Bytes(field));
  EXPECT_EQ(before, Bytes(picture));

  struct Case {
    const char* name;
    void (*letGo)(CYUVFrame&);
    int width;  // after it
  };
  // Unborrow drops the memory but keeps the geometry, hence width 16 with no picture behind it.
  // The ASSERT inside the MemAlloc lambda returns from the lambda only; the checks after the call
  // still run.
  const Case cases[] = {
      {"Unborrow", [](CYUVFrame& f) { f.Unborrow(); }, 16},
      {"Free", [](CYUVFrame& f) { f.Free(); }, 0},
      {"MemAlloc", [](CYUVFrame& f) { ASSERT_EQ(0, f.MemAlloc(4, 4, 2, fourcc::YYUV)); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CYUVFrame f;
    ASSERT_EQ(0, f.Borrow(picture.buffer, 16, 9, 2, fourcc::YYUV));
    c.letGo(f);
    EXPECT_FALSE(f.IsBorrowed());
    EXPECT_NE(picture.buffer, f.buffer);
    EXPECT_EQ(c.width, f.width);
  }
  {
    // If the destructor freed borrowed memory, the picture's own release would be a double free.
    CYUVFrame f;  // ends borrowed
    ASSERT_EQ(0, f.Borrow(picture.buffer, 16, 9, 2, fourcc::YYUV));
  }
  EXPECT_EQ(before, Bytes(picture));

  CYUVFrame own;
  MakeFrame(own, 16, 16, 2, fourcc::YYUV);
  uint8_t* const buffer = own.buffer;
  own.Unborrow();  // nothing for an own buffer
  EXPECT_EQ(buffer, own.buffer);
  // Borrowing null is refused, yet the frame's own buffer is already given up by then; the frame
  // ends empty, not unchanged.
  EXPECT_EQ(-2, own.Borrow(nullptr, 16, 9, 2, fourcc::YYUV));
  EXPECT_EQ(nullptr, own.buffer);
  EXPECT_FALSE(own.IsBorrowed());
}

TEST(StreamCopy, SameBytesAsMemcpyForEveryTail) {
  std::vector<uint8_t> src(4096 + 63);
  // The step of 7 is odd, so the pattern repeats only after 256 bytes and a block copied to the
  // wrong place shows up.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  // Aligned to 64 so that offset 3 is truly misaligned. The largest case ends at 3 + 4159 = 4162,
  // which leaves the guard byte inside the 4224 bytes.
  alignas(64) static uint8_t dst[4096 + 128];
  // 63, 64 and 65 lie around one 64-byte block, and 4096 + 63 is many blocks with the longest
  // tail.
  for (size_t n : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4096 + 63}}) {
    for (size_t offset : {size_t{0}, size_t{3}}) {
      std::memset(dst, 0, sizeof dst);
      EXPECT_EQ(dst + offset, StreamCopy(dst + offset, src.data(), n));
      EXPECT_EQ(0, std::memcmp(dst + offset, src.data(), n)) << n << " at " << offset;
      EXPECT_EQ(0, dst[offset + n]) << "wrote past " << n;
    }
  }
}

TEST(StreamCopy, FillSetsExactlyTheBytesAsked) {
  alignas(64) static uint8_t dst[4096 + 256];
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{64}, size_t{79}, size_t{4096 + 63}}) {
    // Offset 16 is aligned for 16-byte stores but not for a 64-byte line, and 3 is aligned for
    // neither.
    for (size_t offset : {size_t{0}, size_t{3}, size_t{16}}) {
      // The background differs from the fill value, so a stray write on either side changes a
      // guard byte.
      std::memset(dst, 0x5A, sizeof dst);
      EXPECT_EQ(dst + offset, StreamFill(dst + offset, 0xEB, n));
      const std::vector<uint8_t> want(n, 0xEB);
      EXPECT_EQ(std::vector<uint8_t>(dst + offset, dst + offset + n), want) << n << " at " << offset;
      EXPECT_EQ(0x5A, dst[offset + n]) << "wrote past " << n << " at " << offset;
      // At offset 0 there is no byte before the target inside the array.
      if (offset > 0) {
        EXPECT_EQ(0x5A, dst[offset - 1]) << "wrote before " << offset;
      }
    }
  }
}

}  // namespace
