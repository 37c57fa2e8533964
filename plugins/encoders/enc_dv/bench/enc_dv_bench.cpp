// The DV encoder's frame path (conversion, kit encoder, no writer) against
// libavcodec's dvvideo fed the same planar frames directly (what
// "ffmpeg -c:v dvvideo" does per frame), for DV 25, DVCPRO 50 and DVCPRO HD.
// libavcodec runs as the command line runs it: "-threads auto", frame threads,
// one per processor the process may use. The worker variant encodes on 4 kit
// encoders in parallel. BM_DvRatio times both in turn on the same frames and
// reports "ratio" (ours over libavcodec).
//
// Every benchmark pins itself to two processors before it opens an encoder
// (their threads inherit the set): those of QVN_BENCH_CPUS ("6,7"), else the
// first two the process may use, so "taskset -c 6,7 enc_dv_bench" and
// "QVN_BENCH_CPUS=6,7 enc_dv_bench" measure the same.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codec/kit/DvEncoder.h"
#include "platform/win32/Thread.h"

namespace kit = qvn::platform::codec::kit;

namespace {

struct Geometry {
  int kind;
  unsigned w, h;
  int num, den;
  AVPixelFormat fmt;
};

const Geometry kGeometries[] = {
    {kit::kDv25, 720, 576, 25, 1, AV_PIX_FMT_YUV420P},
    {kit::kDvcpro50, 720, 576, 25, 1, AV_PIX_FMT_YUV422P},
    {kit::kDvcproHd, 1440, 1080, 25, 1, AV_PIX_FMT_YUV422P},
};

// The calling thread onto two processors; false when there are not two.
bool PinTwo() {
  cpu_set_t allowed, set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  int n = 0;
  if (const char* list = std::getenv("QVN_BENCH_CPUS")) {
    std::stringstream in(list);
    std::string item;
    while (n < 2 && std::getline(in, item, ',')) {
      const int cpu = std::atoi(item.c_str());
      if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
      CPU_SET(cpu, &set);
      ++n;
    }
  } else {
    for (int cpu = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &set);
        ++n;
      }
  }
  return n == 2 && sched_setaffinity(0, sizeof(set), &set) == 0;
}

std::vector<std::uint8_t> Picture(unsigned w, unsigned h) {
  std::vector<std::uint8_t> p(std::size_t{w} * h * 2);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i % 2 ? 128 : (i * 13 / 7) % 220 + 16);
  return p;
}

}  // namespace

static void BM_KitDv(benchmark::State& state) {
  if (!PinTwo()) return state.SkipWithError("no two processors to pin to");
  const Geometry& g = kGeometries[state.range(0)];
  const int threads = static_cast<int>(state.range(1));
  const auto pic = Picture(g.w, g.h);
  std::vector<kit::DvEncoder*> encoders;
  std::vector<std::vector<std::uint8_t>> outs(static_cast<std::size_t>(threads), std::vector<std::uint8_t>(kit::kDvMaxFrameBytes));
  // As the DV encoder makes them: one on its slice threads, or one thread each
  // for encoding threads of their own.
  for (int i = 0; i < threads; ++i) encoders.push_back(kit::DvEncoderCreate(g.kind, g.w, g.h, g.num, g.den, threads == 1 ? 0 : 1));
  const std::uint32_t yuy2 = 0x32595559u;
  for (auto _ : state) {
    if (threads == 1) {
      benchmark::DoNotOptimize(kit::DvEncoderEncode(encoders[0], pic.data(), g.w * 2, outs[0].data(),
                                                    kit::kDvMaxFrameBytes, g.w, g.h, 0, yuy2));
    } else {
      std::vector<qvn::platform::Thread> pool;
      for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
          kit::DvEncoderEncode(encoders[static_cast<std::size_t>(i)], pic.data(), g.w * 2, outs[static_cast<std::size_t>(i)].data(),
                               kit::kDvMaxFrameBytes, g.w, g.h, 0, yuy2);
        });
    }
  }
  state.SetItemsProcessed(state.iterations() * threads);
  for (auto* e : encoders) kit::DvEncoderFree(e);
}
BENCHMARK(BM_KitDv)->ArgsProduct({{0, 1, 2}, {1, 4}})->UseRealTime()->Unit(benchmark::kMillisecond);

namespace {

// libavcodec's DV encoder set up as "ffmpeg -c:v dvvideo" sets it up, with
// the same pictures as the kit gets: its 'YUY2' luma, neutral chroma.
struct Reference {
  AVCodecContext* c = nullptr;
  AVFrame* f = nullptr;
  AVPacket* p = nullptr;
  explicit Reference(const Geometry& g) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    c = avcodec_alloc_context3(codec);
    c->width = static_cast<int>(g.w);
    c->height = static_cast<int>(g.h);
    c->pix_fmt = g.fmt;
    c->time_base = AVRational{g.den, g.num};
    // The command line's "-threads auto" with the default thread types:
    // frame threads, one per processor.
    c->thread_count = 0;
    avcodec_open2(c, codec, nullptr);
    f = av_frame_alloc();
    f->format = g.fmt;
    f->width = c->width;
    f->height = c->height;
    av_frame_get_buffer(f, 32);
    const auto pic = Picture(g.w, g.h);
    for (unsigned y = 0; y < g.h; ++y)
      for (unsigned x = 0; x < g.w; ++x)
        f->data[0][y * static_cast<unsigned>(f->linesize[0]) + x] = pic[(std::size_t{y} * g.w + x) * 2];
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < (g.fmt == AV_PIX_FMT_YUV420P ? c->height / 2 : c->height); ++y)
        std::fill(f->data[plane] + y * f->linesize[plane], f->data[plane] + y * f->linesize[plane] + f->linesize[plane], 128);
    p = av_packet_alloc();
  }
  ~Reference() {
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
  }
  // Hands one frame over and takes the packets ready, as the command line
  // does: with frame threads a packet comes some frames later. False on an
  // encoder failure.
  bool Encode() {
    if (avcodec_send_frame(c, f) < 0) return false;
    for (;;) {
      const int r = avcodec_receive_packet(c, p);
      if (r == AVERROR(EAGAIN)) return true;
      if (r < 0) return false;
      ++packets;
      av_packet_unref(p);
    }
  }
  long packets = 0;
};

}  // namespace

static void BM_LibavcodecDv(benchmark::State& state) {
  if (!PinTwo()) return state.SkipWithError("no two processors to pin to");
  Reference ref(kGeometries[state.range(0)]);
  for (auto _ : state) benchmark::DoNotOptimize(ref.Encode());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibavcodecDv)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Ours (the kit encoder as the DV encoder makes it by default; second
// argument 1: held to one thread, as it was) and the reference in turn, 10
// frames each per iteration, so that load on a shared machine falls on both
// alike.
static void BM_DvRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  if (!PinTwo()) return state.SkipWithError("no two processors to pin to");
  const Geometry& g = kGeometries[state.range(0)];
  const auto pic = Picture(g.w, g.h);
  std::vector<std::uint8_t> out(kit::kDvMaxFrameBytes);
  Reference ref(g);
  // What the command line runs on two processors.
  if (ref.c->active_thread_type != FF_THREAD_FRAME || ref.c->thread_count != 2)
    return state.SkipWithError("libavcodec is not on two frame threads");
  kit::DvEncoder* ours = kit::DvEncoderCreate(g.kind, g.w, g.h, g.num, g.den, static_cast<std::int32_t>(state.range(1)));
  if (!ours) return state.SkipWithError("kit encoder not made");
  state.counters["ours_threads"] = kit::DvEncoderThreads(ours);
  state.counters["ref_threads"] = ref.c->thread_count;
  const std::uint32_t yuy2 = 0x32595559u;
  double oursSeconds = 0, refSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i)
      if (kit::DvEncoderEncode(ours, pic.data(), g.w * 2, out.data(), kit::kDvMaxFrameBytes, g.w, g.h, 0, yuy2) == 0)
        state.SkipWithError("kit encode failed");
    const auto t1 = Clock::now();
    for (int i = 0; i < 10; ++i)
      if (!ref.Encode()) state.SkipWithError("libavcodec encode failed");
    const auto t2 = Clock::now();
    oursSeconds += std::chrono::duration<double>(t1 - t0).count();
    refSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  kit::DvEncoderFree(ours);
  if (ref.packets + 16 < static_cast<long>(state.iterations()) * 10) state.SkipWithError("libavcodec wrote no packets");
  state.counters["ours_ms"] = oursSeconds * 100 / static_cast<double>(state.iterations());
  state.counters["ref_ms"] = refSeconds * 100 / static_cast<double>(state.iterations());
  state.counters["ratio"] = refSeconds > 0 ? oursSeconds / refSeconds : 0;
}
BENCHMARK(BM_DvRatio)->ArgsProduct({{0, 1, 2}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);
