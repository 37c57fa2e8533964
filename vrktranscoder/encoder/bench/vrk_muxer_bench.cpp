// The muxer glue in steady operation: a picture and an AAC unit a frame
// through the pipes to two writers. The counter shows the allocations per
// frame after the first frames (target 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/codec/kit/KitEncoders.h"
#include "vrktranscoder/encoder/muxer/VrkMuxer.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

namespace {
// Atomic because allocations on the muxer's threads count as well as those of the benchmark
// thread.
std::atomic<long> g_allocations{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The default array form of new forwards here, so arrays are counted too.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure; new must return a valid pointer
  // even for zero bytes.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kit = qvn::platform::codec::kit;

namespace {

// Discards its input, so the timing covers the glue and the thread hand-over but no file output.
class NullWriter : public CVrkFormatWriter {
 public:
  NullWriter() : CVrkFormatWriter(0) {}
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override { return frame ? 0 : 1; }
  void CloseWriter() override {}
  int Open(const std::string&) override { return 0; }
  int Initialize(const WriterInit&) override { return 0; }
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return 0; }
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}
};

// The bytes go in before the control call that marks the end of the unit and carries its size as
// one 32-bit number.
void Put(kit::ByteStream* w, const std::vector<uint8_t>& unit, uint32_t code) {
  w->push(w, unit.data(), static_cast<uint32_t>(unit.size()));
  uint32_t size[1] = {static_cast<uint32_t>(unit.size())};
  w->control(w, 0, code, size, sizeof size);
}

void BM_GlueFrame(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  VrkEncoder::CMainConceptVrkMuxer muxer(mode);
  muxer.FormatWriter().AddWriter(std::make_unique<NullWriter>());
  muxer.FormatWriter().AddWriter(std::make_unique<NullWriter>());
  // The 4194304 bytes have room for 69 pictures of 60000 bytes, so the producer can run ahead of
  // the reader.
  kit::FifoStream* video = kit::OpenFifoBufstream(4 << 20, 1 << 16);
  kit::FifoStream* audio = kit::OpenFifoBufstream(1 << 20, 1 << 16);
  muxer.WireVideo(&video->read, zok::VCodecFamily_H264);
  muxer.WireAudio(&audio->read,
                  muxer.AddAudio(zok::ACodecFamily_AAC, 2, VrkEncoder::kAudioAac, VrkEncoder::kAudioAac));
  muxer.StartWriting();
  const std::vector<uint8_t> picture(60000, 0x11), unit(400, 0x22);
  uint32_t info[2] = {1, 0};
  // One frame in stream order: the picture's info, its bytes with the end mark, then the audio
  // unit.
  auto frame = [&] {
    video->write.control(&video->write, 0, kit::unit_aux::kPicture, info, sizeof info);
    Put(&video->write, picture, kit::unit_aux::kPictureEnd);
    Put(&audio->write, unit, kit::unit_aux::kAudioUnitEnd);
  };
  for (int i = 0; i < 16; ++i) frame();  // the pools fill
  const long before = g_allocations.load();
  for (auto _ : state) frame();
  // Read before the shutdown below, so that allocations made while stopping and closing stay out
  // of the figure.
  state.counters["allocs/frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  // The threads stop before the writers close, and the pipes go last because the muxer was wired
  // to their read ends.
  muxer.StopThreads();
  muxer.FormatWriter().CloseWriters(false);
  kit::FreeFifoBufstream(video);
  kit::FreeFifoBufstream(audio);
}
// Runs once for each mode, 0 and 1. Real time is used because CPU time would leave out the work of
// the other threads.
BENCHMARK(BM_GlueFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
