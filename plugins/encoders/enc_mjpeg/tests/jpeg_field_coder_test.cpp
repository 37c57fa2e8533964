/*
 * Exercises the JPEG field coder step by step: choosing a quality, sampling blocks, cleaning a
 * coded stream, coding whole pictures, interleaving four bands, converting BGR and checking the
 * library version. Input pictures come from Picture422 or constant fills, and results are checked
 * by walking the segments, comparing bytes or decoding again and measuring the mean luma error.
 * Coders built without arguments do real coding, while those given FakeLibrary::Get() receive
 * scripted sizes, so exact output layouts can be predicted. The script is static state shared
 * between tests, so a test that uses the fake calls Reset first. An output Picture carries the
 * buffer capacity in its size going in and the coded size coming out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/jpeg/Jpeg.h"
#include "testsupport/testsupport.h"
#include "plugins/encoders/enc_mjpeg/VrkJpegEncoder.h"

using namespace VrkJpeg;
namespace pj = qvn::platform::jpeg;

namespace {

// A 4:2:2 picture of moving ramps and a few edges.
std::vector<std::uint8_t> Picture422(int w, int h, int seed = 0) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* d = &p[(static_cast<std::size_t>(y) * w + x) * 2];
      // Luma stays between 16 and 230 (16 + 199 + 15) for a seed of zero or more, so the cast does
      // not wrap. The 15-step checkerboard has cells of 37 x 23 pixels, which puts its edges at
      // varying places inside the 8 x 8 blocks.
      d[0] = static_cast<std::uint8_t>(16 + ((x * 3 + y * 2 + seed) % 200) + ((x / 37 + y / 23) % 2) * 15);
      // Even pixels carry the first chroma sample and odd pixels the second, giving the byte order
      // Y U Y V. Both stay between 100 and 150.
      d[1] = static_cast<std::uint8_t>(x % 2 ? 100 + (y % 50) : 150 - (x % 40));
    }
  return p;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, so a search for a log message then fails
  // instead of crashing.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Segments (marker, length) of a stream up to the scan.
std::vector<std::pair<int, int>> Segments(const std::uint8_t* s, std::size_t n) {
  std::vector<std::pair<int, int>> out;
  // Starts after the two SOI bytes. The loop needs four readable bytes for a marker and its
  // length, and stops early on a byte that is not 0xFF, so a damaged stream shows up as a short
  // list.
  std::size_t i = 2;
  while (i + 4 <= n && s[i] == 0xFF) {
    const int len = s[i + 2] << 8 | s[i + 3];
    out.emplace_back(s[i + 1], len);
    // The scan header is recorded before stopping, because the entropy-coded data behind it has no
    // length to step over.
    if (s[i + 1] == 0xDA) break;
    // The length counts its own two bytes but not the marker, so a DQT of length 132 moves the
    // position on by 134.
    i += 2 + static_cast<std::size_t>(len);
  }
  return out;
}

// A library stand-in: writes a given number of bytes per call (0x11 filler),
// answers too-small when they do not fit, and may report another version.
struct FakeLibrary {
  static inline std::vector<std::size_t> sizes;
  static inline std::size_t call = 0;
  static inline pj::JpegWriteVersion version{1, 51, 13};
  static pj::JpegWriteVersion Version() { return version; }
  static int Init(pj::JpegWriteProperties* p) {
    // The state points at a static, so it is non-null and stays valid however long the coder keeps
    // it.
    p->state = &call;
    return 0;
  }
  static int Write(pj::JpegWriteProperties* p, int) {
    // Sizes are handed out in call order and start again from the first when used up. With an
    // empty list the answer is 100 bytes and the counter does not move.
    const std::size_t n = sizes.empty() ? 100 : sizes[call++ % sizes.size()];
    // outputSize is the capacity on entry and the written size on return. A call that does not fit
    // leaves it and the buffer untouched, but has still used up its entry in the list.
    if (n > p->outputSize) return -28;
    std::memset(p->output, 0x11, n);
    p->outputSize = n;
    return 0;
  }
  static int Free(pj::JpegWriteProperties*) { return 0; }
  static const JpegLibrary& Get() {
    static const JpegLibrary l{Version, Init, Write, Free};
    return l;
  }
  // Restores the version as well as the sizes, so a test that wants another version must set it
  // after this call.
  static void Reset(std::vector<std::size_t> s) {
    sizes = std::move(s);
    call = 0;
    version = {1, 51, 13};
  }
};

TEST(JpegFieldCoder, ChooseQualityFollowsTheSizeTable) {
  // The area is 1920 x 540 = 1036800, and 1036800 / 44 + 1 in whole numbers is 23564. The row with
  // that estimate therefore sits exactly on the limit, and the row with 1000 lies far below it.
  struct Case {
    int quality;
    unsigned estimate;
    int expected;
  } cases[] = {
      {85, 75000, 85},   // on budget
      {85, 150000, 50},  // W 115
      {85, 60000, 91},   // W 399: 409 is nearer than 385 and within 5 %
      {85, 23564, 100},  // not above area / 44 + 1
      {85, 1000, 100},
      {100, 80000, 99},
      {0, 75000, 3},     // T[0] = 0: W = 1
      {0, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.quality) + " / " + std::to_string(c.estimate));
    EXPECT_EQ(ChooseQuality(1920 * 540, c.quality, c.estimate, 75000), c.expected);
  }
}

TEST(JpegFieldCoder, SampleSpreadsBlocksOverThePicture) {
  struct Case {
    int w, h, sw, sh;
    // The expected ratio is picture area over sample area: 1036800 / (440 x 120) = 19.636 and
    // 207360 / (160 x 64) = 20.25. It differs from the 19.0 asked for because the sample is made
    // of whole blocks.
    double ratio;
  } cases[] = {{1920, 540, 440, 120, 19.636}, {720, 288, 160, 64, 20.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const auto pic = Picture422(c.w, c.h);
    Picture in{kFormatYuv422, static_cast<std::int32_t>(pic.size()), c.w, c.h, 2, 0};
    Picture sample;
    double ratio = 19.0;
    // Without a buffer the call only describes the sample, which gives the size to allocate. The
    // next two calls probe the limit: one byte less is refused, the exact size is accepted.
    ASSERT_EQ(VrkJpegEncoder::SampleBlocks(&in, pic.data(), &sample, nullptr, 0, &ratio), 0u);
    EXPECT_EQ(sample.width, c.sw);
    EXPECT_EQ(sample.height, c.sh);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(sample.size));
    EXPECT_EQ(VrkJpegEncoder::SampleBlocks(&in, pic.data(), &sample, buffer.data(), sample.size - 1, &ratio), kTooSmall);
    ASSERT_EQ(VrkJpegEncoder::SampleBlocks(&in, pic.data(), &sample, buffer.data(), sample.size, &ratio), 0u);
    EXPECT_NEAR(ratio, c.ratio, 0.001);
    // Block (i, j) is the picture's 8 x 8 block at (i w / C, j h / R), rounded down to 8.
    const int C = c.sw / 8, R = c.sh / 8;
    for (int j : {0, R / 2, R - 1})
      for (int i : {0, C / 3, C - 1}) {
        // For the 1920 wide picture C is 55, so block 18 starts at 18 x 1920 / 55 = 628, rounded
        // down to 624. The last block, 54, starts at 1880 and ends at 1888, still inside the line.
        const int x = (i * c.w / C) & ~7, y = (j * c.h / R) & ~7;
        for (int line = 0; line < 8; ++line)
          ASSERT_EQ(0, std::memcmp(&buffer[((8u * j + line) * c.sw + 8u * i) * 2],
                                   &pic[((static_cast<std::size_t>(y) + line) * c.w + x) * 2], 16))
              << i << "," << j;
      }
  }
}

TEST(JpegFieldCoder, CleanUpDropsAppCommentAndHuffmanAndMergesTables) {
  // SOI APP0 COM DQT DQT DHT SOF0 DQT SOS data(FF00, RST0) EOI
  const auto segment = [](std::uint8_t m, int payload, std::uint8_t fill) {
    // The length field is the payload plus its own two bytes, so a segment takes payload + 4 bytes
    // in the stream. The size arithmetic at the end of the test relies on this.
    std::vector<std::uint8_t> s{0xFF, m, static_cast<std::uint8_t>((payload + 2) >> 8),
                                static_cast<std::uint8_t>(payload + 2)};
    s.insert(s.end(), static_cast<std::size_t>(payload), fill);
    return s;
  };
  std::vector<std::uint8_t> stream{0xFF, 0xD8};
  for (const auto& s : {segment(0xE0, 14, 0x01), segment(0xFE, 5, 0x02), segment(0xDB, 65, 0x03),
                        segment(0xDB, 65, 0x04), segment(0xC4, 29, 0x05), segment(0xC0, 15, 0x06),
                        segment(0xDB, 65, 0x07), segment(0xDA, 10, 0x08)})
    stream.insert(stream.end(), s.begin(), s.end());
  // Holds a stuffed 0xFF, a restart marker and the EOI. All of it must come through unchanged,
  // even though the restart code is reported in the log.
  const std::vector<std::uint8_t> data{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9};
  stream.insert(stream.end(), data.begin(), data.end());

  for (int format : {kFormatJpeg, kFormatJpegHuffman}) {
    SCOPED_TRACE(format);
    qvn::testsupport::TempDir dir("qvn-jpegclean-");
    VrkJpegEncoder coder;
    const std::string log = dir.FileString("coder.log");
    ASSERT_EQ(coder.SetLogFile(log.c_str(), 1 << 20), 1);
    // CleanStream rewrites the buffer in place, so each format starts from a fresh copy.
    std::vector<std::uint8_t> s = stream;
    const std::size_t n = coder.CleanStream(s.data(), s.size(), format);
    const auto segs = Segments(s.data(), n);
    // Only neighbouring tables merge: 2 + 65 + 65 = 132. The third DQT stands behind SOF0 and
    // keeps its own segment of 67.
    std::vector<std::pair<int, int>> expected{{0xDB, 132}};
    if (format == kFormatJpegHuffman) expected.emplace_back(0xC4, 31);
    expected.insert(expected.end(), {{0xC0, 17}, {0xDB, 67}, {0xDA, 12}});
    EXPECT_EQ(segs, expected);
    // The merged table holds both tables' bytes in turn.
    EXPECT_EQ(s[6], 0x03);
    // The payload starts at 6, after SOI, marker and length. The first table fills 6 to 70, the
    // second 71 to 135, and the next marker follows at 136.
    EXPECT_EQ(s[70], 0x03);
    EXPECT_EQ(s[71], 0x04);
    EXPECT_EQ(s[135], 0x04);
    EXPECT_EQ(s[136], 0xFF);
    // Guards the subtraction below, which is unsigned and would wrap for a shorter result.
    ASSERT_GE(n, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), s.begin() + static_cast<long>(n - data.size())));
    // Removed are APP0 (14 + 4), COM (5 + 4) and the header of the merged second DQT (4). Plain
    // JPEG also loses the DHT (29 + 4 = 33).
    EXPECT_EQ(n, stream.size() - 18 - 9 - 4 - (format == kFormatJpeg ? 33 : 0));
    coder.SetLogFile(nullptr, 0);
    const std::string lines = ReadText(log);
    EXPECT_NE(lines.find("(VrkJpegEncoder::EncodeIJL) Skipping DQT #2"), std::string::npos) << lines;
    EXPECT_NE(lines.find("(VrkJpegEncoder::EncodeIJL) Unknown 0xFFD0 code"), std::string::npos) << lines;
  }
}

TEST(JpegFieldCoder, CodedStreamsKeepOnlyWhatTheFormatAsks) {
  const int w = 720, h = 288;
  const auto pic = Picture422(w, h);
  Picture in{kFormatYuv422, static_cast<std::int32_t>(pic.size()), w, h, 2, 0};
  std::vector<std::uint8_t> buffer(1 << 20);
  for (int format : {kFormatJpeg, kFormatJpegHuffman}) {
    SCOPED_TRACE(format);
    VrkJpegEncoder coder;
    Picture out{format, static_cast<std::int32_t>(buffer.size()), 0, 0, 0, 0};
    ASSERT_EQ(coder.EncodePicture(pic.data(), &in, &out, buffer.data(), 0), 0u);
    EXPECT_EQ(coder.Quality(), 85);  // no budget: no rate control
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_EQ(out.bytesPerPixel, 3);
    int dqt = 0, dht = 0, app = 0;
    for (const auto& [m, len] : Segments(buffer.data(), static_cast<std::size_t>(out.size))) {
      if (m == 0xDB) {
        ++dqt;
        // 132 is the length field plus two tables of 65 bytes, so luma and chroma tables share one
        // segment.
        EXPECT_EQ(len, 132);
      }
      dht += m == 0xC4;
      app += m == 0xE0;
    }
    EXPECT_EQ(dqt, 1);
    EXPECT_EQ(app, 0);
    EXPECT_EQ(dht > 0, format == kFormatJpegHuffman);
    EXPECT_EQ(coder.PictureCount(), 1);
    EXPECT_EQ(coder.TotalBytes(), static_cast<std::uint64_t>(out.size));
    // Both decode (the reader brings the standard tables for the stream without them).
    pj::JpegProperties r;
    ASSERT_EQ(pj::JpegInit(&r), 0);
    std::vector<std::uint8_t> decoded(pic.size());
    r.input = buffer.data();
    r.inputSize = static_cast<std::size_t>(out.size);
    r.output = decoded.data();
    r.outputWidth = w;
    r.outputHeight = h;
    ASSERT_EQ(pj::JpegRead(&r, pj::kJpegReadImage), 0);
    pj::JpegFree(&r);
    double err = 0;
    // Steps by two to compare luma only, hence the division by half the byte count.
    for (std::size_t i = 0; i < pic.size(); i += 2) err += std::abs(int(decoded[i]) - int(pic[i]));
    EXPECT_LT(err / (pic.size() / 2), 6.0);
  }
}

TEST(JpegFieldCoder, RateControlMovesTheQualityTowardsTheBudget) {
  const int w = 1920, h = 540;
  const auto pic = Picture422(w, h);
  Picture in{kFormatYuv422, static_cast<std::int32_t>(pic.size()), w, h, 2, 0};
  std::vector<std::uint8_t> buffer(1 << 20);
  VrkJpegEncoder coder;
  // A tight budget lowers the quality, a generous one raises it; the size follows.
  std::int32_t sizes[2] = {};
  int qualities[2] = {};
  const std::int32_t budgets[2] = {40000, 400000};
  for (int k = 0; k < 2; ++k) {
    // The coder is shared by both rounds, so the quality is set back; otherwise the second budget
    // would start from where the first one ended.
    coder.SetQuality(85);
    Picture out{kFormatJpeg, static_cast<std::int32_t>(buffer.size()), 0, 0, 0, 0};
    ASSERT_EQ(coder.EncodePicture(pic.data(), &in, &out, buffer.data(), budgets[k]), 0u);
    sizes[k] = out.size;
    qualities[k] = coder.Quality();
  }
  EXPECT_LT(qualities[0], 85);
  EXPECT_GT(qualities[1], 85);
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LT(sizes[0], 40000 * 3 / 2);
}

TEST(JpegFieldCoder, FourBandsShareOneSlotSize) {
  FakeLibrary::Reset({20000, 20100, 21000, 19000});
  VrkJpegEncoder coder(FakeLibrary::Get());
  const int w = 1920, h = 540;
  std::vector<std::uint8_t> pic(static_cast<std::size_t>(w) * h * 2, 0x40);
  Picture in{kFormatYuv422, static_cast<std::int32_t>(pic.size()), w, h, 2, 0};
  // The 0xEE fill differs from both coded bytes and padding, so a padding byte the coder failed to
  // write would be noticed.
  std::vector<std::uint8_t> buffer(1 << 20, 0xEE);
  Picture out{kFormatFourBand, static_cast<std::int32_t>(buffer.size()), 0, 0, 0, 0};
  ASSERT_EQ(coder.EncodePicture(pic.data(), &in, &out, buffer.data(), 0), 0u);
  // The largest band, 21000 bytes, rounds up to 329 units of 64, or 21056, and four such slots
  // make 84224. With a budget of 0 no sample is coded first, so the four scripted sizes go to the
  // four bands in order.
  ASSERT_EQ(out.size, 84224);
  // Unit n of band k at n x 256 + k x 64: band bytes up to its coded size,
  // zero after it up to the common slot of 21056 bytes.
  const std::size_t coded[4] = {20000, 20100, 21000, 19000};
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t n = 0; n < 21056 / 64; ++n)
      for (std::size_t b = 0; b < 64; b += 21) {
        const std::size_t at = n * 64 + b;
        ASSERT_EQ(buffer[n * 256 + k * 64 + b], at < coded[k] ? 0x11 : 0x00) << k << " " << at;
      }
  // A band larger than a quarter of the output does not fit.
  FakeLibrary::Reset({20000, 20100, 300000, 19000});
  Picture again{kFormatFourBand, static_cast<std::int32_t>(buffer.size()), 0, 0, 0, 0};
  EXPECT_EQ(coder.EncodePicture(pic.data(), &in, &again, buffer.data(), 0), kTooSmall);
}

TEST(JpegFieldCoder, FourBandsReassembledDecode) {
  const int w = 1920, h = 540;
  const auto pic = Picture422(w, h, 7);
  Picture in{kFormatYuv422, static_cast<std::int32_t>(pic.size()), w, h, 2, 0};
  std::vector<std::uint8_t> buffer(1 << 20);
  VrkJpegEncoder coder;
  Picture out{kFormatFourBand, static_cast<std::int32_t>(buffer.size()), 0, 0, 0, 0};
  ASSERT_EQ(coder.EncodePicture(pic.data(), &in, &out, buffer.data(), 0), 0u);
  ASSERT_EQ(out.size % 256, 0);
  const std::size_t slot = static_cast<std::size_t>(out.size) / 4;
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    std::vector<std::uint8_t> band(slot);
    // Undoes the interleaving by taking one 64-byte unit out of every 256. The zero padding stays
    // at the end of the band, so the reader is also given bytes beyond the coded data.
    for (std::size_t n = 0; n < slot / 64; ++n) std::memcpy(&band[n * 64], &buffer[n * 256 + k * 64], 64);
    pj::JpegProperties r;
    ASSERT_EQ(pj::JpegInit(&r), 0);
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(w / 4) * h * 2);
    r.input = band.data();
    r.inputSize = band.size();
    r.output = decoded.data();
    r.outputWidth = w / 4;
    r.outputHeight = h;
    ASSERT_EQ(pj::JpegRead(&r, pj::kJpegReadImage), 0);
    pj::JpegFree(&r);
    EXPECT_EQ(r.imageWidth, w / 4);
    // Band k is every fourth 16-pixel stripe from stripe k.
    double err = 0;
    int count = 0;
    for (int y = 0; y < h; y += 3)
      for (int x = 0; x < w / 4; x += 5) {
        // Maps a band column back to the picture: in band 1, column 20 is in stripe 1 at offset 4,
        // so 64 + 16 + 4 = 84. Column 479 of band 3 gives 1919, the last picture column.
        const int sx = (x / 16) * 64 + static_cast<int>(k) * 16 + x % 16;
        err += std::abs(int(decoded[(static_cast<std::size_t>(y) * (w / 4) + x) * 2]) -
                        int(pic[(static_cast<std::size_t>(y) * w + sx) * 2]));
        ++count;
      }
    EXPECT_LT(err / count, 6.0);
  }
}

TEST(JpegFieldCoder, BgrColoursThroughTheFixedTables) {
  // Height selects the colour matrix: pure red gives 81, 90, 240 at 486 and 576 lines but 62, 102,
  // 240 at 720 and 1080. White is expected at 234, 128, 129, not the nominal 235, 128, 128,
  // because the values follow the fixed tables.
  struct Case {
    int height;
    std::uint8_t b, g, r;
    int y, u, v;
  } cases[] = {
      {1080, 255, 255, 255, 234, 128, 129}, {576, 255, 255, 255, 234, 128, 129}, {486, 255, 255, 255, 234, 128, 129},
      {1080, 0, 0, 0, 16, 128, 128},        {576, 0, 0, 0, 16, 128, 128},        {576, 0, 0, 255, 81, 90, 240},
      {486, 0, 0, 255, 81, 90, 240},        {1080, 0, 0, 255, 62, 102, 240},     {720, 0, 0, 255, 62, 102, 240},
  };
  VrkConverter converter;
  for (const Case& c : cases) {
    for (int bytes : {3, 4}) {
      SCOPED_TRACE(std::to_string(c.height) + " " + std::to_string(bytes) + " bytes " + std::to_string(c.r));
      const int w = 4;
      std::vector<std::uint8_t> bgr(static_cast<std::size_t>(w) * c.height * bytes, 0x55);
      // Only three bytes per pixel are set, so with four bytes the last keeps 0x55 and the same
      // expected colours show that it has no influence.
      for (std::size_t i = 0; i < bgr.size(); i += bytes) bgr[i] = c.b, bgr[i + 1] = c.g, bgr[i + 2] = c.r;
      Picture in{bytes == 3 ? kFormatBgr24 : kFormatBgr32, static_cast<std::int32_t>(bgr.size()), w, c.height, bytes, 0};
      std::vector<std::uint8_t> yuv(static_cast<std::size_t>(w) * c.height * 2);
      Picture out{0, static_cast<std::int32_t>(yuv.size()), 0, 0, 0, 0};
      ASSERT_EQ(converter.Convert(&out, yuv.data(), &in, bgr.data()), 0u);
      EXPECT_EQ(out.format, kFormatYuv422);
      // The last four bytes are the final pixel pair, so the check also shows that the conversion
      // reached the end of the picture.
      const std::size_t last = yuv.size() - 4;
      EXPECT_EQ((std::vector<int>{yuv[last], yuv[last + 1], yuv[last + 2], yuv[last + 3]}),
                (std::vector<int>{c.y, c.u, c.y, c.v}));
    }
  }
  // The coder converts a BGR picture itself.
  std::vector<std::uint8_t> bgr(64 * 32 * 3, 200);
  Picture in{kFormatBgr24, static_cast<std::int32_t>(bgr.size()), 64, 32, 3, 0};
  std::vector<std::uint8_t> buffer(1 << 16);
  VrkJpegEncoder coder;
  Picture out{kFormatJpegHuffman, static_cast<std::int32_t>(buffer.size()), 0, 0, 0, 0};
  EXPECT_EQ(coder.EncodePicture(bgr.data(), &in, &out, buffer.data(), 0), 0u);
  EXPECT_GT(out.size, 0);
  // A picture the coder cannot take.
  Picture bad{77, 100, 8, 8, 2, 0};
  Picture o2{kFormatJpeg, static_cast<std::int32_t>(buffer.size()), 0, 0, 0, 0};
  EXPECT_EQ(coder.EncodePicture(bgr.data(), &bad, &o2, buffer.data(), 0), kBadDescription);
  Picture o3{9, static_cast<std::int32_t>(buffer.size()), 0, 0, 0, 0};
  EXPECT_EQ(coder.EncodePicture(bgr.data(), &in, &o3, buffer.data(), 0), kBadOutputFormat);
  EXPECT_EQ(coder.EncodePicture(bgr.data(), &in, nullptr, buffer.data(), 0), kBadDescription);
}

TEST(JpegFieldCoder, AnotherLibraryVersionFailsEveryCoding) {
  FakeLibrary::Reset({100});
  // Set after Reset, which would put 1.51.13 back.
  FakeLibrary::version = {1, 51, 12};
  qvn::testsupport::TempDir dir("qvn-jpegver-");
  VrkJpegEncoder coder(FakeLibrary::Get());
  const std::string log = dir.FileString("coder.log");
  ASSERT_EQ(coder.SetLogFile(log.c_str(), 1 << 20), 1);
  const auto pic = Picture422(64, 32);
  Picture in{kFormatYuv422, static_cast<std::int32_t>(pic.size()), 64, 32, 2, 0};
  std::vector<std::uint8_t> buffer(1 << 16);
  // Codes twice to show that the error is returned again and not only on the first attempt. Failed
  // pictures do not raise the picture count.
  for (int i = 0; i < 2; ++i) {
    Picture out{kFormatJpeg, static_cast<std::int32_t>(buffer.size()), 0, 0, 0, 0};
    EXPECT_EQ(coder.EncodePicture(pic.data(), &in, &out, buffer.data(), 0), 0x84000010u);
  }
  EXPECT_EQ(coder.PictureCount(), 0);
  coder.SetLogFile(nullptr, 0);
  EXPECT_NE(ReadText(log).find("(VrkJpegEncoder::EncodeIJL) Invalid IJL version 1.51.12 (Version 1.51.13 is required)"),
            std::string::npos);
  // The version is static and outlives this test, so it is put back for whichever test uses the
  // fake next.
  FakeLibrary::Reset({100});
}

}  // namespace
