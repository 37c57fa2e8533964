// An XDCAM HD clip with eight PCM channels in server layout through the frame
// target and 1 or 4 raw writers, against cp of the source elementary stream.
// The counter "ratio_to_cp" is the road's time per clip over cp's.

#include "vrktranscoder/vrkformatwriterex/raw/tests/XdcamClip.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kFrames = 25;

struct Fixture {
  qvn::testsupport::TempDir dir;
  xdcamclip::Clip clip;
  std::vector<std::shared_ptr<zok::ISampleContainer>> frames;
  double cpSeconds = 0;

  Fixture() : clip(xdcamclip::MakeClip(dir, kFrames)) {
    for (std::size_t i = 0; i < clip.pictures.size(); ++i) frames.push_back(xdcamclip::ServerFrame(clip, i));
    // This first copy is not timed: it creates copy.m2v and reads the source once, so the timed
    // runs all overwrite an existing file under like conditions.
    qvn::testsupport::RunCommand({"cp", dir.File("src.m2v").string(), dir.File("copy.m2v").string()});
    const auto start = std::chrono::steady_clock::now();
    const int runs = 20;
    for (int i = 0; i < runs; ++i)
      qvn::testsupport::RunCommand({"cp", dir.File("src.m2v").string(), dir.File("copy.m2v").string()});
    // Mean time of one copy, process start included: 20 runs in 0.4 s give 0.02 s.
    cpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
  }
};

// Built on first use and kept until the program ends, so both benchmarks share one clip, one
// directory and one cp time.
Fixture& Shared() {
  static Fixture f;
  return f;
}

// The frames of one pass: fresh containers, as a reader hands them out.
std::vector<std::shared_ptr<zok::ISampleContainer>> Fresh(const Fixture& f) {
  // The target converts frames in place, so containers from an earlier pass would already hold
  // their converted samples and make the next pass look cheaper.
  std::vector<std::shared_ptr<zok::ISampleContainer>> out;
  for (std::size_t i = 0; i < f.clip.pictures.size(); ++i) out.push_back(xdcamclip::ServerFrame(f.clip, i));
  return out;
}

// Time is taken twice: the library's timer gives the reported time, while the seconds summed here
// cover the same stretch and serve the ratio. Building frames, opening writers and configuring the
// target stay outside both.
void BM_FrameTargetToRawWriters(benchmark::State& state) {
  auto& f = Shared();
  CWriterConstructorTable table;
  AddRawWriterConstructors(table);
  const int writers = static_cast<int>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto frames = Fresh(f);
    auto target = CreateFrameTarget(qvn::media::OvxVideoCodec::kXdcamHd);
    for (int w = 0; w < writers; ++w) {
      VrkMXFInfoEx info;
      info.SetTarget(f.dir.File("out" + std::to_string(w) + ".mxf").string(), 0);
      FrameFormatWriterConfig config;
      config.wrapper = qvn::media::WrapperType::kXml;
      auto writer = FrameFormatWriter::CreateFrameFormatWriter(qvn::media::OvxVideoCodec::kXdcamHd, &info, config, nullptr, table);
      writer->OpenAndConfigure("");
      target->AddAsyncWriter(std::move(writer));
    }
    target->Configure(kFrames * 2, CTimeCode(), 0, kFrames * 2);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (auto& frame : frames) benchmark::DoNotOptimize(target->WriteFrame(frame));
    // Closing is part of the measured time, as it is part of what a writer must do to finish its
    // file.
    target->CloseWriters();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // With 10 iterations in 0.5 s and a cp time of 0.025 s this is 0.05 / 0.025 = 2. A cp time of
  // zero gives 0 instead of a division by zero.
  state.counters["ratio_to_cp"] = f.cpSeconds > 0 ? seconds / static_cast<double>(state.iterations()) / f.cpSeconds : 0;
  // Each writer gets the whole clip, so four writers count the stream four times; the PCM audio is
  // not counted.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.clip.elementaryStream.size()) *
                          writers);
}
BENCHMARK(BM_FrameTargetToRawWriters)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_CopyElementaryStream(benchmark::State& state) {
  auto& f = Shared();
  for (auto _ : state)
    qvn::testsupport::RunCommand({"cp", f.dir.File("src.m2v").string(), f.dir.File("copy.m2v").string()});
  // One stream per iteration, the same measure as one writer above.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.clip.elementaryStream.size()));
}
BENCHMARK(BM_CopyElementaryStream)->Unit(benchmark::kMillisecond);

}  // namespace
