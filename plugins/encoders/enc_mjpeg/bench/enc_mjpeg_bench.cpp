// The JPEG field coder on 1920 x 540 fields at a 75000-byte budget (the
// sample coding and the real one) against libavcodec's mjpeg encoder (what
// "ffmpeg -c:v mjpeg" does per picture, its default optimal Huffman tables,
// one thread as the coder) fed the same fields at the quantiser scale whose
// size is nearest the coder's. The coder should take at most 1.1 times
// libavcodec's time; run both pinned to the same processors.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "plugins/encoders/enc_mjpeg/VrkJpegEncoder.h"

namespace {

constexpr int kWidth = 1920, kHeight = 540;
constexpr std::int32_t kBudget = 75000;

std::vector<std::uint8_t> Field(int seed) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(kWidth) * kHeight * 2);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* d = &p[(static_cast<std::size_t>(y) * kWidth + x) * 2];
      d[0] = static_cast<std::uint8_t>(16 + (x * 3 + y * 5 + seed) % 200 + ((x / 31 + y / 17) % 2) * 10);
      d[1] = static_cast<std::uint8_t>(x % 2 ? 100 + y % 60 : 150 - x % 50);
    }
  return p;
}

// The bytes of a field once the coder's rate control has settled (QuickTime
// streams: Huffman tables kept).
std::int32_t SettledBytes() {
  VrkJpeg::VrkJpegEncoder coder;
  const auto f = Field(0);
  VrkJpeg::Picture in{VrkJpeg::kFormatYuv422, static_cast<std::int32_t>(f.size()), kWidth, kHeight, 2, 0};
  std::vector<std::uint8_t> out(1 << 20);
  std::int32_t bytes = 0;
  for (int i = 0; i < 10; ++i) {
    VrkJpeg::Picture o{VrkJpeg::kFormatJpegHuffman, static_cast<std::int32_t>(out.size()), 0, 0, 0, 0};
    coder.EncodePicture(f.data(), &in, &o, out.data(), kBudget);
    bytes = o.size;
  }
  return bytes;
}

}  // namespace

static void BM_FieldCoder(benchmark::State& state) {
  VrkJpeg::VrkJpegEncoder coder;
  const auto f = Field(0);
  VrkJpeg::Picture in{VrkJpeg::kFormatYuv422, static_cast<std::int32_t>(f.size()), kWidth, kHeight, 2, 0};
  std::vector<std::uint8_t> out(1 << 20);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    VrkJpeg::Picture o{static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(out.size()), 0, 0, 0, 0};
    benchmark::DoNotOptimize(coder.EncodePicture(f.data(), &in, &o, out.data(), kBudget));
    bytes += o.size;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  state.counters["quality"] = coder.Quality();
}
// Argument: the stream format, 1 without Huffman tables (standard ones), 131
// with tables made for each field (QuickTime, OP-Atom).
BENCHMARK(BM_FieldCoder)->Arg(VrkJpeg::kFormatJpeg)->Arg(VrkJpeg::kFormatJpegHuffman)->Unit(benchmark::kMillisecond);

static void BM_LibavcodecMjpeg(benchmark::State& state) {
  const std::int32_t target = SettledBytes();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = kWidth;
  c->height = kHeight;
  c->pix_fmt = AV_PIX_FMT_YUVJ422P;
  c->time_base = AVRational{1, 50};
  c->thread_count = 1;
  c->flags |= AV_CODEC_FLAG_QSCALE;
  avcodec_open2(c, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  frame->format = c->pix_fmt;
  frame->width = kWidth;
  frame->height = kHeight;
  av_frame_get_buffer(frame, 32);
  const auto f = Field(0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; x += 2) {
      const std::uint8_t* s = &f[(static_cast<std::size_t>(y) * kWidth + x) * 2];
      frame->data[0][y * frame->linesize[0] + x] = s[0];
      frame->data[1][y * frame->linesize[1] + x / 2] = s[1];
      frame->data[0][y * frame->linesize[0] + x + 1] = s[2];
      frame->data[2][y * frame->linesize[2] + x / 2] = s[3];
    }
  AVPacket* p = av_packet_alloc();
  // The quantiser scale whose field is nearest the coder's size.
  int qscale = 1, bytes = 0;
  for (int q = 1, best = -1; q <= 31; ++q) {
    frame->quality = FF_QP2LAMBDA * q;
    avcodec_send_frame(c, frame);
    if (avcodec_receive_packet(c, p) != 0) continue;
    const int gap = std::abs(p->size - target);
    if (best < 0 || gap < best) best = gap, qscale = q, bytes = p->size;
    av_packet_unref(p);
  }
  frame->quality = FF_QP2LAMBDA * qscale;
  for (auto _ : state) {
    avcodec_send_frame(c, frame);
    avcodec_receive_packet(c, p);
    av_packet_unref(p);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["qscale"] = qscale;
  state.counters["bytes"] = bytes;
  state.counters["target"] = target;
  av_packet_free(&p);
  av_frame_free(&frame);
  avcodec_free_context(&c);
}
BENCHMARK(BM_LibavcodecMjpeg)->Unit(benchmark::kMillisecond);
