// H264_MAIN 1080i25 at 8 Mbit/s, GOP 12, into an MP4 through the encoder
// (conversion, kit encoder, multiplexer) against libavcodec's libx264 fed
// the same 4:2:2 packed frames converted to planar 4:2:0 by libswscale with
// the same preset, rate and GOP (what "ffmpeg -c:v libx264" does per frame).
// Target: encoder / libx264 <= 1.1.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <string>
#include <vector>

#include "plugins/encoders/enc_h264/H264Encoder.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 25;
constexpr std::uint32_t kYUY2 = 0x32595559u;

// Built before the timed loops, so making the pictures costs neither side time. Both benchmarks
// ask for the same indices and so code identical input.
std::vector<std::uint8_t> Picture(int index) {
  std::vector<std::uint8_t> p(std::size_t{kW} * kH * 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* q = &p[(std::size_t(y) * kW + x) * 2];
      // Bars 64 pixels wide step by 29 and move left 4 pixels a frame; the modulo keeps luma
      // within 16 to 235. At index 0, x 64 and y 80, 29 + 10 gives 16 + 39 = 55.
      q[0] = static_cast<std::uint8_t>(16 + ((x + 4 * index) / 64 * 29 + y / 8) % 220);
      // YUY2 alternates U and V in the second byte of each pixel: even pixels carry U (160), odd
      // ones V (100).
      q[1] = static_cast<std::uint8_t>(x % 2 ? 100 : 160);
    }
  return p;
}

}  // namespace

static void BM_EncoderToMp4(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < kFrames; ++i) pictures.push_back(Picture(i));
  const std::string target = (std::filesystem::temp_directory_path() / "qvn-h264-bench.mp4").string();
  for (auto _ : state) {
    // A new encoder each pass puts configuration, start and Close inside the timed loop, as the
    // libx264 loop does by opening, draining and freeing its context.
    VrkEncoder::CH264Encoder e;
    e.Config(target.c_str(),
             "<VrkEncoderCfg><VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval>"
             "<FType>MP4</FType></VrkEncoderCfg>");
    e.Init(3, 0, kFrames * 2, 3, 0);
    for (auto& p : pictures)
      if (e.AddFrame(p.data(), kW, kH, 2, kYUY2, nullptr, 0, 0) != 0) state.SkipWithError("encode failed");
    e.Close(0);
  }
  std::filesystem::remove(target);
  state.SetItemsProcessed(state.iterations() * kFrames);
}
// Wall time is compared because work on encoding threads does not show in the CPU time of the
// calling thread.
BENCHMARK(BM_EncoderToMp4)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Libx264Direct(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    state.SkipWithError("no libx264");
    return;
  }
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < kFrames; ++i) pictures.push_back(Picture(i));
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUYV422, kW, kH, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                   nullptr, nullptr);
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = kW;
  f->height = kH;
  av_frame_get_buffer(f, 0);
  AVPacket* pkt = av_packet_alloc();
  for (auto _ : state) {
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kW;
    c->height = kH;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->gop_size = 12;
    c->max_b_frames = 2;
    c->bit_rate = 8000000;
    c->rc_max_rate = 8000000;
    c->rc_buffer_size = 8000000;
    c->thread_count = 0;  // libx264 chooses, as the encoder lets it
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    av_opt_set(c->priv_data, "x264-params", "scenecut=0:open-gop=0", 0);
    avcodec_open2(c, codec, nullptr);
    for (int i = 0; i < kFrames; ++i) {
      const std::uint8_t* src[] = {pictures[std::size_t(i)].data()};
      const int pitch[] = {kW * 2};
      // The codec may still hold a reference to this buffer for lookahead or B-frames. In that
      // case f gets a buffer of its own here, so the conversion below cannot overwrite a queued
      // picture.
      av_frame_make_writable(f);
      sws_scale(sws, src, pitch, 0, kH, f->data, f->linesize);
      f->pts = i;
      avcodec_send_frame(c, f);
      while (avcodec_receive_packet(c, pkt) == 0) av_packet_unref(pkt);
    }
    // The null frame starts the drain of delayed pictures. A drained context takes no further
    // frames, hence a new one per pass.
    avcodec_send_frame(c, nullptr);
    while (avcodec_receive_packet(c, pkt) == 0) av_packet_unref(pkt);
    avcodec_free_context(&c);
  }
  av_packet_free(&pkt);
  av_frame_free(&f);
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Libx264Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
