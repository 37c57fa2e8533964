// HDV 1440 x 1080 at 25 Mbit/s with GOPs of 12: the encoder's MPEG-2 path
// (the kit encoder with the HDV preset's settings, fed 'I420' pictures as
// the frame conversion gives them) against libavcodec's mpeg2video fed the
// same frames at that rate and GOP (what "ffmpeg -c:v mpeg2video" does per
// frame). The encoder should take at most 1.1 times libavcodec's time.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <vector>

#include "platform/codec/FourCC.h"
#include "plugins/encoders/enc_hdv/HDVEncoder.h"

namespace kit = qvn::platform::codec::kit;

namespace {

constexpr int kW = 1440, kH = 1080, kFrames = 24;

// Planar 4:2:0 frames of a moving ramp, back to back.
std::vector<std::vector<std::uint8_t>> Frames() {
  std::vector<std::vector<std::uint8_t>> out;
  for (int k = 0; k < kFrames; ++k) {
    std::vector<std::uint8_t> f(static_cast<std::size_t>(kW) * kH * 3 / 2, 128);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) f[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint8_t>(16 + (x + 5 * k + y / 2) % 200);
    out.push_back(std::move(f));
  }
  return out;
}

// A pipe's end that only counts what it gets.
struct Sink {
  kit::ByteStream stream{};
  std::vector<std::uint8_t> space = std::vector<std::uint8_t>(4 << 20);
  std::uint64_t bytes = 0;
  Sink() {
    stream.impl = this;
    stream.push = [](kit::ByteStream* s, const std::uint8_t*, std::uint32_t n) {
      static_cast<Sink*>(s->impl)->bytes += n;
      return n;
    };
    stream.control = [](kit::ByteStream*, std::uint32_t, std::uint32_t, void*, std::uint32_t) { return 0u; };
  }
};

}  // namespace

static void BM_HdvEncoder(benchmark::State& state) {
  const auto frames = Frames();
  const auto s = VrkEncoder::HDVVideoSettings(VrkEncoder::kPresetHdv25, kW, kH, 3, false, 25000000, -1);
  kit::VideoEncoder* e = kit::VideoEncoderCreate(nullptr, &s);
  Sink sink;
  kit::VideoEncoderStart(e, &sink.stream);
  const std::uint32_t i420 = qvn::platform::codec::MakeFourCC("I420");
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kit::VideoEncoderPut(e, frames[k++ % frames.size()].data(), kW, i420));
  kit::VideoEncoderDone(e, 0);
  kit::VideoEncoderFree(e);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HdvEncoder)->Unit(benchmark::kMillisecond);

static void BM_LibavcodecMpeg2(benchmark::State& state) {
  const auto frames = Frames();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = kW;
  c->height = kH;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, 25};
  c->framerate = AVRational{25, 1};
  c->bit_rate = 25000000;
  c->rc_max_rate = 25000000;
  c->rc_buffer_size = 9781248;
  c->gop_size = 12;
  c->max_b_frames = 2;
  c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  avcodec_open2(c, codec, nullptr);
  AVFrame* f = av_frame_alloc();
  f->format = c->pix_fmt;
  f->width = kW;
  f->height = kH;
  av_frame_get_buffer(f, 32);
  AVPacket* p = av_packet_alloc();
  std::size_t k = 0;
  std::int64_t pts = 0;
  for (auto _ : state) {
    const auto& src = frames[k++ % frames.size()];
    av_frame_make_writable(f);
    for (int y = 0; y < kH; ++y) std::memcpy(f->data[0] + y * f->linesize[0], src.data() + static_cast<std::size_t>(y) * kW, kW);
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < kH / 2; ++y)
        std::memcpy(f->data[plane] + y * f->linesize[plane],
                    src.data() + static_cast<std::size_t>(kW) * kH + static_cast<std::size_t>(plane - 1) * kW * kH / 4 +
                        static_cast<std::size_t>(y) * kW / 2,
                    kW / 2);
    f->pts = pts++;
    avcodec_send_frame(c, f);
    while (avcodec_receive_packet(c, p) == 0) av_packet_unref(p);
  }
  state.SetItemsProcessed(state.iterations());
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
}
BENCHMARK(BM_LibavcodecMpeg2)->Unit(benchmark::kMillisecond);
