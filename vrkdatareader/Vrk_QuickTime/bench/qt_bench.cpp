// A ProRes movie read unit by unit, against ffmpeg's own stream copy of it
// (the "ffmpeg_ratio" counter: our time over ffmpeg's), and the open time
// and table memory of a 100,000-sample movie.

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/Vrk_QuickTime/tests/QTBuilder.h"

namespace ts = qvn::testsupport;
using namespace qtbuild;

namespace {

// Encodes the clip on the first call and returns the same path afterwards: 4 s at 25 frames per
// second, so 100 pictures. The folder object is static as well, so it lasts as long as the path
// handed out.
const std::string& ProResMovie() {
  static ts::TempDir dir;
  static const std::string path = [] {
    const std::string p = dir.File("prores.mov");
    const auto r = ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -t 4 -c:v prores_ks "
                                "-profile:v 3 '" + p + "'");
    if (!r.Ok()) std::abort();
    return p;
  }();
  return path;
}

void BM_ProResUnitByUnit(benchmark::State& state) {
  const std::string& path = ProResMovie();
  // One 8 MiB buffer serves all units and is allocated outside the timed part.
  std::vector<uint8_t> buf(8 << 20);
  double ours = 0;
  for (auto _ : state) {
    // The timed span covers opening as well as reading, as the ffmpeg run below also has to open
    // the file.
    const auto t0 = std::chrono::steady_clock::now();
    CQTDataReader r(1, "bench");
    // Not deleted here: the reader is given the file in Open.
    auto* f = new CLocalFileReader();
    f->OpenFile(path.c_str(), 0);
    if (r.Open(f, 1) != 0) std::abort();
    for (;;) {
      // GetNextData takes the pointer by address, so it is set back to the start of the buffer
      // before each call.
      uint8_t* p = buf.data();
      uint32_t n = 0;
      // Any non-zero code ends the pass, the end of the track included.
      if (r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr) != 0) break;
      benchmark::DoNotOptimize(buf[0]);
    }
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const auto t0 = std::chrono::steady_clock::now();
  // Timed once, with the start of the shell and of the ffmpeg process included.
  ts::RunShell("ffmpeg -v error -i '" + path + "' -c copy -f null -");
  const double ffmpeg = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Mean time of one pass over ffmpeg's single run: 10 passes in 0.5 s against 0.1 s give 0.05 /
  // 0.1 = 0.5.
  state.counters["ffmpeg_ratio"] = (ours / double(state.iterations())) / ffmpeg;
}
BENCHMARK(BM_ProResUnitByUnit)->Unit(benchmark::kMillisecond);

Bytes HundredThousandSampleMovie() {
  constexpr uint32_t kSamples = 100000;
  std::vector<uint32_t> sizes(kSamples, 16), offsets;
  // Ten 16-byte samples per chunk, 10,000 chunks in all. The 8 is the header of the "mdat" atom,
  // which must therefore come first in the file: chunk one starts at 8, chunk two at 168.
  for (uint32_t i = 0; i < kSamples; i += 10) offsets.push_back(8 + i * 16);
  Bytes stbl;
  Append(stbl, VideoStsd("avc1", 1920, 1080));
  Append(stbl, Table("stts", {kSamples, 1}, 2));
  Append(stbl, Table("stsc", {1, 10, 1}, 3));
  Append(stbl, Table("stsz", sizes, 1, -1, {0}));
  Append(stbl, Table("stco", offsets, 1));
  std::vector<uint32_t> sync;
  // Sync sample numbers count from 1: 1, 13, 25 and so on, 8,334 entries.
  for (uint32_t i = 1; i <= kSamples; i += 12) sync.push_back(i);
  Append(stbl, Table("stss", sync, 1));
  Bytes file = Atom("mdat", Bytes(size_t(kSamples) * 16, 0));
  Append(file, Atom("moov", {Mvhd(0, 25, kSamples),
                             Atom("trak", {Tkhd(0, 1, kSamples, 1920, 1080),
                                           Atom("mdia", {Mdhd(0, 25, kSamples), Hdlr("vide"),
                                                         Atom("minf", {Atom("stbl", stbl)})})})}));
  return file;
}

void BM_Open100kSampleMovie(benchmark::State& state) {
  // Built once, before the timed loop starts.
  static const Bytes movie = HundredThousandSampleMovie();
  size_t records = 0;
  for (auto _ : state) {
    CQTDataReader r(1, "bench");
    auto* f = new CMemoryFileReader(movie, "big.mov");
    f->OpenFile(nullptr, 0);
    if (r.Open(f, 1) != 0) std::abort();
    records = 0;
    // This walk over the 10,000 chunks is part of the measured time.
    for (uint32_t c = 0; c < r.ActiveTrack()->GetChunkCount(); ++c) records += r.ActiveTrack()->GetSampleCount(c);
  }
  state.counters["samples"] = double(records);
  // Computed from record sizes, not measured; the division by 10 matches the samples per chunk of
  // the built movie.
  state.counters["table_bytes_approx"] =
      double(records * sizeof(QTSampleRecord) + (records / 10) * sizeof(QTChunkRecord));
}
BENCHMARK(BM_Open100kSampleMovie)->Unit(benchmark::kMillisecond);

}  // namespace
