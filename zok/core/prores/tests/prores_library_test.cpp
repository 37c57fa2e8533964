/*
 * Checks the ProRes library through its C interface, against fixed figures and against what the
 * ffmpeg command line makes of the same pictures. Pattern has ffmpeg draw a test picture as UYVY
 * bytes, Rows describes such a string to the library as a source or destination, and Be and Psnr
 * read and compare what comes back. Lines and coded pictures are compared byte for byte where both
 * sides should hold the same samples, and by a PSNR floor where loss or scaling comes between. The
 * clips pass through temporary directories, so an ffmpeg with the prores_ks encoder has to be
 * installed. The last test switches the codec off for the process and has to switch it back on for
 * the tests that run after it.
 */
#include "zok/core/prores/ProRes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codec/CodecLock.h"
#include "platform/codec/intra/PackRows.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

constexpr uint32_t kApch = 0x61706368, kApcn = 0x6170636E, kApcs = 0x61706373, kApco = 0x6170636F;
constexpr uint32_t k2vuy = 0x32767579;

// Reads N bytes, most significant first; N is at most 4, as V holds 32 bits. The bytes 0x00 0x94
// give 148.
uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Peak signal-to-noise ratio in dB over all bytes, luma and chroma alike. A mean squared error of
// about 6.5 gives 40 dB, since 65025 / 6.5 is about 10000. Equal inputs return 99 instead of
// dividing by zero.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// ffmpeg's UYVY picture of a test pattern; FILTER softens it to the detail
// of a camera picture (the bare pattern's one-pixel text is beyond what the
// Proxy profile keeps at 40 dB, ffmpeg's own coder included).
std::string Pattern(int w, int h, const std::string& filter = "") {
  // The directory is needed only until the picture has been read back: one frame of w * 2 * h
  // bytes.
  TempDir dir("qvn-wpr-");
  Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v 1 " +
         (filter.empty() ? "" : "-vf " + filter + " ") + "-f rawvideo -pix_fmt uyvy422 " + dir.FileString("p.yuv"));
  return ReadFile(dir.File("p.yuv"));
}

// Points into PIXELS without copying, so the string has to outlive the description and must not be
// resized while it is in use. Two bytes per pixel, with no padding between rows.
WPRFrameDescription Rows(std::string& pixels, int w, int h) {
  WPRFrameDescription d;
  d.buffer = reinterpret_cast<uint8_t*>(pixels.data());
  d.rowBytes = 2 * w;
  d.fourCC = k2vuy;
  d.width = w;
  d.height = h;
  return d;
}

TEST(ProResLibrary, FrameSizeRule) {
  struct Case {
    uint32_t type;
    int w, h, buffer, nominal;
  } cases[] = {
      {kApch, 1920, 1080, 1032192, 917504}, {kApcs, 1280, 720, 237568, 211171}, {kApco, 720, 576, 69632, 61895},
      {kApcn, 1920, 1080, 688128, 611669},  {kApch, 720, 486, 294912, 262144},  {kApch, 721, 486, 344064, 305834},
      {kApch, 4096, 2160, 4976640, 4423680}, {0x12345678, 1920, 1080, 1032192, 917504},
  };
  for (const Case& c : cases) {
    // Starting at -1 makes an output that was never written show up as a wrong size.
    int buffer = -1, nominal = -1;
    WPRGetCompressedFrameSize(c.type, c.w, c.h, &buffer, &nominal);
    EXPECT_EQ(buffer, c.buffer) << std::hex << c.type << std::dec << " " << c.w << "x" << c.h;
    EXPECT_EQ(nominal, c.nominal) << std::hex << c.type << std::dec << " " << c.w << "x" << c.h;
    // Either output may be null; the encoder tests pass null for the nominal size, this call for
    // the buffer size.
    int only = -1;
    WPRGetCompressedFrameSize(c.type, c.w, c.h, nullptr, &only);
    EXPECT_EQ(only, c.nominal);
  }
}

TEST(ProResLibrary, EncoderRefusesBadArgumentsAndWritesNothing) {
  const int w = 320, h = 240;
  std::string pixels = Pattern(w, h);
  int bufferSize = 0;
  WPRGetCompressedFrameSize(kApch, w, h, &bufferSize, nullptr);
  WPREncoderHandle e = WPROpenEncoder(2, nullptr);
  ASSERT_NE(e, nullptr);
  // The fill pattern shows any write by a refused call, and the 16 extra bytes one past the stated
  // capacity too.
  std::vector<uint8_t> out(bufferSize + 16, 0xAB);
  const WPRFrameDescription good = Rows(pixels, w, h);
  const WPRCodecInfo hq{kApch, 0};
  // UYVY stores pixels in pairs that share their chroma, so 319 pixels do not make whole groups.
  WPRFrameDescription odd = good;
  odd.width = w - 1;
  WPRFrameDescription v210 = good;
  v210.fourCC = 0x76323130;
  WPRFrameDescription noPixels = good;
  noPixels.buffer = nullptr;
  const WPRCodecInfo unknown{0x61703468, 0};  // 'ap4h' is not one of the four
  // The modes in use are 0 for progressive, 1 for top field first and 2 for bottom field first; 3
  // is the first value outside them.
  const WPRCodecInfo badScan{kApch, 3};
  // Each case spoils one argument and keeps the others good, so that a refusal can only come from
  // the argument named.
  struct Case {
    const char* name;
    WPREncoderHandle handle;
    const WPRCodecInfo* info;
    const WPRFrameDescription* source;
    void* output;
    int capacity;
  } cases[] = {
      {"null handle", nullptr, &hq, &good, out.data(), bufferSize},
      {"null info", e, nullptr, &good, out.data(), bufferSize},
      {"null source", e, &hq, nullptr, out.data(), bufferSize},
      {"null output", e, &hq, &good, nullptr, bufferSize},
      {"capacity one below the buffer size", e, &hq, &good, out.data(), bufferSize - 1},
      {"unknown type", e, &unknown, &good, out.data(), bufferSize},
      {"unknown interlace mode", e, &badScan, &good, out.data(), bufferSize},
      {"odd width", e, &hq, &odd, out.data(), bufferSize},
      {"other pixel format", e, &hq, &v210, out.data(), bufferSize},
      {"no pixels", e, &hq, &noPixels, out.data(), bufferSize},
  };
  for (const Case& c : cases) {
    // -7 is a value no call would report as a size, so finding it afterwards means the refused
    // call left the output alone.
    int frameSize = -7;
    EXPECT_EQ(WPREncodeFrame(c.handle, c.info, c.source, c.output, c.capacity, &frameSize), kWPRNullArgument)
        << c.name;
    EXPECT_EQ(frameSize, -7) << c.name;
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<long>(out.size())) << c.name;
  }
  // The exact buffer size is enough, and the frame size pointer may be null.
  EXPECT_EQ(WPREncodeFrame(e, &hq, &good, out.data(), bufferSize, nullptr), 0);
  WPRCloseEncoder(e);
}

// Every type in every scan, through the frame container and back through
// libavcodec's decoder.
TEST(ProResLibrary, EncodedFramesCarryOurContainerAndDecodeClose) {
  // A standard-definition size: the matrix byte expected below is the SD one, in contrast to the
  // 1280x720 frame at the end of the test.
  const int w = 720, h = 576;
  std::string pixels = Pattern(w, h, "gblur=sigma=1");
  const WPRFrameDescription source = Rows(pixels, w, h);
  WPREncoderHandle e = WPROpenEncoder(0, nullptr);
  WPRDecoderHandle d = WPROpenDecoder(0, nullptr);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(d, nullptr);
  for (uint32_t type : {kApch, kApcn, kApcs, kApco}) {
    for (uint32_t scan : {0u, 1u, 2u}) {
      // Spells the type as its four characters, as each cast to char keeps only the low byte of
      // the shifted value.
      SCOPED_TRACE(std::string(1, char(type >> 24)) + char(type >> 16) + char(type >> 8) + char(type) + " scan " +
                   std::to_string(scan));
      int bufferSize = 0;
      WPRGetCompressedFrameSize(type, w, h, &bufferSize, nullptr);
      std::vector<uint8_t> frame(bufferSize);
      const WPRCodecInfo info{type, scan};
      int size = 0;
      ASSERT_EQ(WPREncodeFrame(e, &info, &source, frame.data(), bufferSize, &size), 0);
      // 156 bytes come before the pictures, 8 for the size and tag and 148 for the frame header,
      // and at least 50 zero bytes follow them. A frame no longer than 206 bytes would hold no
      // picture.
      ASSERT_GT(size, 156 + 50);
      ASSERT_LE(size, bufferSize);
      const uint8_t* f = frame.data();
      // The size field counts the whole frame, the field itself and the trailing zeros included.
      EXPECT_EQ(Be(f, 4), static_cast<uint32_t>(size));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + 4), 4), "icpf");
      EXPECT_EQ(size % 16, 0);
      EXPECT_EQ(Be(f + 8, 2), 148u);
      EXPECT_EQ(Be(f + 10, 2), 0u) << "reserved byte and version";
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + 12), 4), "ape0");
      EXPECT_EQ(Be(f + 16, 2), static_cast<uint32_t>(w));
      EXPECT_EQ(Be(f + 18, 2), static_cast<uint32_t>(h));
      // The scan sits in bits 2 and 3: 0x80 for progressive, 0x84 for top field first, 0x88 for
      // bottom field first.
      EXPECT_EQ(f[20], 0x80 | (scan << 2));
      // Bytes 21 to 27 of the frame, the same for every type and scan at this size. The 6 is byte
      // 24, the matrix.
      const std::vector<uint8_t> fields(f + 21, f + 28);
      EXPECT_EQ(fields, (std::vector<uint8_t>{0, 2, 2, 6, 0x10, 0, 3}));
      // The padding up to a multiple of 16 can add more zeros, but the last 50 bytes are zero in
      // any case.
      EXPECT_TRUE(std::all_of(f + size - 50, f + size, [](uint8_t b) { return b == 0; }));
      std::string decoded(pixels.size(), '\0');
      WPRFrameDescription dest = Rows(decoded, w, h);
      // A successful decode returns the number of bytes in the frame.
      ASSERT_EQ(WPRDecodeFrame(d, f, size, &dest, 0), size);
      EXPECT_GE(Psnr(reinterpret_cast<const uint8_t*>(pixels.data()), reinterpret_cast<const uint8_t*>(decoded.data()),
                     pixels.size()),
                40.0);
    }
  }
  // HD frames state the HD matrix.
  std::string hd = Pattern(1280, 720);
  const WPRFrameDescription hdSource = Rows(hd, 1280, 720);
  int bufferSize = 0;
  WPRGetCompressedFrameSize(kApcs, 1280, 720, &bufferSize, nullptr);
  std::vector<uint8_t> frame(bufferSize);
  const WPRCodecInfo lt{kApcs, 0};
  int size = 0;
  ASSERT_EQ(WPREncodeFrame(e, &lt, &hdSource, frame.data(), bufferSize, &size), 0);
  // The same byte holds 6 in the 720x576 frames above.
  EXPECT_EQ(frame[24], 1);
  WPRCloseEncoder(e);
  WPRCloseDecoder(d);
}

// The pictures of our frames are those of ffmpeg's prores_ks given the same
// rows, profile and per-macroblock budget: the stripes coded on the workers
// join without a seam, whatever the number of workers, also where the last
// macroblock row of a picture is a part one (486 lines).
TEST(ProResLibrary, EncodedPicturesAreTheCodersOwn) {
  const int w = 720;
  // The ffmpeg options have to name the same field order as SCAN, or the two coders would split
  // the rows into different pictures.
  struct Case {
    int h;
    uint32_t scan;
    const char* ffmpeg;
  } cases[] = {{576, 0, ""},
               {576, 1, "-vf setfield=tff -flags +ildct"},
               {576, 2, "-vf setfield=bff -flags +ildct"},
               {486, 0, ""},
               {486, 2, "-vf setfield=bff -flags +ildct"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.h) + " scan " + std::to_string(c.scan));
    const int h = c.h;
    TempDir dir("qvn-wpr-");
    std::string pixels = Pattern(w, h);
    qvn::testsupport::WriteFile(dir.File("p.yuv"), pixels);
    const WPRFrameDescription source = Rows(pixels, w, h);
    int bufferSize = 0, nominal = 0;
    WPRGetCompressedFrameSize(kApch, w, h, &bufferSize, &nominal);
    // An interlaced frame holds one picture per field, and the byte budget is shared evenly
    // between them.
    const int pictures = c.scan ? 2 : 1;
    // Macroblocks in one picture, with part ones rounded up: 720 wide gives 45 columns; 486 lines
    // give 31 rows, or 16 for a field of 243 lines. That makes 1395 for the frame and 720 for a
    // field.
    const int macroblocks = ((w + 15) / 16) * (((c.scan ? h / 2 : h) + 15) / 16);
    // What is left of the nominal size after headers and tail, as bits per macroblock. At 720x486
    // the nominal size is 262144: (262144 - 206) * 8 / 1395 gives 1502 when progressive, and
    // 130969 * 8 / 720 gives 1455 per field. Each division rounds down, so the order of the steps
    // matters for an equal budget.
    const int bitsPerMb = (nominal - 156 - 50) / pictures * 8 / macroblocks;
    Ffmpeg("-f rawvideo -pix_fmt uyvy422 -s " + std::to_string(w) + "x" + std::to_string(h) + " -i " +
           dir.FileString("p.yuv") + " " + c.ffmpeg + " -c:v prores_ks -profile:v 3 -bits_per_mb " +
           std::to_string(bitsPerMb) + " -f rawvideo " + dir.FileString("ff.prores"));
    const std::string theirs = ReadFile(dir.File("ff.prores"));
    ASSERT_GT(theirs.size(), 8u + 148);
    // Skips the 8 bytes of size and tag and then ffmpeg's own frame header, whose length is in its
    // first two bytes. The headers of the two coders may differ; only the pictures are compared.
    const std::string theirPictures = theirs.substr(8 + Be(reinterpret_cast<const uint8_t*>(theirs.data()) + 8, 2));
    // One worker codes without any split between threads, 7 does not divide the 36, 31, 18 or 16
    // macroblock rows evenly, and 0 takes the processors of the machine.
    for (int workers : {1, 7, 0}) {
      WPREncoderHandle e = WPROpenEncoder(workers, nullptr);
      ASSERT_NE(e, nullptr);
      std::vector<uint8_t> frame(bufferSize);
      const WPRCodecInfo info{kApch, c.scan};
      int size = 0;
      ASSERT_EQ(WPREncodeFrame(e, &info, &source, frame.data(), bufferSize, &size), 0);
      WPRCloseEncoder(e);
      const std::string ours(reinterpret_cast<const char*>(frame.data()) + 156, theirPictures.size());
      // Compared as a bool so that a mismatch names the number of workers rather than printing the
      // coded bytes.
      EXPECT_TRUE(ours == theirPictures) << workers << " workers";
      // After the pictures come 50 zeros and the padding to a multiple of 16. With 1000 bytes of
      // pictures, 156 + 1000 + 50 = 1206 leaves 6 over, so 10 are added and the tail is 60. The
      // outer % 16 gives no padding, rather than 16, when the sum is already a multiple.
      EXPECT_EQ(size_t(size) - 156 - theirPictures.size(), size_t(50 + (16 - (156 + theirPictures.size() + 50) % 16) % 16));
    }
  }
}

// ffmpeg's own frames: the whole frame, the first field in time and the
// half-size picture, and the frames that do not fit.
TEST(ProResLibrary, DecoderReadsFfmpegFramesInEveryMode) {
  const int w = 320, h = 240;
  WPRDecoderHandle d = WPROpenDecoder(3, nullptr);
  ASSERT_NE(d, nullptr);
  for (const char* order : {"tff", "bff"}) {
    SCOPED_TRACE(order);
    TempDir dir("qvn-wpr-");
    const std::string mov = dir.FileString("i.mov");
    Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -vf setfield=" + std::string(order) +
           " -flags +ildct -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le " + mov);
    // Copies the coded frame out of the container unchanged; the next command has ffmpeg decode
    // the same clip, so both decoders start from the same bytes.
    Ffmpeg("-i " + mov + " -c:v copy -f rawvideo " + dir.FileString("i.prores"));
    Ffmpeg("-i " + mov + " -f rawvideo -pix_fmt uyvy422 " + dir.FileString("i.yuv"));
    // The half-size reference is made from the first field alone: its 320x120 lines are only
    // narrowed to 160, the height being halved already.
    Ffmpeg("-i " + mov + " -vf field=" + std::string(order[0] == 't' ? "top" : "bottom") +
           ",scale=160:120:flags=area -f rawvideo -pix_fmt uyvy422 " + dir.FileString("half.yuv"));
    const std::string frame = ReadFile(dir.File("i.prores"));
    const std::string reference = ReadFile(dir.File("i.yuv"));
    const std::string half = ReadFile(dir.File("half.yuv"));
    ASSERT_EQ(reference.size(), size_t(w) * 2 * h);
    const int bytes = static_cast<int>(frame.size());

    std::string whole(reference.size(), '\0');
    WPRFrameDescription dest = Rows(whole, w, h);
    ASSERT_EQ(WPRDecodeFrame(d, frame.data(), bytes, &dest, 0), bytes);
    EXPECT_GE(Psnr(reinterpret_cast<const uint8_t*>(reference.data()), reinterpret_cast<const uint8_t*>(whole.data()),
                   whole.size()),
              45.0);
    // Modes outside 0 to 2 give the whole frame, so the result must equal the earlier one exactly.
    for (int mode : {9, -1}) {
      std::string again(reference.size(), '\0');
      WPRFrameDescription a = Rows(again, w, h);
      ASSERT_EQ(WPRDecodeFrame(d, frame.data(), bytes, &a, mode), bytes) << "mode " << mode << " decodes as 0";
      EXPECT_EQ(again, whole);
    }

    // Mode 1 needs room for half the lines only, at full width.
    std::string field(size_t(w) * 2 * (h / 2), '\0');
    dest = Rows(field, w, h / 2);
    ASSERT_EQ(WPRDecodeFrame(d, frame.data(), bytes, &dest, 1), bytes);
    const int first = order[0] == 't' ? 0 : 1;
    for (int y = 0; y < h / 2; ++y)
      ASSERT_EQ(field.substr(size_t(y) * 2 * w, 2 * w), whole.substr(size_t(2 * y + first) * 2 * w, 2 * w))
          << "line " << y;

    std::string small(half.size(), '\0');
    dest = Rows(small, w / 2, h / 2);
    ASSERT_EQ(WPRDecodeFrame(d, frame.data(), bytes, &dest, 2), bytes);
    EXPECT_GE(Psnr(reinterpret_cast<const uint8_t*>(half.data()), reinterpret_cast<const uint8_t*>(small.data()),
                   small.size()),
              35.0);

    // A destination larger than the picture gets it in its top left corner.
    std::string big(size_t(w + 16) * 2 * (h + 4), '\x7f');
    WPRFrameDescription large = Rows(big, w + 16, h + 4);
    ASSERT_EQ(WPRDecodeFrame(d, frame.data(), bytes, &large, 0), bytes);
    EXPECT_EQ(big.substr(0, 2 * w), whole.substr(0, 2 * w));
    // Byte 640 of the first row is the first one right of the picture; it must keep the fill
    // value, as the row goes on for another 16 pixels.
    EXPECT_EQ(big[2 * w], '\x7f');

    // Refusals: a smaller destination, a short or damaged frame.
    std::string tiny(size_t(w) * 2 * h, '\0');
    // The memory is large enough for the whole picture, so the refusal has to come from the width
    // described, 318 against 320.
    WPRFrameDescription narrow = Rows(tiny, w - 2, h);
    EXPECT_EQ(WPRDecodeFrame(d, frame.data(), bytes, &narrow, 0), -1);
    // One line short of the 120 a field needs.
    WPRFrameDescription shortField = Rows(tiny, w, h / 2 - 1);
    EXPECT_EQ(WPRDecodeFrame(d, frame.data(), bytes, &shortField, 1), -1);
    EXPECT_EQ(WPRDecodeFrame(d, frame.data(), bytes - 1, &dest, 0), -1);
    std::string damaged = frame;
    damaged[3] = 20;
    damaged[2] = damaged[1] = damaged[0] = 0;
    EXPECT_EQ(WPRDecodeFrame(d, damaged.data(), bytes, &dest, 0), -1);
    damaged = frame;
    damaged[4] = 'x';
    EXPECT_EQ(WPRDecodeFrame(d, damaged.data(), bytes, &dest, 0), -1);
    EXPECT_EQ(WPRDecodeFrame(d, frame.data(), -5, &dest, 0), -1);
  }
  std::string pixels(16, '\0');
  const WPRFrameDescription dest = Rows(pixels, 2, 2);
  const char byte = 0;
  // A null handle, frame or destination is reported by a code of its own name, not as a damaged
  // frame.
  EXPECT_EQ(WPRDecodeFrame(nullptr, &byte, 1, &dest, 0), kWPRNullArgument);
  EXPECT_EQ(WPRDecodeFrame(d, nullptr, 1, &dest, 0), kWPRNullArgument);
  EXPECT_EQ(WPRDecodeFrame(d, &byte, 1, nullptr, 0), kWPRNullArgument);
  WPRCloseDecoder(d);
  // Closing null has to be harmless: a caller may close whatever an open returned.
  WPRCloseDecoder(nullptr);
  WPRCloseEncoder(nullptr);
}

// Our pictures are libavcodec's 10-bit decode packed line by line, whatever
// the picture's slice layout (widths that leave part-width slices, heights
// that leave part macroblock rows), field order and mode.
TEST(ProResLibrary, DecodedLinesAreTheCodersSamplesPacked) {
  WPRDecoderHandle d = WPROpenDecoder(3, nullptr);
  ASSERT_NE(d, nullptr);
  struct Case {
    int w, h;
    const char* order;  // "" progressive
  };
  // 200 is 12.5 macroblocks wide and 150 lines leave a part row. A field of the 64x38 frame has 19
  // lines, so its second macroblock row holds only 3 of them.
  for (const Case c : {Case{200, 150, ""}, Case{200, 150, "tff"}, Case{200, 150, "bff"}, Case{336, 64, "tff"},
                       Case{96, 40, ""}, Case{64, 38, "bff"}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.order);
    TempDir dir("qvn-wpr-");
    const std::string mov = dir.FileString("i.mov");
    const bool interlaced = c.order[0] != '\0';
    Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) + ":rate=25 -frames:v 1 " +
           (interlaced ? "-vf setfield=" + std::string(c.order) + " -flags +ildct " : std::string()) +
           "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le " + mov);
    Ffmpeg("-i " + mov + " -c:v copy -f rawvideo " + dir.FileString("i.prores"));
    Ffmpeg("-i " + mov + " -f rawvideo -pix_fmt yuv422p10le " + dir.FileString("i.yuv"));
    const std::string frame = ReadFile(dir.File("i.prores"));
    const std::string planes = ReadFile(dir.File("i.yuv"));
    // Each sample takes two bytes, and the two half-width chroma planes together hold as many as
    // the luma plane: 200x150 gives 120000 bytes.
    ASSERT_EQ(planes.size(), size_t(c.w) * c.h * 4);
    const auto* y = reinterpret_cast<const uint16_t*>(planes.data());
    // The planes follow each other in the file, and the offsets count samples, not bytes. Reading
    // them as uint16_t relies on a little-endian machine, like the "le" in the pixel format.
    const uint16_t* u = y + size_t(c.w) * c.h;
    const uint16_t* v = u + size_t(c.w / 2) * c.h;
    std::string reference(size_t(c.w) * 2 * c.h, '\0');
    for (int line = 0; line < c.h; ++line)
      qvn::platform::codec::intra::PackRow10(y + size_t(line) * c.w, u + size_t(line) * (c.w / 2),
                                             v + size_t(line) * (c.w / 2),
                                             reinterpret_cast<uint8_t*>(reference.data()) + size_t(line) * 2 * c.w,
                                             c.w, qvn::platform::codec::intra::PackedOrder::UYVY);
    const int bytes = static_cast<int>(frame.size());

    // A fill other than zero, so that lines the decoder leaves unwritten do not pass for black
    // ones.
    std::string whole(reference.size(), '\x55');
    WPRFrameDescription dest = Rows(whole, c.w, c.h);
    ASSERT_EQ(WPRDecodeFrame(d, frame.data(), bytes, &dest, 0), bytes);
    for (int line = 0; line < c.h; ++line)
      ASSERT_EQ(whole.substr(size_t(line) * 2 * c.w, 2 * c.w), reference.substr(size_t(line) * 2 * c.w, 2 * c.w))
          << "line " << line;

    // The first field in time; lines 0, 2, ... of a progressive frame.
    const int first = std::string(c.order) == "bff" ? 1 : 0;
    std::string field(size_t(c.w) * 2 * (c.h / 2), '\x55');
    dest = Rows(field, c.w, c.h / 2);
    ASSERT_EQ(WPRDecodeFrame(d, frame.data(), bytes, &dest, 1), bytes);
    for (int line = 0; line < c.h / 2; ++line)
      ASSERT_EQ(field.substr(size_t(line) * 2 * c.w, 2 * c.w),
                reference.substr(size_t(2 * line + first) * 2 * c.w, 2 * c.w))
          << "field line " << line;
  }
  WPRCloseDecoder(d);
}

// Atomic because the callback runs on the worker threads while the test reads the count.
std::atomic<int> g_started{0};
void CountStart() { ++g_started; }

TEST(ProResLibrary, EachHandleStartsItsWorkersAtOpen) {
  g_started = 0;
  // Open returns only after its workers have run the callback and gone idle, so the count can be
  // read at once, without waiting.
  WPRDecoderHandle d = WPROpenDecoder(100, CountStart);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(g_started.load(), 64) << "at most 64 workers";
  g_started = 0;
  WPREncoderHandle e = WPROpenEncoder(3, CountStart);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(g_started.load(), 3);
  // Both handles work at once.
  std::string pixels = Pattern(64, 32);
  const WPRFrameDescription source = Rows(pixels, 64, 32);
  // More room than a 64x32 picture needs: the encoder refuses a capacity below the size
  // WPRGetCompressedFrameSize gives, and this test does not ask for it.
  std::vector<uint8_t> frame(294912);
  const WPRCodecInfo info{kApco, 1};
  int size = 0;
  ASSERT_EQ(WPREncodeFrame(e, &info, &source, frame.data(), int(frame.size()), &size), 0);
  std::string decoded(pixels.size(), '\0');
  WPRFrameDescription dest = Rows(decoded, 64, 32);
  EXPECT_EQ(WPRDecodeFrame(d, frame.data(), size, &dest, 0), size);
  WPRCloseEncoder(e);
  WPRCloseDecoder(d);
  // 0 asks for the automatic number of workers, while a negative count leaves none to start and so
  // gives null.
  EXPECT_EQ(WPROpenDecoder(-1, nullptr), nullptr) << "no workers, no handle";
  EXPECT_EQ(WPROpenEncoder(-4, nullptr), nullptr);
}

TEST(ProResLibrary, NoHandleWithoutTheCodec) {
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::ProRes, false);
  WPRDecoderHandle d = WPROpenDecoder(1, nullptr);
  WPREncoderHandle e = WPROpenEncoder(1, nullptr);
  // Switched back on before anything is checked, since the setting outlasts this test and the
  // others need the codec.
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::ProRes, true);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(e, nullptr);
  WPRCloseDecoder(d);
  WPRCloseEncoder(e);
}

}  // namespace
