/*
 * Tests the DV encoder from outside, through its create, encode, thread count and free functions.
 * A synthetic picture is encoded, and the result is checked by its size, by decoding it with
 * libavcodec, or by comparing it byte for byte with another encoder's output. An encoder carries
 * over from one frame to the next, so some tests encode twice to show whether earlier frames
 * change later ones. The last test changes the CPU affinity of the calling thread and puts it
 * back.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/codec/FourCC.h"
#include "platform/codec/kit/DvEncoder.h"

namespace kit = qvn::platform::codec::kit;

namespace {

// A 'YUY2' picture: a luma ramp across, chroma in two halves.
std::vector<uint8_t> Ramp(uint32_t w, uint32_t h) {
  std::vector<uint8_t> p(size_t{w} * h * 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; x += 2) {
      // Two pixels share four bytes: luma at 0 and 2, chroma at 1 and 3. At a width of 720, x =
      // 360 gives a luma of 16 + 200 * 360 / 720 = 116 and the right half's chroma.
      uint8_t* px = &p[(size_t{y} * w + x) * 2];
      px[0] = static_cast<uint8_t>(16 + 200 * x / w);
      px[2] = static_cast<uint8_t>(16 + 200 * (x + 1) / w);
      px[1] = x < w / 2 ? 90 : 170;
      px[3] = x < w / 2 ? 160 : 100;
    }
  return p;
}

// The initial values fail the checks of the caller, so a frame that does not decode cannot pass as
// a good one.
struct Decoded {
  int width = 0, height = 0;
  double lumaError = 1e9;  // mean absolute luma difference to the source
};

Decoded Decode(const uint8_t* dif, uint32_t size, const std::vector<uint8_t>& source, uint32_t w) {
  Decoded d;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  if (avcodec_open2(c, codec, nullptr) == 0) {
    // The packet borrows the caller's bytes and has no buffer of its own, so av_packet_free leaves
    // them alone.
    pkt->data = const_cast<uint8_t*>(dif);
    pkt->size = static_cast<int>(size);
    if (avcodec_send_packet(c, pkt) == 0 && avcodec_receive_frame(c, f) == 0) {
      d.width = f->width;
      d.height = f->height;
      double sum = 0;
      // Compares the decoder's luma plane with every second byte of the source. The decoder's rows
      // are linesize apart, the source's w * 2: pixel 2 of row 1 at a width of 720 is source byte
      // 1444.
      for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
          sum += std::abs(f->data[0][y * f->linesize[0] + x] - source[(size_t(y) * w + size_t(x)) * 2]);
      d.lumaError = sum / (double(f->width) * f->height);
    }
  }
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  return d;
}

}  // namespace

TEST(DvEncoder, EveryKindEncodesFramesTheDecoderReadsBack) {
  // The expected size follows from a fixed data rate: 144000 bytes at 25 frames and 120000 at
  // about 30 are both near 3.6 million bytes a second. In the HD rows, 576000 at 25 and 288000 at
  // 50 both make 14.4 million.
  struct Case {
    int32_t kind;
    uint32_t w, h;
    int32_t num, den;
    uint32_t bytes;
  } cases[] = {
      {kit::kDv25, 720, 576, 25, 1, 144000},         {kit::kDv25, 720, 480, 30000, 1001, 120000},
      {kit::kDvcpro25, 720, 576, 25, 1, 144000},     {kit::kDvcpro50, 720, 576, 25, 1, 288000},
      {kit::kDvcpro50, 720, 480, 30000, 1001, 240000}, {kit::kDvcproHd, 1440, 1080, 25, 1, 576000},
      {kit::kDvcproHd, 1280, 1080, 30000, 1001, 480000}, {kit::kDvcproHd, 960, 720, 50, 1, 288000},
  };
  std::vector<uint8_t> out(kit::kDvMaxFrameBytes);
  for (const auto& k : cases) {
    kit::DvEncoder* e = kit::DvEncoderCreate(k.kind, k.w, k.h, k.num, k.den);
    ASSERT_NE(e, nullptr) << k.kind << " " << k.w << "x" << k.h;
    const auto pic = Ramp(k.w, k.h);
    const uint32_t n = kit::DvEncoderEncode(e, pic.data(), k.w * 2, out.data(), static_cast<uint32_t>(out.size()), k.w,
                                            k.h, 0, qvn::platform::codec::MakeFourCC("YUY2"));
    EXPECT_EQ(n, k.bytes) << k.kind << " " << k.w << "x" << k.h;
    const auto d = Decode(out.data(), n, pic, k.w);
    EXPECT_EQ(d.width, static_cast<int>(k.w));
    EXPECT_EQ(d.height, static_cast<int>(k.h));
    // DV is lossy, so the luma may be off by a little under 3 levels on average.
    EXPECT_LT(d.lumaError, 3.0) << k.kind << " " << k.w << "x" << k.h;
    kit::DvEncoderFree(e);
  }
}

// Create answers an unsupported kind or size with null, and Encode answers a bad call with 0
// bytes. The calls share one encoder, so the good call at the end also shows that refusals leave
// it usable.
TEST(DvEncoder, RefusesWhatItCannotEncode) {
  EXPECT_EQ(kit::DvEncoderCreate(kit::kDv25, 1920, 1080, 25, 1), nullptr);
  EXPECT_EQ(kit::DvEncoderCreate(7, 720, 576, 25, 1), nullptr);
  kit::DvEncoder* e = kit::DvEncoderCreate(kit::kDv25, 720, 576, 25, 1);
  ASSERT_NE(e, nullptr);
  std::vector<uint8_t> pic(720 * 576 * 2, 128), out(kit::kDvMaxFrameBytes);
  const uint32_t yuy2 = qvn::platform::codec::MakeFourCC("YUY2");
  // The frame needs 144000 bytes and 1000 are offered.
  EXPECT_EQ(kit::DvEncoderEncode(e, pic.data(), 1440, out.data(), 1000, 720, 576, 0, yuy2), 0u);  // buffer too small
  EXPECT_EQ(kit::DvEncoderEncode(e, pic.data(), 1440, out.data(), 589824, 720, 480, 0, yuy2), 0u);  // other size
  EXPECT_EQ(kit::DvEncoderEncode(e, pic.data(), 1440, out.data(), 589824, 720, 576, 0,
                                 qvn::platform::codec::MakeFourCC("UYVY")),
            0u);
  EXPECT_EQ(kit::DvEncoderEncode(e, pic.data(), 1440, out.data(), 589824, 720, 576, 0, yuy2), 144000u);
  kit::DvEncoderFree(e);
}

// The first encoder has already coded a frame when it gets the flag, while the fresh one gets it
// on its first frame. Equal output means that the position in the pair comes from the flag and not
// from a count of frames.
TEST(DvEncoder, PairFlagNotTheEncodersCountPlacesA720LineFrame) {
  const uint32_t yuy2 = qvn::platform::codec::MakeFourCC("YUY2");
  const auto pic = Ramp(960, 720);
  std::vector<uint8_t> a1(kit::kDvMaxFrameBytes), a2(kit::kDvMaxFrameBytes), b(kit::kDvMaxFrameBytes);
  kit::DvEncoder* first = kit::DvEncoderCreate(kit::kDvcproHd, 960, 720, 50, 1);
  kit::DvEncoder* fresh = kit::DvEncoderCreate(kit::kDvcproHd, 960, 720, 50, 1);
  ASSERT_TRUE(first && fresh);
  const uint32_t n1 = kit::DvEncoderEncode(first, pic.data(), 1920, a1.data(), kit::kDvMaxFrameBytes, 960, 720, 0x440, yuy2);
  const uint32_t n2 = kit::DvEncoderEncode(first, pic.data(), 1920, a2.data(), kit::kDvMaxFrameBytes, 960, 720,
                                           0x440 | kit::kDvFlagSecondOfPair, yuy2);
  const uint32_t nb = kit::DvEncoderEncode(fresh, pic.data(), 1920, b.data(), kit::kDvMaxFrameBytes, 960, 720,
                                           0x440 | kit::kDvFlagSecondOfPair, yuy2);
  ASSERT_EQ(n1, 288000u);
  ASSERT_EQ(n2, n1);
  ASSERT_EQ(nb, n1);
  // Whole buffers can be compared: they start out zeroed and the three sizes are equal, so bytes
  // after the frame do not differ by chance.
  EXPECT_NE(a1, a2);  // the second of a pair is marked
  EXPECT_EQ(a2, b);   // by the flag alone
  kit::DvEncoderFree(first);
  kit::DvEncoderFree(fresh);
}

// The same pictures go through one thread, four threads and the default number, and the output has
// to match exactly.
TEST(DvEncoder, SliceThreadsWriteTheBytesOfOneThread) {
  struct Case {
    int32_t kind;
    uint32_t w, h;
    int32_t num, den;
  } cases[] = {
      {kit::kDv25, 720, 576, 25, 1},
      {kit::kDvcpro25, 720, 480, 30000, 1001},
      {kit::kDvcpro50, 720, 576, 25, 1},
      {kit::kDvcproHd, 1440, 1080, 25, 1},
  };
  const uint32_t yuy2 = qvn::platform::codec::MakeFourCC("YUY2");
  // A negative thread count is refused.
  EXPECT_EQ(kit::DvEncoderCreate(kit::kDv25, 720, 576, 25, 1, -1), nullptr);
  for (const auto& k : cases) {
    // Detail that differs between the frame's slices, so a slice coded from
    // the wrong lines or written to the wrong place shows.
    std::vector<uint8_t> pic = Ramp(k.w, k.h);
    // Even offsets hold luma, so the chroma of the ramp stays as it was.
    for (size_t i = 0; i < pic.size(); i += 2) pic[i] = static_cast<uint8_t>(pic[i] ^ ((i * 2654435761u) >> 27));
    std::vector<uint8_t> one(kit::kDvMaxFrameBytes), many(kit::kDvMaxFrameBytes), automatic(kit::kDvMaxFrameBytes);
    kit::DvEncoder* e1 = kit::DvEncoderCreate(k.kind, k.w, k.h, k.num, k.den, 1);
    kit::DvEncoder* e4 = kit::DvEncoderCreate(k.kind, k.w, k.h, k.num, k.den, 4);
    kit::DvEncoder* e0 = kit::DvEncoderCreate(k.kind, k.w, k.h, k.num, k.den);
    ASSERT_TRUE(e1 && e4 && e0) << k.kind;
    // The second frame shows whether anything left over from the first depends on the number of
    // threads.
    for (int frame = 0; frame < 2; ++frame) {
      const uint32_t n1 = kit::DvEncoderEncode(e1, pic.data(), k.w * 2, one.data(), kit::kDvMaxFrameBytes, k.w, k.h, 0, yuy2);
      const uint32_t n4 = kit::DvEncoderEncode(e4, pic.data(), k.w * 2, many.data(), kit::kDvMaxFrameBytes, k.w, k.h, 0, yuy2);
      const uint32_t n0 =
          kit::DvEncoderEncode(e0, pic.data(), k.w * 2, automatic.data(), kit::kDvMaxFrameBytes, k.w, k.h, 0, yuy2);
      ASSERT_GT(n1, 0u) << k.kind;
      ASSERT_EQ(n4, n1) << k.kind;
      ASSERT_EQ(n0, n1) << k.kind;
      // Just the n1 bytes of the frame are compared, not the rest of the buffer.
      EXPECT_EQ(std::vector<uint8_t>(one.begin(), one.begin() + n1), std::vector<uint8_t>(many.begin(), many.begin() + n1))
          << k.kind;
      EXPECT_EQ(std::vector<uint8_t>(one.begin(), one.begin() + n1),
                std::vector<uint8_t>(automatic.begin(), automatic.begin() + n1))
          << k.kind;
    }
    kit::DvEncoderFree(e1);
    kit::DvEncoderFree(e4);
    kit::DvEncoderFree(e0);
  }
}

// By default a frame takes as many slice threads as the caller may use
// processors: one more only queues behind the others on a pinned process.
TEST(DvEncoder, DefaultThreadsAreTheProcessorsTheCallerMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  // Up to three processors are picked from the current mask, since the process may already be
  // limited to some of the machine's processors.
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 3; ++cpu)
    if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
  for (size_t count = 1; count <= allowed.size(); ++count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &set);
    // The mask is narrowed before the encoder is created, as the default count is expected to
    // follow the mask in force at that time. With two processors allowed, DvEncoderThreads has to
    // return 2.
    ASSERT_EQ(sched_setaffinity(0, sizeof(set), &set), 0);
    kit::DvEncoder* e = kit::DvEncoderCreate(kit::kDvcpro50, 720, 576, 25, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(kit::DvEncoderThreads(e), static_cast<int32_t>(count));
    kit::DvEncoderFree(e);
  }
  // The saved mask comes back before the explicit counts are tried, so later tests do not run
  // pinned.
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
  kit::DvEncoder* one = kit::DvEncoderCreate(kit::kDv25, 720, 576, 25, 1, 1);
  kit::DvEncoder* four = kit::DvEncoderCreate(kit::kDv25, 720, 576, 25, 1, 4);
  ASSERT_TRUE(one && four);
  // A count passed to Create is reported back as given and is not replaced by the number of
  // processors.
  EXPECT_EQ(kit::DvEncoderThreads(one), 1);
  EXPECT_EQ(kit::DvEncoderThreads(four), 4);
  kit::DvEncoderFree(one);
  kit::DvEncoderFree(four);
}
