// Interlaced DNxHD 1080i (ffmpeg, 25 frames) through the DNxHD codec writer
// into a block file, against cp of the same elementary stream. The counter
// "ratio_to_cp" is the writer's time per clip over cp's.

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkCodecWriters.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

// Builds the test clip and the cp baseline once, outside the timed loop. Any setup failure throws,
// since no ratio could be computed without them.
struct Fixture {
  qvn::testsupport::ScopedRoot root{"qvn-blockbench-"};
  qvn::testsupport::TempDir dir;
  std::string bytes;
  std::size_t frameBytes = 0;
  double cpSeconds = 0;

  Fixture() {
    const qvn::platform::Registry registry;
    auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    // Must be stored before a writer is constructed. VrkWriterSettings divides the serial number
    // by 10, so 120020 gives node 12002.
    if (!key || !key->SetDword("Global Serial Number", 120020)) throw std::runtime_error("registry");
    const std::string src = dir.File("src.dnxhd").string();
    const auto r = qvn::testsupport::RunShell(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 25 -c:v dnxhd -b:v 120M "
        "-pix_fmt yuv422p -flags +ildct+ilme -f rawvideo " + src);
    if (!r.Ok()) throw std::runtime_error("ffmpeg failed: " + r.err);
    bytes = qvn::testsupport::ReadFile(src);
    CDNxHDFieldPadding probe;
    if (!probe.ReadFrameHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
      throw std::runtime_error("no VC-3 header");
    // The header reports the size of one field and an interlaced frame has two, so the step
    // through the stream is twice that. It is valid only after ReadFrameHeader succeeds.
    frameBytes = 2 * static_cast<std::size_t>(probe.FrameInfo().fieldSize);
    const int runs = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) qvn::testsupport::RunCommand({"cp", src, dir.File("copy.dnxhd").string()});
    // Averages 20 copies, each including the cost of starting cp.
    cpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
  }
};

// The fixture is built on the first call and reused afterwards.
Fixture& Shared() {
  static Fixture f;
  return f;
}

// Each pass times the writer's whole life, from construction and Initialize through the frames to
// CloseWriter.
void BM_DnxhdToBlockFile(benchmark::State& state) {
  auto& f = Shared();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    BaseDNxHDVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    w.Open(f.dir.File("out.mxf").string());
    WriterInit init;
    init.startTimecode = CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_PAL);
    init.videoSystem = 3;
    init.bitRate = 120000000;
    init.width = 1920;
    init.height = 1080;
    init.progressive = false;
    if (w.Initialize(init) != 0) state.SkipWithError("Initialize failed");
    // The raw stream has no container, so frames are found by size alone. An incomplete frame at
    // the end is not written.
    for (std::size_t at = 0; at + f.frameBytes <= f.bytes.size(); at += f.frameBytes)
      w.WriteVideoFrame(reinterpret_cast<const std::uint8_t*>(f.bytes.data() + at),
                        static_cast<std::uint32_t>(f.frameBytes), nullptr, 0, 0);
    w.CloseWriter();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // For example, 2 seconds over 100 iterations is 0.02 per clip; against a cp time of 0.005 the
  // ratio is 4.
  state.counters["ratio_to_cp"] = seconds / static_cast<double>(state.iterations()) / f.cpSeconds;
  // Throughput counts the bytes of the source stream, not the size of the block file.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_DnxhdToBlockFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
