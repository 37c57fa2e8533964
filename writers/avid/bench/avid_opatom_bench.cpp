// 500 DNxHD 1080i fields (303104 bytes, paired into frames) with four PCM
// channels through the in-process Avid OP-Atom writer, against plain write()
// of the same bytes into one file per track. Target: writer time at most 1.3
// times the plain writes. The counter shows the allocations per frame after
// the first (target 0).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "writers/avid/AvidOPAtomWriterLibMXF.h"

namespace {
// Relaxed order is enough because only the total is read, never other data published along with
// it.
std::atomic<long> g_allocations{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Replaces the global operator new for the whole program, so the writer's allocations are counted
// along with the bench's own. malloc(0) may return null, which would look like a failure, so a
// zero size asks for one byte.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Must pair with the malloc above; the default delete need not use free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kFields = 500;
constexpr uint32_t kFieldBytes = 303104;
constexpr uint32_t kSamples = 960;  // a field's share of a 25 Hz frame's audio

std::vector<uint8_t> DnxhdField() {
  std::vector<uint8_t> f(kFieldBytes, 0x5A);
  // Compression id 1242 at byte 40.
  f[40] = 0x00, f[41] = 0x00, f[42] = 0x04, f[43] = 0xDA;
  return f;
}

// Sixteen fixed bytes, then sixteen that put the hex digit of n before a 0: n = 9 ends in "90 90".
// The text has 47 + 16 * 3 = 95 characters, the length ParseUmid demands. Values of n that are 16
// apart give the same text.
std::string Umid(int n) {
  std::string s = "06 0a 2b 34 01 01 01 05 01 01 0d 20 13 00 00 00";
  for (int i = 0; i < 16; ++i) s += " " + std::string(1, "0123456789abcdef"[n % 16]) + "0";
  return s;
}

// Audio tracks take numbers 2 to 5, beside 1 for video, 8 for tape and 9 for material, so no two
// UMIDs are equal.
std::string Config() {
  std::string c = "<VrkBlockWriterCfg><VideoUMIDs><OPAtomVideoUMID1>" + Umid(1) + "</OPAtomVideoUMID1></VideoUMIDs><AudioUMIDs>";
  for (int a = 1; a <= 4; ++a)
    c += "<OPAtomAudioUMID" + std::to_string(a) + ">" + Umid(1 + a) + "</OPAtomAudioUMID" + std::to_string(a) + ">";
  return c + "</AudioUMIDs><OPAtomTapeUMID>" + Umid(8) + "</OPAtomTapeUMID><OPAtomMaterialUMID>" + Umid(9) +
         "</OPAtomMaterialUMID><OPAtomTapeName>T</OPAtomTapeName><OPAtomProjectName>P</OPAtomProjectName>"
         "</VrkBlockWriterCfg>";
}

void BM_AvidOpAtomWriter(benchmark::State& state) {
  const std::vector<uint8_t> field = DnxhdField();
  std::vector<float> audio(kSamples, 0.25f);
  float* channels[4] = {audio.data(), audio.data(), audio.data(), audio.data()};
  qvn::testsupport::TempDir dir("qvn-avid-bench-");
  long allocations = 0;
  for (auto _ : state) {
    // A new writer for each iteration, so setup and close are timed too; BM_PlainWrites likewise
    // opens and closes its files inside the loop.
    CAvidOPAtomWriterLibMXF w(qvn::media::OvxVideoCodec::kDnxhd, 1, 24);
    // The NLE export's configuration names every UMID (none is made here).
    w.ConfigWriter(Config().c_str(), nullptr);
    w.Open(dir.FileString("bench.mxf"));
    WriterInit init;
    init.videoSystem = 3;
    init.width = 1920;
    init.height = 1080;
    init.progressive = false;
    init.bitRate = 120000000;
    init.audioChannels = 4;
    if (w.Initialize(init) != 0) state.SkipWithError("Initialize failed");
    w.WriteVideoFrame(field.data(), kFieldBytes, channels, kSamples, 4);  // the first may allocate
    // Read after the first write and again before CloseWriter, so neither setup nor closing enters
    // the count.
    const long before = g_allocations.load();
    for (int i = 1; i < kFields; ++i) w.WriteVideoFrame(field.data(), kFieldBytes, channels, kSamples, 4);
    allocations += g_allocations.load() - before;
    w.CloseWriter();
  }
  // Two fields make a frame: 2 iterations count 2 * 499 / 2 = 499 frames.
  state.counters["allocs/frame"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * (kFields - 1) / 2);
  // Picture bytes only, 500 * 303104 = 151552000 an iteration; BM_PlainWrites uses the same
  // figure, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFields * kFieldBytes);
}
// Wall-clock time, since waiting on file writes would not show as CPU time.
BENCHMARK(BM_AvidOpAtomWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWrites(benchmark::State& state) {
  const std::vector<uint8_t> field = DnxhdField();
  // 960 samples of 3 bytes make 2880 bytes per channel and field, matching the 24-bit audio asked
  // of the writer.
  std::vector<uint8_t> pcm(kSamples * 3, 0x11);
  qvn::testsupport::TempDir dir("qvn-avid-bench-");
  for (auto _ : state) {
    int fds[5];
    for (int t = 0; t < 5; ++t)
      fds[t] = ::open(dir.FileString("plain" + std::to_string(t)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int i = 0; i < kFields; ++i) {
      benchmark::DoNotOptimize(::write(fds[0], field.data(), kFieldBytes));
      for (int t = 1; t < 5; ++t) benchmark::DoNotOptimize(::write(fds[t], pcm.data(), pcm.size()));
    }
    for (int fd : fds) ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFields * kFieldBytes);
}
BENCHMARK(BM_PlainWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
