/*
 * Encodes raw pictures with JpegWrite and judges the streams by decoding them, by parsing their
 * segments and by comparing their sizes. RawYuy2 or a computed string gives the source, Props a
 * record that points into it, and DecodedPsnr sends the result through the reading half. The
 * source string must therefore outlive the record, and the record ends with JpegWriteFree.
 * JpegWrite replaces the capacity in outputSize with the bytes written, so a test that encodes
 * again into a buffer sets the capacity anew. Size and PSNR limits are relative where two encoder
 * settings are compared.
 */
#include "platform/jpeg/JpegWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/jpeg/Jpeg.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qvn::platform::jpeg;

std::string RawYuy2(int w, int h) {
  qvn::testsupport::TempDir dir("qvn-jpegw-");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                           " -frames:v 1 -pix_fmt yuyv422 -f rawvideo " + dir.FileString("f.yuv"));
  return qvn::testsupport::ReadFile(dir.File("f.yuv"));
}

// Gives an initialised record with equal picture and image sizes, which the caller has to free. It
// holds only a pointer to PIC, so a temporary string must not be passed. The check is an EXPECT
// because an ASSERT cannot return from a function that has a value to give.
JpegWriteProperties Props(const std::string& pic, int w, int h) {
  JpegWriteProperties p;
  EXPECT_EQ(JpegWriteInit(&p), 0);
  p.picture = reinterpret_cast<const uint8_t*>(pic.data());
  p.width = p.jpegWidth = w;
  p.height = p.jpegHeight = h;
  return p;
}

// Decodes with the reading half into packed 4:2:2 and answers the PSNR
// against the source.
double DecodedPsnr(const uint8_t* jpeg, size_t size, const std::string& source, int w, int h) {
  JpegProperties r;
  EXPECT_EQ(JpegInit(&r), 0);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2);
  r.input = jpeg;
  r.inputSize = size;
  r.output = out.data();
  r.outputWidth = w;
  r.outputHeight = h;
  EXPECT_EQ(JpegRead(&r, kJpegReadImage), 0);
  EXPECT_EQ(r.imageWidth, w);
  EXPECT_EQ(r.imageHeight, h);
  JpegFree(&r);
  double sum = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double d = double(out[i]) - double(uint8_t(source[i]));
    sum += d * d;
  }
  // Identical pictures have no finite PSNR, so 99 stands in and the division by zero is avoided.
  // Otherwise a mean squared error of 65.025 gives 65025 / 65.025 = 1000, which is 30 dB.
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(out.size()) / sum);
}

TEST(JpegWriteTest, EncodesPacked422IntoBufferAndFile) {
  // 90 x 20: neither a whole MCU wide nor high, so edge padding is exercised.
  for (auto [w, h] : {std::pair{64, 32}, std::pair{90, 20}}) {
    // A 4:2:2 MCU covers 16 x 8 pixels: 64 x 32 is 4 x 4 whole ones, while 90 x 20 leaves 10
    // columns and 4 rows over.
    SCOPED_TRACE(w);
    const std::string pic = RawYuy2(w, h);
    JpegWriteProperties p = Props(pic, w, h);
    std::vector<uint8_t> buffer(1 << 20);
    p.output = buffer.data();
    p.outputSize = buffer.size();
    ASSERT_EQ(JpegWrite(&p, kJpegWriteBuffer), 0);
    ASSERT_GT(p.outputSize, 100u);
    ASSERT_LT(p.outputSize, buffer.size());
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xD8);
    EXPECT_GT(DecodedPsnr(buffer.data(), p.outputSize, pic, w, h), 30.0);

    qvn::testsupport::TempDir dir("qvn-jpegw-");
    const std::string file = dir.FileString("out.jpg");
    p.fileName = file.c_str();
    ASSERT_EQ(JpegWrite(&p, kJpegWriteFile), 0);
    const std::string written = qvn::testsupport::ReadFile(dir.File("out.jpg"));
    // outputSize still holds the count of the buffer call, so this check also relies on the file
    // call leaving it alone.
    EXPECT_EQ(written, std::string(reinterpret_cast<char*>(buffer.data()), p.outputSize));
    JpegWriteFree(&p);
  }
}

TEST(JpegWriteTest, EntropyKindIsTheScanDataOfTheWholeStream) {
  const std::string pic = RawYuy2(64, 32);
  JpegWriteProperties p = Props(pic, 64, 32);
  std::vector<uint8_t> whole(1 << 16), entropy(1 << 16);
  p.output = whole.data();
  p.outputSize = whole.size();
  ASSERT_EQ(JpegWrite(&p, kJpegWriteBuffer), 0);
  const size_t wholeSize = p.outputSize;
  p.output = entropy.data();
  p.outputSize = entropy.size();
  ASSERT_EQ(JpegWrite(&p, kJpegWriteEntropyBuffer), 0);
  size_t sos = 0;
  for (size_t i = 0; i + 1 < wholeSize; ++i)
    if (whole[i] == 0xFF && whole[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  ASSERT_GT(sos, 0u);
  // The scan header's length field counts its own two bytes but not the marker. With three
  // components it is 12, so the entropy data begins 14 bytes after the marker's start.
  const size_t begin = sos + 2 + (size_t{whole[sos + 2]} << 8 | whole[sos + 3]);
  // The 2 bytes taken off are the end-of-image marker, which the entropy kind leaves out.
  ASSERT_EQ(p.outputSize, wholeSize - 2 - begin);
  EXPECT_TRUE(std::equal(entropy.begin(), entropy.begin() + static_cast<long>(p.outputSize), whole.begin() + static_cast<long>(begin)));
  // Too small for the entropy data alone.
  p.outputSize = 10;
  EXPECT_EQ(JpegWrite(&p, kJpegWriteEntropyBuffer), -28);
  JpegWriteFree(&p);
}

// The DQT segments of a stream: table id to its 64 values (zigzag order).
std::vector<std::pair<int, std::vector<int>>> QuantTables(const uint8_t* s, size_t n) {
  std::vector<std::pair<int, std::vector<int>>> out;
  // Starts behind the two bytes of the start-of-image marker and hops from segment to segment. It
  // stops at the scan header, since the entropy data after it has no lengths to follow.
  for (size_t at = 2; at + 4 <= n && s[at] == 0xFF && s[at + 1] != 0xDA;) {
    const size_t len = size_t{s[at + 2]} << 8 | s[at + 3];
    // A table is one id byte and 64 one-byte values, 65 in all, and one segment may hold several.
    // Two tables give a length of 2 + 130 = 132, and the loop takes them at offsets 4 and 69 of
    // the segment.
    if (s[at + 1] == 0xDB)
      for (size_t t = at + 4; t + 65 <= at + 2 + len; t += 65) out.push_back({s[t] & 15, {s + t + 1, s + t + 65}});
    at += 2 + len;
  }
  return out;
}

TEST(JpegWriteTest, VideoTablesAndOwnHuffmanTables) {
  const std::string pic = RawYuy2(64, 32);
  struct Case {
    int tables;
    bool own;
  } cases[] = {{kJpegTablesStandard, false}, {kJpegTablesVideo, false}, {kJpegTablesVideo, true}};
  // Set by the first case and compared in the last, so the standard case has to stay in front.
  size_t standardSize = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tables) + (c.own ? " own Huffman" : ""));
    JpegWriteProperties p = Props(pic, 64, 32);
    p.quality = 50;
    p.tables = c.tables;
    p.optimizeHuffman = c.own;
    std::vector<uint8_t> buffer(1 << 16);
    p.output = buffer.data();
    p.outputSize = buffer.size();
    ASSERT_EQ(JpegWrite(&p, kJpegWriteBuffer), 0);
    const auto q = QuantTables(buffer.data(), p.outputSize);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].first, 0);
    EXPECT_EQ(q[1].first, 1);
    if (c.tables == kJpegTablesStandard) {
      EXPECT_EQ(q[0].second[0], 16);  // T.81 K.1 and K.2 at quality 50
      EXPECT_EQ(q[1].second[0], 17);
      standardSize = p.outputSize;
    } else {
      // Quality 50 is the matrix itself (zigzag: 8, 16, 16, 19, ...), for both.
      EXPECT_EQ(std::vector<int>(q[0].second.begin(), q[0].second.begin() + 4), (std::vector<int>{8, 16, 16, 19}));
      EXPECT_EQ(q[0].second.back(), 83);
      EXPECT_EQ(q[1].second, q[0].second);
      // Finer AC at quality 90 (a fifth of the matrix), the DC step stays 8.
      p.quality = 90;
      // The call before left the size of its stream here; without the reset the finer, longer
      // stream would have only that much room.
      p.outputSize = buffer.size();
      ASSERT_EQ(JpegWrite(&p, kJpegWriteBuffer), 0);
      const auto fine = QuantTables(buffer.data(), p.outputSize);
      // A fifth of 16 is 3.2 and of 19 is 3.8, which round to 3 and 4. A fifth of the DC step 8
      // would be 1.6, but it is held at 8.
      ASSERT_EQ(fine.size(), 2u);
      for (const auto& t : fine)
        EXPECT_EQ(std::vector<int>(t.second.begin(), t.second.begin() + 4), (std::vector<int>{8, 3, 3, 4}));
      // The PSNR and size checks below are meant for quality 50, so the buffer is filled with that
      // stream again.
      p.quality = 50;
      p.outputSize = buffer.size();
      ASSERT_EQ(JpegWrite(&p, kJpegWriteBuffer), 0);
    }
    EXPECT_GT(DecodedPsnr(buffer.data(), p.outputSize, pic, 64, 32), 25.0);  // the picture, not noise
    if (c.own) {
      EXPECT_LT(p.outputSize, standardSize);
    }
    JpegWriteFree(&p);
  }
}

// The layer's own transform and quantiser: rounding to the nearest step it
// codes as libjpeg's does (same size and quality, also for partial MCUs and
// own Huffman tables); a dead zone gives a smaller stream of the same picture.
TEST(JpegWriteTest, OwnQuantiserMatchesLibjpegsAndItsDeadZoneSavesBytes) {
  struct Case {
    int w, h, quality;
    bool own;
  } cases[] = {{128, 64, 50, false}, {90, 20, 85, false}, {128, 64, 95, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " q" + std::to_string(c.quality));
    const std::string pic = RawYuy2(c.w, c.h);
    // Codes the picture with one rounding value and returns the stream's size. Exactly 0.5 selects
    // libjpeg's quantiser and a smaller value the layer's own, so 0.4999 gets the own one while
    // still rounding practically to the nearest.
    const auto code = [&](float rounding, double* psnr) {
      JpegWriteProperties p = Props(pic, c.w, c.h);
      p.quality = c.quality;
      p.tables = kJpegTablesVideo;
      p.optimizeHuffman = c.own;
      p.quantRounding = rounding;
      std::vector<uint8_t> buffer(1 << 18);
      p.output = buffer.data();
      p.outputSize = buffer.size();
      EXPECT_EQ(JpegWrite(&p, kJpegWriteBuffer), 0);
      *psnr = DecodedPsnr(buffer.data(), p.outputSize, pic, c.w, c.h);
      JpegWriteFree(&p);
      // Read after JpegWriteFree, so the free has to leave outputSize as it is.
      return double(p.outputSize);
    };
    double libjpeg = 0, nearest = 0, deadZone = 0;
    const double libjpegSize = code(0.5f, &libjpeg);
    const double nearestSize = code(0.4999f, &nearest);
    const double deadZoneSize = code(0.4f, &deadZone);
    // The two quantisers may differ by 2 % in size and 0.1 dB. The dead zone must save more than 1
    // % and cost less than 1 dB against the own quantiser's nearest rounding.
    EXPECT_NEAR(nearestSize / libjpegSize, 1.0, 0.02);
    EXPECT_NEAR(nearest, libjpeg, 0.1);
    EXPECT_LT(deadZoneSize, 0.99 * nearestSize);
    EXPECT_GT(deadZone, nearest - 1.0);
  }
}

// The own quantiser's transform on rows of eight lanes gives the stream of
// the four-lane one, for busy noise (large coefficients, the level limits)
// and a test picture, at low and high qualities, with the standard and with
// tables made for the picture.
TEST(JpegWriteTest, WideTransformCodesTheSameStream) {
  const int w = 96, h = 40;
  std::string noise(static_cast<size_t>(w) * h * 2, '\0');
  uint32_t state = 7;
  for (char& c : noise) {
    // The unsigned product wraps at 32 bits, and the fixed seed gives the same noise on every run.
    // The first state is 7 x 1664525 + 1013904223 = 1025555898, whose top byte is 61. The top byte
    // is taken because the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  const std::string pictures[] = {RawYuy2(w, h), noise};
  for (const std::string& pic : pictures)
    for (int quality : {10, 75, 100})
      for (bool own : {false, true}) {
        SCOPED_TRACE("quality " + std::to_string(quality) + (own ? " own tables" : ""));
        const auto code = [&](bool wide) {
          JpegWriteProperties p = Props(pic, w, h);
          p.narrowTransform = !wide;
          p.quality = quality;
          p.tables = kJpegTablesVideo;
          p.optimizeHuffman = own;
          // Has to be below 0.5: at 0.5 libjpeg's quantiser runs and narrowTransform would have no
          // say.
          p.quantRounding = 0.4f;
          std::vector<uint8_t> buffer(1 << 18);
          p.output = buffer.data();
          p.outputSize = buffer.size();
          EXPECT_EQ(JpegWrite(&p, kJpegWriteBuffer), 0);
          // Cut to the bytes written, so that comparing the vectors compares length and content of
          // the streams and nothing of the unused rest.
          buffer.resize(p.outputSize);
          JpegWriteFree(&p);
          return buffer;
        };
        const std::vector<uint8_t> four = code(false);
        const std::vector<uint8_t> eight = code(true);
        // On a processor without eight lanes both calls take the four-lane path, and the
        // comparison then holds without testing the wide one.
        EXPECT_EQ(eight, four);
      }
}

// Levels that cost more bits in the standard tables than they give are
// dropped: fewer bytes for little error, a stream every decoder reads; with
// tables made for the image the weight changes nothing.
TEST(JpegWriteTest, LevelRateWeightTradesCostlyLevelsForBytes) {
  const int w = 128, h = 64;
  const std::string pic = RawYuy2(w, h);
  const auto code = [&](float weight, bool own, double* psnr) {
    JpegWriteProperties p = Props(pic, w, h);
    p.quality = 90;
    p.tables = kJpegTablesVideo;
    p.quantRounding = 0.4f;
    // Takes effect only with the own quantiser, hence the 0.4 above. With weight 0.125, zeroing a
    // coefficient of 0.9 steps coded as 1 adds 0.81 - 0.01 = 0.80 of squared error. Saving 8 bits
    // weighs 1.0 and drops it, saving 6 bits weighs 0.75 and keeps it.
    p.levelRateWeight = weight;
    p.optimizeHuffman = own;
    std::vector<uint8_t> buffer(1 << 18);
    p.output = buffer.data();
    p.outputSize = buffer.size();
    EXPECT_EQ(JpegWrite(&p, kJpegWriteBuffer), 0);
    buffer.resize(p.outputSize);
    *psnr = DecodedPsnr(buffer.data(), buffer.size(), pic, w, h);
    JpegWriteFree(&p);
    return buffer;
  };
  double plain = 0, weighed = 0, heavy = 0, ownPlain = 0, ownWeighed = 0;
  const auto plainBytes = code(0, false, &plain);
  const auto weighedBytes = code(0.125f, false, &weighed);
  const auto heavyBytes = code(1.0f, false, &heavy);
  EXPECT_LT(weighedBytes.size(), 0.985 * plainBytes.size());
  EXPECT_GT(weighed, plain - 0.5);
  EXPECT_LT(heavyBytes.size(), weighedBytes.size()) << "a larger weight drops more";
  EXPECT_LT(heavy, weighed);
  // The two PSNR values are received only because the lambda writes them; equal bytes already
  // settle the matter.
  EXPECT_EQ(code(0.125f, true, &ownWeighed), code(0, true, &ownPlain));
}

// Tables made for a flat picture (a few symbols) still code a busy one at the
// finest quality: every symbol has a code, and the stream carries the tables.
TEST(JpegWriteTest, LearntHuffmanTablesCodeLaterPictures) {
  // Every sample is 128, which the level shift turns into 0, so each block is just a zero DC
  // difference and an end of block. Tables made from those symbols alone could not code another
  // picture.
  const std::string flat(64 * 32 * 2, '\x80');
  JpegWriteProperties p = Props(flat, 64, 32);
  JpegHuffmanTables learnt;
  std::vector<uint8_t> buffer(1 << 16);
  p.optimizeHuffman = true;
  p.learntHuffman = &learnt;
  p.output = buffer.data();
  p.outputSize = buffer.size();
  ASSERT_EQ(JpegWrite(&p, kJpegWriteBuffer), 0);
  JpegWriteFree(&p);
  const auto codes = [](const JpegHuffmanTable& t) {
    int n = 0;
    for (int l = 1; l <= 16; ++l) n += t.bits[l];
    return n;
  };
  for (int i = 0; i < 2; ++i) {
    // A baseline scan has 12 DC size classes, 0 to 11. Its AC symbols are 16 run lengths times 10
    // sizes, plus end of block and the run of 16 zeros: 162.
    EXPECT_EQ(codes(learnt.dc[i]), 12);
    EXPECT_EQ(codes(learnt.ac[i]), 162);
  }

  const std::string busy = RawYuy2(64, 32);
  std::vector<uint8_t> standard(1 << 16);
  size_t standardSize = 0;
  // The standard tables go first, because the second pass compares its stream with the one left in
  // that buffer. Differing bytes show that the learnt tables were really used.
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own);
    JpegWriteProperties q = Props(busy, 64, 32);
    q.quality = 100;
    q.huffman = own ? &learnt : nullptr;
    std::vector<uint8_t>& out = own ? buffer : standard;
    q.output = out.data();
    q.outputSize = out.size();
    ASSERT_EQ(JpegWrite(&q, kJpegWriteBuffer), 0);
    EXPECT_GT(DecodedPsnr(out.data(), q.outputSize, busy, 64, 32), 40.0);
    if (!own) standardSize = q.outputSize;
    else EXPECT_FALSE(std::equal(out.begin(), out.begin() + long(q.outputSize), standard.begin()));
    JpegWriteFree(&q);
  }
  EXPECT_GT(standardSize, 0u);
}

TEST(JpegWriteTest, FailuresHaveTheirOwnStatus) {
  const std::string pic = RawYuy2(64, 32);
  JpegWriteProperties p = Props(pic, 64, 32);
  // Too small even for the headers: the four standard Huffman tables alone take 2 x 29 + 2 x 179 =
  // 416 bytes.
  std::vector<uint8_t> small(200, 0xEE);
  p.output = small.data();
  p.outputSize = small.size();
  EXPECT_EQ(JpegWrite(&p, kJpegWriteBuffer), kJpegWriteBufferTooSmall);
  // A failed call leaves the capacity in place and does not report the size that would have been
  // needed.
  EXPECT_EQ(p.outputSize, small.size());
  EXPECT_STREQ(JpegWriteStatusText(kJpegWriteBufferTooSmall), "Output buffer too small");

  p.fileName = "/nonexistent-dir/x.jpg";
  EXPECT_EQ(JpegWrite(&p, kJpegWriteFile), kJpegWriteFileError);
  EXPECT_EQ(JpegWrite(&p, 3), kJpegWriteUnsupported);

  // Two neighbouring pixels share one U and one V in YUY2, so an odd width has no whole last pair.
  // A usable file name is set, so that the size is the only ground for refusal.
  JpegWriteProperties odd = Props(pic, 63, 32);
  odd.fileName = "/tmp/never.jpg";
  EXPECT_EQ(JpegWrite(&odd, kJpegWriteFile), kJpegWriteUnsupported);
  JpegWriteProperties scaled = Props(pic, 64, 32);
  scaled.jpegWidth = 32;
  scaled.fileName = "/tmp/never.jpg";
  EXPECT_EQ(JpegWrite(&scaled, kJpegWriteFile), kJpegWriteUnsupported);
  // Has neither been through JpegWriteInit nor been given a picture, and so needs no free at the
  // end.
  JpegWriteProperties none;
  EXPECT_EQ(JpegWrite(&none, kJpegWriteFile), kJpegWriteBadArguments);
  JpegWriteFree(&p);
  JpegWriteFree(&odd);
  JpegWriteFree(&scaled);
}

}  // namespace
