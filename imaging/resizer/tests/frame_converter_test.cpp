// Frame converter: numeric cases, chroma line rules, reuse and result codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "imaging/resizer/DynCompHelper.h"
#include "imaging/resizer/FrameConverter.h"
#include "imaging/resizer/ResizerFourCC.h"
#include "imaging/resizer/tests/ResizerModel.h"
#include "imaging/resizer/tests/ResizerTestSupport.h"

namespace {

// Owns both buffers and a request that points into them, so q is usable only while this object
// lives. Request fields not set here keep their defaults. The target starts out filled with the
// guard byte, since GuardedPicture initialises its whole allocation with it.
struct Pictures {
  GuardedPicture src, dst;
  FrameConversionRequest q;
  Pictures(uint32_t sf, uint32_t sw, uint32_t sh, uint32_t tf, uint32_t tw, uint32_t th, unsigned sMis = 0,
           unsigned tMis = 0)
      : src(PictureBytes(sf, sw, sh), sMis), dst(PictureBytes(tf, tw, th), tMis) {
    q.source = src.Data();
    q.target = dst.Data();
    q.sourceWidth = sw;
    q.sourceHeight = sh;
    q.targetWidth = tw;
    q.targetHeight = th;
    q.sourceFourCC = sf;
    q.targetFourCC = tf;
  }
};

// Splits whatever follows the luma plane into two equal chroma planes, so it serves 4:2:0 and
// 4:2:2 alike: YV16 at 32x4 has 256 bytes, luma takes 128 and c is 64. YV12 stores V before U,
// hence the swap.
void FillPlanar(uint8_t* p, uint32_t w, uint32_t h, uint32_t f, uint8_t y, uint8_t u, uint8_t v) {
  std::memset(p, y, size_t{w} * h);
  const size_t c = (PictureBytes(f, w, h) - size_t{w} * h) / 2;
  const bool yv12 = f == rsz::YV12;
  std::memset(p + size_t{w} * h, yv12 ? v : u, c);
  std::memset(p + size_t{w} * h + c, yv12 ? u : v, c);
}

TEST(FrameConverter, ColourNumericCases) {
  // Neutral chroma of 128 is expected as 127 because the shift truncates: 73 * 128 = 9344, less
  // 1166 is 8178, and 8178 >> 6 is 127.
  const struct {
    int s, t;
    uint8_t y, u, v;
    uint8_t ey, eu, ev;
  } cases[] = {
      {0, 2, 16, 128, 128, 0, 127, 127},  // studio black to full black (73 * 128 - 1166 >> 6)
      {0, 2, 235, 128, 128, 255, 127, 127},
      {0, 0, 77, 200, 30, 77, 200, 30},  // identity
      {0, 1, 255, 0, 0, 255, 0, 0},      // accumulator saturates before the shift
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.s) + "->" + std::to_string(c.t));
    Pictures p(rsz::YV16, 32, 4, rsz::YV16, 32, 4);
    FillPlanar(p.src.Data(), 32, 4, rsz::YV16, c.y, c.u, c.v);
    p.q.sourceColour = c.s;
    p.q.targetColour = c.t;
    CFrameConverter conv;
    ASSERT_EQ(conv.Convert(&p.q), 0);
    // The source planes are flat, so one sample from each is enough: luma, then U from offset 128,
    // then V after the 64 bytes of U.
    EXPECT_EQ(p.dst.Data()[5], c.ey);
    EXPECT_EQ(p.dst.Data()[32 * 4 + 3], c.eu);
    EXPECT_EQ(p.dst.Data()[32 * 4 + 16 * 4 + 3], c.ev);
  }
  // 0 -> 1 clamps U to 252 and V to 250 before the matrix.
  for (int which = 0; which < 2; ++which) {
    Pictures a(rsz::YV16, 16, 2, rsz::YV16, 16, 2), b(rsz::YV16, 16, 2, rsz::YV16, 16, 2);
    // Pass 0 compares U at 255 with U at 252, pass 1 compares V at 255 with V at 250, the other
    // chroma staying at 128. Equal targets show that a value above the limit acts as the limit
    // itself.
    FillPlanar(a.src.Data(), 16, 2, rsz::YV16, 100, which ? 128 : 255, which ? 255 : 128);
    FillPlanar(b.src.Data(), 16, 2, rsz::YV16, 100, which ? 128 : 252, which ? 250 : 128);
    a.q.targetColour = b.q.targetColour = 1;
    CFrameConverter c1, c2;
    ASSERT_EQ(c1.Convert(&a.q), 0);
    ASSERT_EQ(c2.Convert(&b.q), 0);
    EXPECT_EQ(a.dst.Copy(), b.dst.Copy());
  }
}

TEST(FrameConverter, FinalBlockWritesOnlyTheRemainingBytes) {
  // 30 pixels: one block of 16 and a final block of 14 (28 bytes of YUY2).
  Pictures p(rsz::I420, 64, 4, rsz::YUY2, 64, 4);
  std::mt19937 rng(3);
  p.src.Fill(rng);
  p.dst.Fill(0x11);
  p.q.regionWidth = 30;
  p.q.regionHeight = 2;
  // Two YUY2 pixels take 4 bytes, so the region covers bytes 4 to 63 of a 128-byte target line.
  p.q.targetX = 2;
  CFrameConverter conv;
  ASSERT_EQ(conv.Convert(&p.q), 0);
  const uint8_t* d = p.dst.Data();
  EXPECT_EQ(d[3], 0x11);
  // The source is random, so 60 bytes that all still equal 0x11 would mean that nothing was
  // written here.
  EXPECT_NE(std::count(d + 4, d + 4 + 60, 0x11), 60);
  EXPECT_EQ(d[4 + 60], 0x11);  // first byte after the 30 pixels
  EXPECT_EQ(d[128 + 4 + 60], 0x11);
  EXPECT_TRUE(p.dst.GuardsIntact());
}

TEST(FrameConverter, ChromaLinesOf420Pictures) {
  // I420 to YUY2, progressive: lines 0 and 1 carry chroma line 0.
  Pictures a(rsz::I420, 16, 8, rsz::YUY2, 16, 8);
  FillPlanar(a.src.Data(), 16, 8, rsz::I420, 50, 0, 0);
  uint8_t* u = a.src.Data() + 128;
  // The four chroma lines hold 10, 20, 30 and 40, so a U value in the output tells which line it
  // was read from.
  for (int line = 0; line < 4; ++line) std::memset(u + line * 8, 10 * (line + 1), 8);
  CFrameConverter conv;
  ASSERT_EQ(conv.Convert(&a.q), 0);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(a.dst.Data()[r * 32 + 1], 10 * (r / 2 + 1)) << r;
  // Interlaced source: line r reads chroma line 2*(r/4) + r%2.
  a.q.sourceProgressive = 0;
  ASSERT_EQ(conv.Convert(&a.q), 0);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(a.dst.Data()[r * 32 + 1], 10 * (2 * (r / 4) + r % 2 + 1)) << r;

  // 4:2:2 to 4:2:0: each chroma line filters two lines of its own picture or
  // field, at its siting. The two fields hold different chroma (100.. and
  // 20..), each rising by 8 a line.
  const struct {
    uint32_t layout;
    uint8_t progressive;
    int expected[4];
  } decimations[] = {
      {rsz::YUY2, 0, {102, 26, 118, 42}},  // (3 a + b) / 4 in the first field, (a + 3 b) / 4 in the second
      {rsz::YV16, 0, {102, 26, 118, 42}},
      {rsz::YUY2, 1, {60, 68, 76, 84}},  // halfway between lines 0 and 1, 2 and 3, ...
      {rsz::YV16, 1, {60, 68, 76, 84}},
  };
  for (const auto& d : decimations) {
    SCOPED_TRACE(std::to_string(d.layout) + (d.progressive ? " progressive" : " interlaced"));
    Pictures b(d.layout, 16, 8, rsz::I420, 16, 8);
    for (int r = 0; r < 8; ++r) {
      const auto u = static_cast<uint8_t>((r % 2 ? 20 : 100) + 8 * (r / 2));
      if (d.layout == rsz::YUY2) {
        for (int x = 0; x < 8; ++x) {
          b.src.Data()[r * 32 + 4 * x + 1] = u;
          b.src.Data()[r * 32 + 4 * x + 3] = 77;
        }
      } else {
        std::memset(b.src.Data() + 128 + r * 8, u, 8);
        std::memset(b.src.Data() + 128 + 64 + r * 8, 77, 8);
      }
    }
    b.q.targetProgressive = d.progressive;
    CFrameConverter c;
    ASSERT_EQ(c.Convert(&b.q), 0);
    const uint8_t* cu = b.dst.Data() + 128;
    for (int line = 0; line < 4; ++line) {
      EXPECT_EQ(cu[line * 8], d.expected[line]) << line;
      // V is 77 all over the source, so filtering must return it unchanged. Reading the last byte
      // of the line also covers the end that the U check leaves out.
      EXPECT_EQ(cu[32 + line * 8 + 7], 77) << line;
    }
  }
}

TEST(FrameConverter, MatchesTheModelAcrossLayoutsAndStandards) {
  const uint32_t layouts[] = {rsz::I420, rsz::YV12, rsz::YV16, rsz::YUY2, rsz::UYVY};
  std::mt19937 rng(5);
  for (uint32_t sf : layouts)
    for (uint32_t tf : layouts)
      for (int sc = 0; sc < 3; ++sc)
        for (int tc = 0; tc < 3; ++tc) {
          // An odd sum of the colour codes puts both pictures 5 bytes off a 16-byte boundary, so
          // each pair of layouts runs both aligned and unaligned.
          const unsigned mis = (sc + tc) % 2 ? 5 : 0;
          Pictures p(sf, 70, 20, tf, 52, 28, mis, mis);
          p.src.Fill(rng);
          p.dst.Fill(rng);
          p.q.regionX = 4;
          p.q.regionY = 4;
          // 46 pixels make two blocks of 16 and a final one of 14. The height and both Y offsets
          // are multiples of four, as the interlaced 4:2:0 combinations need.
          p.q.regionWidth = 46;
          p.q.regionHeight = 12;
          p.q.targetX = 2;
          p.q.targetY = 8;
          p.q.sourceColour = sc;
          p.q.targetColour = tc;
          p.q.sourceProgressive = static_cast<uint8_t>(sc != 1);
          p.q.targetProgressive = static_cast<uint8_t>(tc != 2);
          // Copied before the conversion, so the comparison also demands that the random bytes
          // outside the target region survive.
          std::vector<uint8_t> expected = p.dst.Copy();
          FrameConversionRequest mq = p.q;
          mq.target = expected.data();
          model::Convert(mq, p.src.Size(), expected.size());
          CFrameConverter conv;
          ASSERT_EQ(conv.Convert(&p.q), 0);
          ASSERT_EQ(p.dst.Copy(), expected) << sf << " " << tf << " " << sc << tc;
          ASSERT_TRUE(p.dst.GuardsIntact());
        }
  // ALPH converts as one luma plane.
  Pictures a(rsz::ALPH, 40, 6, rsz::ALPH, 40, 6);
  a.src.Fill(rng);
  CFrameConverter conv;
  ASSERT_EQ(conv.Convert(&a.q), 0);
  EXPECT_EQ(a.dst.Copy(), a.src.Copy());
}

TEST(FrameConverter, RoutinesAreReusedUnlessAlignmentIsLost) {
  // The source of u lies 4 bytes off a 16-byte boundary; in size, layouts and target alignment it
  // equals a.
  Pictures a(rsz::I420, 64, 8, rsz::UYVY, 64, 8, 0, 0), u(rsz::I420, 64, 8, rsz::UYVY, 64, 8, 4, 0);
  CFrameConverter conv;
  ASSERT_EQ(conv.Convert(&a.q), 0);
  EXPECT_EQ(conv.Generations(), 1u);
  Pictures a2(rsz::I420, 64, 8, rsz::UYVY, 64, 8, 0, 0);
  ASSERT_EQ(conv.Convert(&a2.q), 0);  // other aligned pictures: same routine
  EXPECT_EQ(conv.Generations(), 1u);
  ASSERT_EQ(conv.Convert(&u.q), 0);  // unaligned source: regenerated
  EXPECT_EQ(conv.Generations(), 2u);
  ASSERT_EQ(conv.Convert(&a.q), 0);  // an unaligned routine serves aligned pictures
  EXPECT_EQ(conv.Generations(), 2u);
  // Size, layouts and buffers stay as they were; the changed target colour alone calls for a third
  // routine.
  a.q.targetColour = 1;
  ASSERT_EQ(conv.Convert(&a.q), 0);
  EXPECT_EQ(conv.Generations(), 3u);
}

TEST(FrameConverter, ResultCodes) {
  // Applies one change to a valid request and returns the result code, checking on the way that a
  // refused conversion leaves the target's bytes alone. The check is an EXPECT because the ASSERT
  // macros return void, which a lambda returning int does not allow.
  auto code = [](auto change) {
    Pictures p(rsz::I420, 16, 8, rsz::YUY2, 16, 8);
    p.dst.Fill(0x33);
    change(p.q);
    CFrameConverter conv;
    const int rc = conv.Convert(&p.q);
    EXPECT_TRUE(std::all_of(p.dst.Data(), p.dst.Data() + p.dst.Size(), [](uint8_t b) { return b == 0x33; }));
    return rc;
  };
  CFrameConverter conv;
  EXPECT_EQ(conv.Convert(nullptr), -108);
  EXPECT_EQ(code([](auto& q) { q.sourceFourCC = MakeFourCC("RGB3"); }), -109);
  EXPECT_EQ(code([](auto& q) { q.targetFourCC = MakeFourCC("YYUV"); }), -110);
  EXPECT_EQ(code([](auto& q) { q.targetFourCC = rsz::ALPH; }), -100);
  EXPECT_EQ(code([](auto& q) { q.sourceFourCC = rsz::ALPH; }), -100);
  EXPECT_EQ(code([](auto& q) {
              q.sourceFourCC = q.targetFourCC = rsz::ALPH;
              q.targetColour = 1;
            }),
            -101);
  EXPECT_EQ(code([](auto& q) { q.sourceColour = 3; }), -102);
  EXPECT_EQ(code([](auto& q) { q.targetColour = -1; }), -103);
  EXPECT_EQ(code([](auto& q) { q.source = nullptr; }), -104);
  EXPECT_EQ(code([](auto& q) { q.regionWidth = 7; }), -106);
  EXPECT_EQ(code([](auto& q) { q.regionY = 3; }), -106);
  // The picture is 16 pixels wide, so this region starts just past its right edge. That has its
  // own code, distinct from the -106 of the odd width and odd offset above.
  EXPECT_EQ(code([](auto& q) { q.regionX = 16; }), -107);
  EXPECT_EQ(code([](auto& q) {
              // Interlaced 4:2:0 goes in groups of four lines, two from each field. A height of 6
              // is even, yet it ends halfway through a group.
              q.sourceProgressive = 0;
              q.regionHeight = 6;
            }),
            -108);
  // An interlaced 4:2:0 target needs line quartets as well: its last chroma
  // line would otherwise fall outside the picture.
  EXPECT_EQ(code([](auto& q) {
              q.sourceFourCC = rsz::YUY2;
              q.targetFourCC = rsz::I420;
              q.targetProgressive = 0;
              q.regionY = 6;
            }),
            -108);
}

TEST(FrameConverter, NoHolderForANewRoutineGivesMinus30Untouched) {
  const CKernelMemoryFault::Kind kinds[] = {CKernelMemoryFault::Allocate, CKernelMemoryFault::Seal};
  for (const auto kind : kinds) {
    SCOPED_TRACE(kind);
    CFrameConverter conv;
    Pictures held(rsz::I420, 16, 8, rsz::YUY2, 16, 8);
    ASSERT_EQ(conv.Convert(&held.q), 0);
    // Width and target layout differ from those of held, so the converter can't reuse its routine
    // and has to ask for code memory.
    Pictures p(rsz::I420, 32, 8, rsz::UYVY, 32, 8);
    p.dst.Fill(0x33);
    {
      // The fault lasts until the end of this block, so both conversions below run under it and
      // the later retry does not.
      CKernelMemoryFault fault(kind);
      EXPECT_EQ(conv.Convert(&p.q), -30);
      // The routine already held still runs without new code memory.
      EXPECT_EQ(conv.Convert(&held.q), 0);
    }
    EXPECT_TRUE(std::all_of(p.dst.Data(), p.dst.Data() + p.dst.Size(), [](uint8_t b) { return b == 0x33; }));
    EXPECT_TRUE(p.dst.GuardsIntact());
    // The failed attempt doesn't count as a generation; only the routine for held has been made so
    // far.
    EXPECT_EQ(conv.Generations(), 1u);
    EXPECT_EQ(conv.Convert(&p.q), 0);  // the fault gone, the routine is made
    EXPECT_EQ(conv.Generations(), 2u);
    EXPECT_FALSE(std::all_of(p.dst.Data(), p.dst.Data() + p.dst.Size(), [](uint8_t b) { return b == 0x33; }));
  }
}

// Looks up the mapping that contains p in Linux's list of the process's own mappings. An address
// in no mapping gives false, just as one with other permissions does.
bool MappedWithPermissions(const void* p, const std::string& perms) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  while (std::getline(maps, line)) {
    uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::string perm;
    std::istringstream in(line);
    in >> std::hex >> lo >> dash >> hi >> perm;
    // The end address is exclusive. Only the first three letters count, so "r-xp" matches "r-x"
    // whether the mapping is private or shared.
    if (a >= lo && a < hi) return perm.substr(0, 3) == perms;
  }
  return false;
}

TEST(DynCompHelper, HoldsSealedCodeAndReleasesOnce) {
  CDynCompHelper empty;
  empty.Run(nullptr, nullptr);  // no code: nothing happens
  CDynCompHelper slot;
  {
    CKernelCode c;
    Xbyak::Label start;
    // Four bytes of data come before the entry point, so the helper has to start at the label and
    // not at the beginning of the block.
    c.dd(0);
    c.L(start);
    using namespace Xbyak::util;
    // Under the System V calling convention rdi and rsi carry the two arguments of Run, so the
    // routine stores the input byte plus one: 41 becomes 42.
    c.mov(al, c.byte[rdi]);
    c.add(al, 1);
    c.mov(c.byte[rsi], al);
    c.ret();
    CDynCompHelper temp(c, &start);
    ASSERT_TRUE(temp.Loaded());
    slot = temp;  // shallow: the slot owns the block now
  }
  EXPECT_TRUE(MappedWithPermissions(slot.code, "r-x"));
  const uint8_t in = 41;
  uint8_t out = 0;
  slot.Run(&in, &out);
  EXPECT_EQ(out, 42);
  // Release sets slot.code to null, so the address is kept here for the mapping check that
  // follows.
  void* code = slot.code;
  slot.Release();
  EXPECT_EQ(slot.code, nullptr);
  EXPECT_FALSE(MappedWithPermissions(code, "r-x"));
  slot.Release();  // second release does nothing
  // Cleared so that a run of the released code would show up as 42.
  out = 0;
  slot.Run(&in, &out);
  EXPECT_EQ(out, 0);
}

}  // namespace
