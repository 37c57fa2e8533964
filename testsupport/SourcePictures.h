#pragma once

// Pictures of the source plug-ins' targets against ffmpeg's own decode of the
// same fixture (tests only).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace qvn::testsupport::pictures {

namespace ts = qvn::testsupport;

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// ffmpeg's own decode of a fixture as planar 4:2:2 frames.
struct Reference {
  int width = 0, height = 0;
  std::string bytes;
  size_t FrameBytes() const { return size_t(width) * height * 2; }
  size_t Frames() const { return bytes.size() / FrameBytes(); }
};

inline Reference Decode(const std::string& file, int width, int height) {
  const std::string raw = file + ".yuv";
  ts::Ffmpeg("-i '" + file + "' -f rawvideo -pix_fmt yuv422p '" + raw + "'");
  Reference r;
  r.width = width;
  r.height = height;
  r.bytes = ts::ReadFile(raw);
  return r;
}

struct Quality {
  double luma = 0, chroma = 0;
};

// PSNR of the first ROWS rows of a planar 4:2:2 target against rows FIRST,
// FIRST + STEP, ... of reference frame N, luma and chroma apart. 0 for a
// target of another size or layout than TARGETROWS rows of the reference width.
inline Quality Compare(const CVideoTarget* t, const Reference& ref, size_t n, int first, int step, int rows, int targetRows) {
  Quality q;
  const CYUVFrame* f = t->GetFrame();
  if (f == nullptr || f->buffer == nullptr || f->width != ref.width || f->height != targetRows ||
      f->fourCC != fourcc::YYUV)
    return q;
  std::vector<uint8_t> got[2], want[2];
  const int widths[3] = {ref.width, ref.width / 2, ref.width / 2};
  const uint8_t* frame = reinterpret_cast<const uint8_t*>(ref.bytes.data()) + n * ref.FrameBytes();
  const uint8_t* refPlane = frame;
  const uint8_t* tPlane = f->buffer;
  for (int p = 0; p < 3; ++p) {
    const size_t w = size_t(widths[p]);
    for (int r = 0; r < rows; ++r) {
      got[p > 0].insert(got[p > 0].end(), tPlane + r * w, tPlane + (r + 1) * w);
      const uint8_t* line = refPlane + size_t(first + r * step) * w;
      want[p > 0].insert(want[p > 0].end(), line, line + w);
    }
    refPlane += w * ref.height;
    tPlane += w * targetRows;
  }
  q.luma = Psnr(got[0].data(), want[0].data(), got[0].size());
  q.chroma = Psnr(got[1].data(), want[1].data(), got[1].size());
  return q;
}

// Locks both fields of frame N of SOURCE (a pointer or owner; fields counted
// from IN), expects each one's timecode and its ROWS rows to match rows
// FIRST + k, FIRST + k + 2, ... of reference frame N, then unlocks it.
template <class Source>
void ExpectFrameFields(const Source& source, const CTimeCode& in, const Reference& ref, int n, int first, int rows) {
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(n * 10 + k);
    const CTimeCode tc(in.GetFieldCount() + uint32_t(2 * n + k), in.GetVideoSystem());
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, tc);
    const Quality q = Compare(t, ref, size_t(n), first + k, 2, rows, rows);
    EXPECT_GE(q.luma, 40.0);
    EXPECT_GE(q.chroma, 40.0);
    source->UnlockVideoTarget();
  }
}

}  // namespace qvn::testsupport::pictures
