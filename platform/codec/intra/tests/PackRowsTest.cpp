/*
 * Checks the packing of 4:2:2 planes into YUY2, UYVY and planar bytes against slow reference code
 * written in this test. It works from the inside out: single rows first, then whole pictures split
 * over several threads, then real ProRes frames decoded through the public interface. Random
 * samples come from fixed seeds, so a failure repeats on the next run. Output buffers are filled
 * with a guard byte beforehand where stray or missing writes are to be seen.
 */
#include "platform/codec/intra/PackRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codec/intra/AvIntraDecoder.h"
#include "platform/codec/BandPool.h"
#include "platform/codec/intra/IntraCodecs.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qvn::platform::codec::intra;
using qvn::platform::codec::BandPool;
using qvn::platform::codec::MakeFourCC;
namespace codec = qvn::platform::codec;

// The layouts written out longhand, independent of the code under test.
uint8_t Round8(uint16_t v) { return static_cast<uint8_t>(std::min(255, (static_cast<int>(v) + 2) / 4)); }

// One template serves both sample sizes: bytes pass through as they are, 16-bit samples go through
// Round8. There 1 becomes 0, 2 becomes 1, and 1022 would become 256 but is held at 255.
template <class T>
uint8_t As8(T v) {
  if constexpr (sizeof(T) == 1) {
    return v;
  } else {
    return Round8(v);
  }
}

template <class T>
std::vector<uint8_t> ReferenceRow(const T* y, const T* u, const T* v, int width, PackedOrder order) {
  std::vector<uint8_t> out;
  // Two pixels share one pair of chroma samples, so the loop moves in twos and a last odd pixel
  // would be left out.
  for (int x = 0; x + 1 < width; x += 2) {
    const uint8_t y0 = As8(y[x]), y1 = As8(y[x + 1]), cu = As8(u[x / 2]), cv = As8(v[x / 2]);
    if (order == PackedOrder::YUY2) {
      out.insert(out.end(), {y0, cu, y1, cv});
    } else {
      out.insert(out.end(), {cu, y0, cv, y1});
    }
  }
  return out;
}

// Samples over the whole 16-bit range with the rounding edges and the
// out-of-range values (a decoder never writes them; the rows must not wrap).
std::vector<uint16_t> Samples16(size_t n, std::mt19937& rng) {
  // The values sit on both sides of a change in the result: 509 gives 127 and 510 gives 128, while
  // 1021 is the last to reach 255 without the clamp. Adding the rounding 2 to 0xFFFE overflows 16
  // bits, so a row that adds without saturation would give 0 there in place of 255.
  static const uint16_t edges[] = {0, 1, 2, 3, 4, 5, 509, 510, 1019, 1020, 1021, 1022, 1023, 1024, 1025,
                                   0x3FFF, 0x7FFF, 0x8000, 0xFFFD, 0xFFFE, 0xFFFF};
  std::vector<uint16_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    // One draw supplies both choices: the low three bits select an edge value about one time in
    // eight, and higher bits give the edge's index or an ordinary sample from 0 to 1023.
    const uint32_t r = rng();
    s[i] = (r & 7) == 0 ? edges[(r >> 3) % std::size(edges)] : static_cast<uint16_t>((r >> 8) & 0x3FF);
  }
  return s;
}

std::vector<uint8_t> Samples8(size_t n, std::mt19937& rng) {
  std::vector<uint8_t> s(n);
  for (auto& b : s) b = static_cast<uint8_t>(rng());
  return s;
}

// The widths are even, as 4:2:2 needs, and lie just below, on and just above 32 and 64, where a
// vector loop would hand over to its remainder. Width 0 must write nothing.
constexpr int kWidths[] = {0, 2, 30, 32, 34, 62, 64, 66, 94, 720, 1918, 1920};
constexpr uint8_t kGuard = 0xA5;

TEST(PackRowsTest, RowsMatchTheLonghandLayoutsAtEveryWidth) {
  std::mt19937 rng(7);
  for (const int width : kWidths) {
    for (const PackedOrder order : {PackedOrder::YUY2, PackedOrder::UYVY}) {
      SCOPED_TRACE(testing::Message() << "width " << width << (order == PackedOrder::YUY2 ? " YUY2" : " UYVY"));
      const size_t bytes = static_cast<size_t>(width) * 2;
      // Planes as long as the row needs and no longer, so a read past them shows under ASan.
      const auto y16 = Samples16(width, rng), u16 = Samples16(width / 2, rng), v16 = Samples16(width / 2, rng);
      const auto want10 = ReferenceRow(y16.data(), u16.data(), v16.data(), width, order);
      const auto y8 = Samples8(width, rng), u8 = Samples8(width / 2, rng), v8 = Samples8(width / 2, rng);
      const auto want8 = ReferenceRow(y8.data(), u8.data(), v8.data(), width, order);
      ASSERT_EQ(want10.size(), bytes);

      using Pack10 = void (*)(const uint16_t*, const uint16_t*, const uint16_t*, uint8_t*, int, PackedOrder);
      using Pack8 = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int, PackedOrder);
      // The default and the plain version are held to the same reference, so they must agree with
      // each other as well.
      for (const Pack10 pack : {Pack10{PackRow10}, Pack10{PackRow10Plain}}) {
        // The 64 bytes behind the row keep the guard value unless the packer writes too far, as a
        // full vector store at the end of a short row would.
        std::vector<uint8_t> out(bytes + 64, kGuard);
        pack(y16.data(), u16.data(), v16.data(), out.data(), width, order);
        EXPECT_TRUE(std::equal(want10.begin(), want10.end(), out.begin())) << (pack == PackRow10 ? "vector" : "plain");
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(bytes), out.end(), [](uint8_t b) { return b == kGuard; }));
      }
      for (const Pack8 pack : {Pack8{PackRow8}, Pack8{PackRow8Plain}}) {
        std::vector<uint8_t> out(bytes + 64, kGuard);
        pack(y8.data(), u8.data(), v8.data(), out.data(), width, order);
        EXPECT_TRUE(std::equal(want8.begin(), want8.end(), out.begin())) << (pack == PackRow8 ? "vector" : "plain");
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(bytes), out.end(), [](uint8_t b) { return b == kGuard; }));
      }
    }
    // Narrowing one plane, as the planar layouts take it.
    const auto s = Samples16(width, rng);
    // Narrowing gives one byte a sample, so the guard area starts at width here and not at twice
    // the width.
    for (auto narrow : {NarrowRow10, NarrowRow10Plain}) {
      std::vector<uint8_t> out(width + 64, kGuard);
      narrow(s.data(), out.data(), width);
      for (int x = 0; x < width; ++x) ASSERT_EQ(out[x], Round8(s[x])) << "width " << width << " sample " << x;
      EXPECT_TRUE(std::all_of(out.begin() + width, out.end(), [](uint8_t b) { return b == kGuard; }));
    }
  }
}

// A decoder's picture: planes of a libavcodec frame with padded line sizes.
struct Picture {
  AVFrame* f = av_frame_alloc();
  Picture(AVPixelFormat fmt, int w, int h, uint32_t seed) {
    f->format = fmt;
    f->width = w;
    f->height = h;
    // libavutil derives the plane sizes from format, width and height, so these must be set before
    // the buffers are asked for. The 0 lets it choose the alignment, which is where the padded
    // line sizes come from.
    if (av_frame_get_buffer(f, 0) < 0) throw std::runtime_error("no frame");
    std::mt19937 rng(seed);
    for (int p = 0; p < 3; ++p) {
      // Chroma planes have half the width but the full height: a picture 722 wide has 361 samples
      // in a chroma line.
      const int pw = p == 0 ? w : w / 2;
      for (int y = 0; y < h; ++y) {
        // The line size counts bytes for 10-bit pictures too, so the row is found through a byte
        // pointer and the samples are copied in afterwards.
        uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
        if (fmt == AV_PIX_FMT_YUV422P10LE) {
          const auto s = Samples16(pw, rng);
          std::memcpy(row, s.data(), s.size() * 2);
        } else {
          const auto s = Samples8(pw, rng);
          std::memcpy(row, s.data(), s.size());
        }
      }
    }
  }
  ~Picture() { av_frame_free(&f); }
  // The destructor frees the frame, so a copy of this object would free it a second time.
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

// Lines first, first + step, ... of the frame in a layout, written longhand.
std::vector<uint8_t> Reference(const AVFrame* f, const char* layout, int lines, int first, int step) {
  const bool ten = f->format == AV_PIX_FMT_YUV422P10LE;
  // Odd widths are rounded down to whole pixel pairs, and Packed does the same, so the two results
  // keep equal sizes.
  const int w = f->width & ~1;
  const auto row = [&](int p, int y) { return f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p]; };
  std::vector<uint8_t> out;
  if (std::string(layout) == "planar") {
    // Planar output holds the chosen lines of Y, then those of U, then those of V, with no gap
    // between lines or planes.
    for (int p = 0; p < 3; ++p) {
      for (int n = 0; n < lines; ++n) {
        const uint8_t* r = row(p, first + n * step);
        for (int x = 0; x < (p == 0 ? w : w / 2); ++x) {
          uint16_t v;
          if (ten) std::memcpy(&v, r + 2 * x, 2);
          out.push_back(ten ? Round8(v) : r[x]);
        }
      }
    }
    return out;
  }
  const PackedOrder order = std::string(layout) == "YUY2" ? PackedOrder::YUY2 : PackedOrder::UYVY;
  for (int n = 0; n < lines; ++n) {
    const int y = first + n * step;
    std::vector<uint8_t> r;
    if (ten) {
      // The samples are copied out as bytes into typed vectors because the frame hands out byte
      // pointers.
      std::vector<uint16_t> py(w), pu(w / 2), pv(w / 2);
      std::memcpy(py.data(), row(0, y), py.size() * 2);
      std::memcpy(pu.data(), row(1, y), pu.size() * 2);
      std::memcpy(pv.data(), row(2, y), pv.size() * 2);
      r = ReferenceRow(py.data(), pu.data(), pv.data(), w, order);
    } else {
      r = ReferenceRow(row(0, y), row(1, y), row(2, y), w, order);
    }
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// Takes the same arguments as Reference but goes through the code under test, so the two vectors
// can be compared directly.
std::vector<uint8_t> Packed(BandPool& pool, const AVFrame* f, const char* layout, int lines, int first, int step) {
  const int w = f->width & ~1;
  // Both layouts need the same room, since w + w/2 + w/2 planar bytes equal the 2w bytes of a
  // packed line. A line that a band leaves out stays at the guard value and fails the comparison.
  std::vector<uint8_t> out(static_cast<size_t>(w) * 2 * lines, kGuard);
  if (std::string(layout) == "planar") {
    PlanarLines(pool, f, out.data(), w, lines, first, step);
  } else {
    const PackedOrder order = std::string(layout) == "YUY2" ? PackedOrder::YUY2 : PackedOrder::UYVY;
    PackLines(pool, f, order, out.data(), static_cast<size_t>(w) * 2, w, lines, first, step);
  }
  return out;
}

TEST(PackRowsTest, PicturesPackInBandsAsInOneSerialPass) {
  for (const AVPixelFormat fmt : {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P}) {
    // 1080 lines split unevenly over three threads; a width that is no
    // multiple of the vector step.
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{722, 487}}) {
      const Picture pic(fmt, w, h, static_cast<uint32_t>(w + fmt));
      for (const int threads : {1, 2, 3}) {
        BandPool pool(threads);
        for (const char* layout : {"YUY2", "UYVY", "planar"}) {
          struct Part {
            int lines, first, step;
          };
          for (const Part& part : {Part{h, 0, 1}, Part{h / 2, 0, 2}, Part{h / 2, 1, 2}}) {
            SCOPED_TRACE(testing::Message() << (fmt == AV_PIX_FMT_YUV422P ? "8-bit " : "10-bit ") << w << "x" << h
                                            << " threads " << threads << " " << layout << " lines from "
                                            << part.first << " step " << part.step);
            const auto want = Reference(pic.f, layout, part.lines, part.first, part.step);
            EXPECT_TRUE(Packed(pool, pic.f, layout, part.lines, part.first, part.step) == want);
          }
        }
      }
    }
  }
}

// Decoded 10-bit ProRes pictures against the longhand packing of
// libavcodec's own planes of the same frame.
struct Coded {
  std::string frame;
  // Stays null until DecodePlanes fills it; av_frame_free accepts that, so the destructor also
  // works after an early failure.
  AVFrame* planes = nullptr;
  ~Coded() { av_frame_free(&planes); }
};

// The result goes out through a parameter because the ASSERT macros need a function that returns
// void. A fatal failure leaves this function but not the test that called it.
void DecodePlanes(AVCodecID id, const std::string& frame, Coded& out) {
  const AVCodec* codec = avcodec_find_decoder(id);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  // libavcodec may read past the end of its input and asks for this many zero bytes behind it,
  // which the string itself does not offer.
  std::vector<uint8_t> padded(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), frame.data(), frame.size());
  // The packet has no buffer reference of its own, so the bytes remain the vector's and freeing
  // the packet does not touch them.
  pkt->data = padded.data();
  pkt->size = static_cast<int>(frame.size());
  out.planes = av_frame_alloc();
  EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
  EXPECT_EQ(avcodec_receive_frame(ctx, out.planes), 0);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

TEST(PackRowsTest, TenBitDecodesAreTheDecodersPlanesPacked) {
  qvn::testsupport::TempDir dir("qvn-pack10-");
  const std::string mov = dir.FileString("p.mov");
  // 720 wide: the rows end in a part vector.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=720x486:rate=30000/1001 -frames:v 1 -vf setfield=bff "
                           "-flags +ildct -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le " + mov);
  // Copying the stream to raw video drops the container. As the movie has one frame, the file then
  // holds just the bytes of that frame, which is what ProResDecode takes.
  qvn::testsupport::Ffmpeg("-i " + mov + " -c:v copy -f rawvideo " + dir.FileString("p.prores"));
  Coded prores;
  prores.frame = qvn::testsupport::ReadFile(dir.File("p.prores"));
  DecodePlanes(AV_CODEC_ID_PRORES, prores.frame, prores);
  ASSERT_EQ(prores.planes->format, AV_PIX_FMT_YUV422P10LE);
  // The field cases below rely on this order. If the encoder had marked the top field as first,
  // their starting lines would be swapped.
  ASSERT_FALSE(prores.planes->top_field_first);

  for (const int threads : {1, 3}) {
    // The thread count is a global setting that is in force while the decoder opens. It is put to
    // 1 before the result is checked, so a failed open does not carry 3 threads into later tests.
    codec::SetIntraDecodeThreads(threads);
    codec::ProResDecoder* p = codec::ProResOpenDecoder();
    codec::SetIntraDecodeThreads(1);
    ASSERT_NE(p, nullptr);
    const auto* pf = reinterpret_cast<const uint8_t*>(prores.frame.data());
    // Bottom field first: the first field in time sits on the odd lines.
    struct ProResCase {
      int part, lines, first, step;
      const char* layout;
      uint32_t fourCC;
    };
    const ProResCase proresCases[] = {{codec::kProResWholeFrame, 486, 0, 1, "UYVY", MakeFourCC("yuv2")},
                                      {codec::kProResWholeFrame, 486, 0, 1, "YUY2", MakeFourCC("YUY2")},
                                      {codec::kProResFirstField, 243, 1, 2, "UYVY", MakeFourCC("UYVY")},
                                      {codec::kProResSecondField, 243, 0, 2, "UYVY", MakeFourCC("UYVY")}};
    for (const ProResCase& c : proresCases) {
      SCOPED_TRACE(testing::Message() << "ProRes part " << c.part << " " << c.layout << " threads " << threads);
      // The buffer is exactly the size of the part, 1440 * 486 = 699840 bytes for the frame and
      // half of that for a field.
      std::vector<uint8_t> out(720 * 2 * c.lines);
      codec::PictureRows rows{out.data(), 720 * 2, c.fourCC, 720, c.lines};
      ASSERT_EQ(codec::ProResDecode(p, pf, prores.frame.size(), rows, c.part), 0);
      EXPECT_TRUE(out == Reference(prores.planes, c.layout, c.lines, c.first, c.step));
    }
    codec::ProResCloseDecoder(p);
  }
}

}  // namespace
