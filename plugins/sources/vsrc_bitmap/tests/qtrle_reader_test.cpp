// Animation and TGA movies against ffmpeg's decode of the same files, and the
// Animation sample decoder on hand-made samples.
#include <gtest/gtest.h>

#include <cstring>

#include "plugins/sources/vsrc_bitmap/QTRLEVideoReader.h"
#include "plugins/sources/vsrc_bitmap/VideoBitmapSource.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;
using qvn::stills::DecodeAnimationSample;

namespace {

constexpr int kW = 96;
constexpr int kH = 64;
constexpr int kFrames = 6;

// A moving picture with a still part, so that Animation samples skip lines.
std::string MakeMovie(const ts::TempDir& dir, const std::string& name, const std::string& codecArgs, int w = kW,
                      int h = kH) {
  const std::string path = dir.FileString(name);
  const ts::CommandResult r = ts::RunShell(
      "ffmpeg -v error -y -f lavfi -i 'testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
      ":rate=25,drawbox=y=32:h=32:c=gray:t=fill' -frames:v " + std::to_string(kFrames) + " " + codecArgs + " '" +
      path + "'");
  // EXPECT and not ASSERT, because ASSERT needs a function returning void; the path is returned
  // even after a failure.
  EXPECT_TRUE(r.Ok()) << r.err;
  return path;
}

// ffmpeg's pictures of the movie as BGRA.
std::vector<std::string> FfmpegFrames(const std::string& path) {
  const ts::CommandResult r =
      ts::RunCommand({"ffmpeg", "-v", "error", "-i", path, "-pix_fmt", "bgra", "-f", "rawvideo", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<std::string> frames;
  // Cuts ffmpeg's output into pictures of 96 x 64 x 4 = 24,576 bytes, so it fits only movies made
  // at the default size. An incomplete last picture is dropped, which the caller's frame count
  // then shows.
  const size_t size = size_t{kW} * kH * 4;
  for (size_t at = 0; at + size <= r.out.size(); at += size) frames.push_back(r.out.substr(at, size));
  return frames;
}

// Pictures equal in blue, green, red; alpha as the movie's depth has it.
void ExpectSamePicture(const uint8_t* got, const std::string& want, bool alpha) {
  // Mismatches are counted and reported once instead of failing for each byte. The picture passed
  // in must hold at least as many bytes as the expected one.
  size_t differing = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    // ffmpeg fills in opaque alpha for a 24-bit movie, while the reader is expected to leave that
    // byte at 0.
    const uint8_t expected = i % 4 == 3 && !alpha ? 0 : static_cast<uint8_t>(want[i]);
    if (got[i] != expected) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

TEST(QTRLEVideoReader, MoviesMatchFfmpeg) {
  ts::TempDir dir;
  struct Case {
    const char* name;
    const char* args;
    bool alpha;
  } cases[] = {{"argb.mov", "-c:v qtrle -pix_fmt argb", true},
               {"rgb24.mov", "-c:v qtrle -pix_fmt rgb24", false},
               {"tga32.mov", "-c:v targa -pix_fmt bgra", true},
               {"tga24.mov", "-c:v targa -pix_fmt bgr24", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeMovie(dir, c.name, c.args);
    const auto want = FfmpegFrames(path);
    ASSERT_EQ(want.size(), size_t{kFrames});
    CQTRLEVideoReader reader;
    ASSERT_EQ(reader.OpenMovie(path), 0);
    ASSERT_EQ(reader.Width(), kW);
    ASSERT_EQ(reader.Height(), kH);
    std::vector<uint8_t> buffer(reader.PictureSize());
    for (int f = 0; f < kFrames; ++f) {
      SCOPED_TRACE(f);
      // Set anew for each read, since the reader receives the pointer's address and may replace a
      // null one.
      uint8_t* p = buffer.data();
      uint32_t size = 0;
      double time = -1;
      ASSERT_EQ(reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, &time), 0);
      EXPECT_EQ(size, buffer.size());
      // At 25 frames per second picture 5 is due at 0.20 seconds.
      EXPECT_NEAR(time, f * 0.04, 1e-6);
      ExpectSamePicture(buffer.data(), want[f], c.alpha);
    }
    uint8_t* p = buffer.data();
    uint32_t size = 0;
    // With all six samples read, 100 reports the end; the time argument may be null.
    EXPECT_EQ(reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, nullptr), 100);
    // Too small a buffer is refused; no buffer gets the reader's picture.
    ASSERT_EQ(reader.GoToDataStart(), 0);
    // 16 bytes cannot hold a picture. The refused read must not move the position, as the next one
    // still has to deliver the first picture.
    EXPECT_EQ(reader.GetNextData(&p, 16, &size, nullptr), 102);
    uint8_t* own = nullptr;
    ASSERT_EQ(reader.GetNextData(&own, 0, &size, nullptr), 0);
    ASSERT_NE(own, nullptr);
    ExpectSamePicture(own, want[0], c.alpha);
  }
}

TEST(QTRLEVideoReader, BackwardReadsApplyEarlierSamplesOnTop) {
  ts::TempDir dir;
  const std::string path = MakeMovie(dir, "back.mov", "-c:v qtrle -pix_fmt argb");
  const auto want = FfmpegFrames(path);
  CQTRLEVideoReader reader;
  ASSERT_EQ(reader.OpenMovie(path), 0);
  uint8_t* p = nullptr;
  uint32_t size = 0;
  double time = 0;
  // Nothing has been read yet, so there is no sample to step back to.
  EXPECT_EQ(reader.GetPrevData(&p, 0, &size, &time), 100);
  // A null buffer each time: the reader hands out its own picture.
  for (int f = 0; f < 3; ++f) ASSERT_EQ(reader.GetNextData(&(p = nullptr), 0, &size, &time), 0);
  // Sample 2 again on picture 2, then sample 1 and the whole first sample.
  ASSERT_EQ(reader.GetPrevData(&(p = nullptr), 0, &size, &time), 0);
  EXPECT_NEAR(time, 0.08, 1e-6);
  ExpectSamePicture(p, want[2], true);
  // Sample 1 is now laid over picture 2. Lines it skips keep the later content, so the result can
  // differ from picture 1 and is not compared.
  ASSERT_EQ(reader.GetPrevData(&(p = nullptr), 0, &size, &time), 0);
  ASSERT_EQ(reader.GetPrevData(&(p = nullptr), 0, &size, &time), 0);
  EXPECT_NEAR(time, 0.0, 1e-6);
  ExpectSamePicture(p, want[0], true);
  EXPECT_EQ(reader.GetPrevData(&(p = nullptr), 0, &size, &time), 100);
}

TEST(QTRLEVideoReader, OtherVideoIsRefused) {
  ts::TempDir dir;
  const std::string path = MakeMovie(dir, "png.mov", "-c:v png");
  CQTRLEVideoReader reader;
  // The two results tell a movie with an unsupported codec (-1) from a file that cannot be opened
  // (1).
  EXPECT_EQ(reader.OpenMovie(path), -1);
  EXPECT_EQ(reader.OpenMovie(dir.FileString("missing.mov")), 1);
}

// An Animation sample: size, header 8, start line, line count, then lines.
std::vector<uint8_t> Sample(int start, int count, const std::vector<uint8_t>& lines) {
  std::vector<uint8_t> s = {0, 0, 0, 0, 0, 8, uint8_t(start >> 8), uint8_t(start), 0, 0, uint8_t(count >> 8),
                            uint8_t(count), 0, 0};
  s.reserve(s.size() + lines.size());
  for (uint8_t b : lines) s.push_back(b);
  const auto n = static_cast<uint32_t>(s.size());
  s[0] = uint8_t(n >> 24), s[1] = uint8_t(n >> 16), s[2] = uint8_t(n >> 8), s[3] = uint8_t(n);
  return s;
}

// Lines of one 32-bit run of `width` pixels (alpha, red, green, blue) from x 0.
std::vector<uint8_t> RunLines(int lines, int width, uint8_t grey) {
  std::vector<uint8_t> out;
  for (int l = 0; l < lines; ++l) {
    out.push_back(1);  // skip byte: start at pixel 0
    // A run length is stored as a negative byte, so a line is split into pieces of at most 127
    // pixels: 200 gives 127 and 73. A last piece of one pixel would be written as 0xFF, the
    // end-of-line mark, so widths must not leave a remainder of 1.
    for (int left = width; left > 0; left -= 127) {
      out.push_back(static_cast<uint8_t>(-std::min(left, 127)));
      out.insert(out.end(), {0xFF, grey, grey, grey});
    }
    out.push_back(0xFF);  // -1: end of line
  }
  return out;
}

// Counts the lines with at least one byte other than the 0x11 background, and gives the first of
// them, or -1 when there is none.
int ChangedLines(const std::vector<uint8_t>& picture, int width, int height, int* first) {
  int changed = 0;
  *first = -1;
  for (int y = 0; y < height; ++y) {
    bool any = false;
    for (int x = 0; x < width * 4; ++x) any = any || picture[size_t(y) * width * 4 + x] != 0x11;
    if (any && *first < 0) *first = y;
    changed += any;
  }
  return changed;
}

TEST(AnimationSample, ChangesOnlyTheLinesItNamesWithinThePicture) {
  constexpr int w = 200;
  constexpr int h = 200;
  struct Case {
    const char* name;
    std::vector<uint8_t> sample;
    int changed;
    int first;
  } cases[] = {
      {"eight bytes", {0, 0, 0, 8, 0, 8, 0, 0}, 0, -1},
      // Without the line-range flag the lines start at the top, right after the header.
      {"no header flag",
       {0, 0, 0, 28, 0, 0, 1, 0xFE, 0x80, 1, 2, 3, 0xFF, 1, 0xFE, 0x80, 1, 2, 3, 0xFF, 1, 0xFE, 0x80, 1, 2, 3, 0xFF, 0},
       3, 0},
      {"lines 100 to 149", Sample(100, 50, RunLines(50, w, 0x80)), 50, 100},
      {"count past the bottom", Sample(190, 50, RunLines(50, w, 0x80)), 10, 190},
      {"start past the bottom", Sample(500, 5, RunLines(5, w, 0x80)), 0, -1},
      {"run past the right edge", Sample(0, 1, RunLines(1, w + 300, 0x80)), 1, 0},
      {"cut short", [] { auto s = Sample(3, 4, RunLines(4, w, 0x80)); s.resize(s.size() - 30); return s; }(), 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> picture(size_t{w} * h * 4, 0x11);
    // Damaged or out-of-range samples also have to return 0; what was decoded up to that point
    // stays in the picture.
    EXPECT_EQ(DecodeAnimationSample(c.sample.data(), c.sample.size(), 32, picture.data(), w, h), 0);
    int first = -1;
    EXPECT_EQ(ChangedLines(picture, w, h, &first), c.changed);
    EXPECT_EQ(first, c.first);
  }
}

TEST(VideoBitmapSource, PlaysAnAnimationMovieAsASequence) {
  ts::TempDir dir;
  const std::string path = MakeMovie(dir, "clip.mov", "-c:v qtrle -pix_fmt rgb24", 320, 240);
  // The reader counts fields; the source's duration is in frames.
  CVideoBitmapSource frames("");
  ASSERT_TRUE(frames.Open(path.c_str(), "--progressive"));
  // No duration is passed in the options, so this value has to come from the movie that Open read.
  EXPECT_EQ(frames.Options().duration, kFrames);
  std::vector<std::vector<uint8_t>> lumas;
  for (int f = 0; f < kFrames; ++f) {
    // The timecode counts fields, two to a frame, so picture 3 is asked for at count 6.
    const CTimeCode tc(static_cast<unsigned>(2 * f), VrkTbx::VS_PAL);
    CVideoTarget* t = frames.LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr) << f;
    // Copied while the target is locked, since its buffer may be used again after the unlock.
    lumas.emplace_back(t->GetFrame()->buffer, t->GetFrame()->buffer + t->GetFrame()->lumaSize);
    frames.UnlockVideoTarget();
  }
  // Differing luma shows that each of these timecodes loaded its own picture and did not repeat an
  // earlier one.
  EXPECT_NE(lumas[0], lumas[1]);
  EXPECT_NE(lumas[1], lumas[5]);
  // Count 12 is the first one after the six frames; no picture may come back for it.
  const CTimeCode end(2 * kFrames, VrkTbx::VS_PAL);
  EXPECT_EQ(frames.LockVideoTarget(&end, 0), nullptr);
}

}  // namespace
