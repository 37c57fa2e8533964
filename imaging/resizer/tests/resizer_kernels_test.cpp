// Generated kernels against the scalar model over a seeded table of requests.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "imaging/resizer/ResizerPrivate.h"
#include "imaging/resizer/tests/ResizerModel.h"
#include "imaging/resizer/tests/ResizerTestSupport.h"

namespace {

// RandomCase draws indices below 6 and a later test counts 6 layouts in its expected total, so
// both must change along with this table.
const uint32_t kLayouts[] = {rsz::I420, rsz::YV12, rsz::YV16, rsz::ALPH, rsz::YUY2, rsz::UYVY};

std::string Name(uint32_t f) { return std::string(reinterpret_cast<const char*>(&f), 4); }

// One request without its buffers: CheckCase allocates the pictures and fills in the data
// pointers. sMis and tMis are the offsets of source and target from a 16-byte boundary.
struct Case {
  ResizeImage s, t;
  int mode;
  unsigned sMis, tMis;
};

// Draws from lo to hi and clears the lowest bit, so 7 becomes 6. lo must be even, or the result
// could drop below it, and hi must not be less than lo, or the modulus could become zero.
uint32_t Even(std::mt19937& rng, uint32_t lo, uint32_t hi) {
  return (lo + static_cast<uint32_t>(rng() % (hi - lo + 1))) & ~1u;
}

// The cases depend on the exact sequence of draws from rng, so adding, removing or reordering a
// draw changes the cases that follow.
Case RandomCase(std::mt19937& rng) {
  Case c{};
  const uint32_t sf = kLayouts[rng() % 6];
  uint32_t tf = kLayouts[rng() % 6];
  // ALPH pairs only with itself; a mixed pair falls back to the source layout on both sides.
  if ((sf == rsz::ALPH) != (tf == rsz::ALPH)) tf = sf;
  const bool interlaced = rng() % 4 == 0;
  auto side = [&](ResizeImage& r, uint32_t f) {
    r.fourCC = f;
    r.width = Even(rng, 4, 120);
    r.height = interlaced ? Even(rng, 8, 96) & ~3u : Even(rng, 2, 96);
    if (r.height < 4) r.height = 4;
    r.cropX = rng() % 3 == 0 ? 0 : Even(rng, 0, r.width / 2);
    r.cropY = rng() % 3 == 0 ? 0 : (Even(rng, 0, r.height / 2) & (interlaced ? ~3u : ~1u));
    // The crop offset is at most half of a side that is at least 4, so at least 2 remain and the
    // draws below get a valid range.
    const uint32_t maxW = r.width - r.cropX, maxH = r.height - r.cropY;
    r.cropWidth = rng() % 4 == 0 ? 0 : std::max<uint32_t>(2, Even(rng, 2, maxW));
    r.cropHeight = rng() % 4 == 0 ? 0 : std::max<uint32_t>(interlaced ? 4 : 2, Even(rng, 2, maxH) & (interlaced ? ~3u : ~1u));
    if (r.cropWidth > maxW) r.cropWidth = 0;
    if (r.cropHeight > maxH) r.cropHeight = 0;
    r.progressive = interlaced ? 0 : 1;
    r.firstField = static_cast<int>(rng() % 2);
    r.colorCode = static_cast<int>(rng() % 3);
  };
  side(c.s, sf);
  side(c.t, tf);
  // An ALPH pair gets equal colour codes, since the converter refuses a colour change between ALPH
  // pictures.
  if (sf == rsz::ALPH) c.t.colorCode = c.s.colorCode;
  if (rng() % 5 == 0) c.t.colorCode = c.s.colorCode;
  c.mode = 1 + static_cast<int>(rng() % 4);
  c.sMis = rng() % 2 ? 0 : rng() % 16;
  c.tMis = rng() % 2 ? 0 : rng() % 16;
  return c;
}

std::string Describe(const Case& c) {
  auto side = [](const ResizeImage& r) {
    return Name(r.fourCC) + " " + std::to_string(r.width) + "x" + std::to_string(r.height) + " crop " +
           std::to_string(r.cropX) + "," + std::to_string(r.cropY) + " " + std::to_string(r.cropWidth) + "x" +
           std::to_string(r.cropHeight) + " p" + std::to_string(r.progressive) + " f" +
           std::to_string(r.firstField) + " c" + std::to_string(r.colorCode);
  };
  return side(c.s) + " -> " + side(c.t) + " mode " + std::to_string(c.mode) + " misalign " +
         std::to_string(c.sMis) + "/" + std::to_string(c.tMis);
}

// Runs the case through the kernels and the model; both targets must match
// byte for byte, guards and source untouched.
void CheckCase(const Case& c, std::mt19937& rng, CResizerPrivate& priv, int& converted) {
  SCOPED_TRACE(Describe(c));
  GuardedPicture src(PictureBytes(c.s.fourCC, c.s.width, c.s.height), c.sMis);
  GuardedPicture dst(PictureBytes(c.t.fourCC, c.t.width, c.t.height), c.tMis);
  src.Fill(rng);
  dst.Fill(rng);
  const std::vector<uint8_t> srcBefore = src.Copy();
  std::vector<uint8_t> expected = dst.Copy();
  ResizeImage s = c.s, t = c.t;
  s.data = src.Data();
  t.data = dst.Data();
  const int rc = priv.ResizeBand(&s, &t, c.mode);
  // These checks come before the result code is looked at, so a refused request must leave the
  // guards and the source intact too.
  ASSERT_TRUE(src.GuardsIntact());
  ASSERT_TRUE(dst.GuardsIntact());
  ASSERT_EQ(src.Copy(), srcBefore);
  if (rc != 0) {
    // The converter may refuse a prepared geometry (an odd read margin), and
    // the generic filters a plane of a single sample.
    ResizeImage cs = c.s;
    // A crop size of zero has to be resolved first, or the minimum below would be 0 and a large
    // picture would pass as tiny.
    CResizerPrivate::ClampCrop(cs);
    const bool tiny = (c.mode == 1 || c.mode == 2) && std::min(cs.cropWidth, cs.cropHeight) <= 4;
    ASSERT_TRUE(rc <= -100 || (rc == -4 && tiny)) << rc;
    return;
  }
  ++converted;
  ResizeImage ms = s, mt = t;
  // The model writes over a copy of the target's earlier random bytes, so a kernel that writes
  // outside the crop also fails the comparison.
  mt.data = expected.data();
  model::Resize(priv, ms, mt);
  ASSERT_EQ(dst.Copy(), expected);
}

TEST(ResizerKernels, MatchTheScalarModelOverSeededRequests) {
  std::mt19937 rng(20261227);
  int converted = 0;
  for (int i = 0; i < 600; ++i) {
    const Case c = RandomCase(rng);
    CResizerPrivate priv;
    CheckCase(c, rng, priv, converted);
    // A failed ASSERT inside CheckCase only leaves that function, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
  // Refused requests pass CheckCase without a comparison; this bound keeps them from making up a
  // large part of the 600.
  EXPECT_GT(converted, 500);
}

TEST(ResizerKernels, SameLayoutScalingInEveryModeMatchesTheModel) {
  std::mt19937 rng(7);
  int converted = 0;
  for (uint32_t f : kLayouts)
    for (int mode = 1; mode <= 4; ++mode)
      for (int progressive = 0; progressive <= 1; ++progressive)
        for (int firstField = 0; firstField <= 1; ++firstField) {
          Case c{};
          c.s = {nullptr, 90, 64, 6, 4, 70, 56, progressive, firstField, f, 0};
          c.t = {nullptr, 64, 100, 2, 8, 46, 88, progressive, firstField, f, 0};
          c.mode = mode;
          c.sMis = mode == 2 ? 3 : 0;
          // Shared by both directions, so the second run has to cope with a changed geometry on an
          // object already in use.
          CResizerPrivate priv;
          CheckCase(c, rng, priv, converted);
          std::swap(c.s, c.t);  // the other way round: shrink vertically, widen
          CheckCase(c, rng, priv, converted);
          if (HasFatalFailure()) return;
        }
  // Layouts, modes, scan types, first fields and directions multiply to 192, so not one of these
  // requests may be refused.
  EXPECT_EQ(converted, 6 * 4 * 2 * 2 * 2);
}

// A packed source of two or four pixels, widened: the chroma taps reach past
// the copied cells and read the line's neutral fill, inside the line.
TEST(ResizerKernels, NarrowPackedSourcesKeepTheirChromaTapsInsideTheLine) {
  std::mt19937 rng(3);
  int converted = 0;
  for (uint32_t f : {rsz::YUY2, rsz::UYVY})
    for (uint32_t width : {2u, 4u})
      for (int mode = 1; mode <= 4; ++mode) {
        Case c{};
        // The crop sizes are zero, so the whole picture of two or four pixels by two lines is
        // scaled to the 6x6 target region.
        c.s = {nullptr, width, 2, 0, 0, 0, 0, 0, 1, f, 1};
        c.t = {nullptr, 23, 23, 6, 6, 6, 6, 0, 1, f == rsz::YUY2 ? rsz::UYVY : rsz::YUY2, 1};
        c.mode = mode;
        CResizerPrivate priv;
        CheckCase(c, rng, priv, converted);
        if (HasFatalFailure()) return;
      }
  EXPECT_EQ(converted, 2 * 2 * 2);  // the generic filters (modes 1, 2) refuse planes this narrow
}

TEST(ResizerKernels, ReusedKernelsFollowNewBuffersAtTheSameGeometry) {
  std::mt19937 rng(11);
  CResizerPrivate priv;
  Case c{};
  c.s = {nullptr, 64, 48, 0, 0, 0, 0, 1, 1, rsz::I420, 0};
  c.t = {nullptr, 40, 30, 0, 0, 0, 0, 1, 1, rsz::UYVY, 1};
  c.mode = 4;
  int converted = 0;
  // Each call makes new pictures with new contents while priv stays the same, so a kernel tied to
  // the earlier buffers would miss the model's result.
  for (int i = 0; i < 3; ++i) CheckCase(c, rng, priv, converted);
  EXPECT_EQ(converted, 3);
  EXPECT_EQ(priv.Generations(), 1u);
}

}  // namespace
