/*
 * Checks how the weave deinterlacer joins two field pictures into one frame, copies a whole frame,
 * and leaves the output alone when it has nothing to do. Field builds repeatable pseudo-random
 * pictures, UsedOutput gives an output already filled from other fields, and Split cuts a woven
 * result back into its two fields. Starting from a used output matters: bytes that should have
 * stayed, or should have been replaced, can then be told apart by comparing with a copy taken
 * beforehand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "mmemixer/MMEDeinterlacer.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace deinterlacer_test {
namespace {

// The size of one field; a woven frame has the same width and twice the height, here 16 lines.
constexpr int kW = 16;
constexpr int kFieldH = 8;

std::unique_ptr<CVideoTarget> Target() { return std::make_unique<CVideoTarget>(new CVideoFrameInfos()); }

// A 4:2:2 planar field filled with bytes from the seed.
std::unique_ptr<CVideoTarget> Field(unsigned seed, int frames) {
  auto t = Target();
  CYUVFrame* f = t->GetFrame();
  // MemAlloc returns 0 on success. The helper returns a value, so it cannot use a fatal gtest
  // assertion and throws instead.
  if (f->MemAlloc(kW, kFieldH, 2, fourcc::YYUV) != 0) throw std::runtime_error("MemAlloc");
  // Unsigned arithmetic wraps around, so a seed gives the same bytes on every run and on every
  // platform.
  uint32_t x = seed * 2654435761u + 1u;
  for (uint32_t i = 0; i < f->TotalSize(); ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after very few steps.
    f->buffer[i] = static_cast<uint8_t>(x >> 16);
  }
  // The number comes back unchanged from GetFieldCount: a field made with 100 is expected to
  // report 100.
  t->timeCode = CTimeCode(frames, VrkTbx::VS_PAL);
  return t;
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// The output's two field pictures ('YY2F': first field, then second).
struct Halves {
  std::vector<uint8_t> first, second;
};
// Cutting at the middle is right only for the layout in which the two fields lie one after the
// other; a whole frame that was copied is compared through All instead.
Halves Split(const CVideoTarget& out) {
  const CYUVFrame* f = out.GetFrame();
  const size_t half = f->TotalSize() / 2;
  return {Bytes(f->buffer, half), Bytes(f->buffer + half, half)};
}

std::vector<uint8_t> All(const CVideoTarget& t) { return Bytes(t.GetFrame()->buffer, t.GetFrame()->TotalSize()); }

// An output that already holds a woven picture of other fields.
std::unique_ptr<CVideoTarget> UsedOutput() {
  auto out = Target();
  auto a = Field(91, 0);
  auto b = Field(92, 0);
  // Seeds 91 and 92 are used by no other test here, so leftovers of this picture cannot pass for a
  // test's own fields.
  CMMEDeinterlacerWeave().Deinterlace(a.get(), b.get(), out.get(), false);
  return out;
}

TEST(WeaveDeinterlacer, WeavesByFieldsPresent) {
  // In the mask, 1 stands for the first field and 2 for the second, so both together give 3. The
  // last row shows that the whole-frame flag has no effect when there is no first picture.
  struct Case {
    bool first, second, whole;
    int mask;
  };
  const Case cases[] = {
      {true, true, false, 3},
      {true, false, false, 1},
      {false, true, false, 2},
      {false, true, true, 2},  // whatever the whole-frame flag says
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << c.second << c.whole);
    auto first = Field(1, 100);
    auto second = Field(2, 100);
    auto out = UsedOutput();
    // A copy, taken before the weave overwrites the output; it is what a missing field's half is
    // compared with.
    const Halves before = Split(*out);
    CMMEDeinterlacerWeave weave;
    weave.Deinterlace(c.first ? first.get() : nullptr, c.second ? second.get() : nullptr, out.get(), c.whole);
    ASSERT_EQ(kW, out->GetFrame()->width);
    ASSERT_EQ(2 * kFieldH, out->GetFrame()->height);
    EXPECT_EQ(fourcc::YY2F, out->GetFrame()->fourCC);
    EXPECT_EQ(c.mask, out->FieldMask());
    const Halves after = Split(*out);
    const size_t field = first->GetFrame()->TotalSize();
    // Guards the comparisons below, which assume that each half of the output is exactly one field
    // long.
    ASSERT_EQ(field, after.first.size());
    // A missing field leaves its lines as they were.
    EXPECT_EQ(c.first ? Bytes(first->GetFrame()->buffer, field) : before.first, after.first);
    EXPECT_EQ(c.second ? Bytes(second->GetFrame()->buffer, field) : before.second, after.second);
    // The used output carried time code 0, so 100 must come from this weave. In the rows without a
    // first field it has to be taken from the second.
    EXPECT_EQ(100, out->timeCode.GetFieldCount());
  }
}

TEST(WeaveDeinterlacer, WholeFrameIsCopiedAndSecondIgnored) {
  auto whole = Target();
  ASSERT_EQ(0, whole->GetFrame()->MemAlloc(kW, 2 * kFieldH, 2, fourcc::YYUV));
  std::memset(whole->GetFrame()->buffer, 0x5A, whole->GetFrame()->TotalSize());
  // Deliberately not 3, so that the mask of 3 expected below shows that the weaver sets it and
  // does not carry over the source's.
  whole->SetFieldMask(1);
  whole->timeCode = CTimeCode(250, VrkTbx::VS_PAL);
  // Differs from the whole frame in both content and time code (7 against 250), so any use of it
  // would show in the output.
  auto second = Field(3, 7);
  auto out = UsedOutput();
  CMMEDeinterlacerWeave().Deinterlace(whole.get(), second.get(), out.get(), true);
  EXPECT_EQ(All(*whole), All(*out));
  // The output held the woven format before, so the copy must replace the format along with the
  // bytes.
  EXPECT_EQ(fourcc::YYUV, out->GetFrame()->fourCC);
  EXPECT_EQ(3, out->FieldMask());
  EXPECT_EQ(1, out->GetFrame()->progressive);
  EXPECT_EQ(250, out->timeCode.GetFieldCount());
}

TEST(WeaveDeinterlacer, NothingToDoLeavesTheOutput) {
  auto out = UsedOutput();
  const std::vector<uint8_t> before = All(*out);
  // The weave in UsedOutput left the mask at 3; 2 makes it visible if a call that should do
  // nothing rewrites it.
  out->SetFieldMask(2);
  CMMEDeinterlacerWeave weave;
  weave.Deinterlace(nullptr, nullptr, out.get(), false);
  weave.Deinterlace(nullptr, nullptr, out.get(), true);
  auto first = Field(4, 0);
  // There is no output to inspect here; the test only requires that the call returns.
  weave.Deinterlace(first.get(), first.get(), nullptr, false);  // no output: nothing
  EXPECT_EQ(before, All(*out));
  EXPECT_EQ(2, out->FieldMask());

  // Copying a target onto itself or from null must leave it as it was; both are checked together
  // by the comparison below.
  weave.Copy(out.get(), out.get());
  weave.Copy(nullptr, out.get());
  EXPECT_EQ(before, All(*out));
  // The source is a single field and the output a full frame, so equal byte vectors also prove
  // that the output took over the smaller size.
  weave.Copy(first.get(), out.get());
  EXPECT_EQ(All(*first), All(*out));
  EXPECT_EQ(3, weave.GetRequiredFields());
}

}  // namespace

}  // namespace deinterlacer_test
