// MB/s of the constant edit-unit video reader on a large OP1a DNxHD file,
// with the read-ahead thread and without, into the reader's own buffer (no
// copy per unit) and into a caller's; ffmpeg's "-c copy -f null" on the same
// file gives the reference rate (counter "vs_ffmpeg" = our rate / ffmpeg's).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/mxf/IMXReaders.h"

namespace {

// Builds one large DNxHD MXF file on first use, times ffmpeg's stream copy of it, and then
// measures how fast CIMXVideoReader delivers the same file's units. The file, its directory and
// the reference rate live in one static object that the four benchmarks share. They differ in two
// flags passed to ReadAll: read-ahead on or off, and the reader's buffer or the caller's.
struct BigFile {
  std::unique_ptr<qvn::testsupport::TempDir> dir;
  std::string path;
  uint64_t bytes = 0;
  double ffmpegMBps = 0;
};

const BigFile& File() {
  static BigFile f = [] {
    BigFile b;
    b.dir = std::make_unique<qvn::testsupport::TempDir>("qvn-mxfbench-");
    b.path = b.dir->FileString("dnxhd1080.mxf");
    // 120 Mb/s: 36 s of 1080i25 is a little over 500 MB.
    auto r = qvn::testsupport::RunShell(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 36 -c:v dnxhd -b:v 120M -pix_fmt yuv422p "
        "-flags +ildct -f mxf '" + b.path + "'");
    if (!r.Ok()) {
      std::fprintf(stderr, "ffmpeg failed: %s\n", r.err.c_str());
      std::abort();
    }
    b.bytes = std::filesystem::file_size(b.path);
    const auto t0 = std::chrono::steady_clock::now();
    auto c = qvn::testsupport::RunShell("ffmpeg -v error -i '" + b.path + "' -c copy -f null -");
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!c.Ok()) std::abort();
    // Decimal megabytes, the same unit as the MBps counter: 500,000,000 bytes in 0.5 s give 1000.
    b.ffmpegMBps = b.bytes / 1e6 / s;
    return b;
  }();
  return f;
}

void ReadAll(benchmark::State& state, bool readAhead, bool callerBuffer) {
  // Fetched before the timed loop, so making the file and timing ffmpeg do not count as reading
  // time.
  const BigFile& f = File();
  std::vector<uint8_t> buffer(4u << 20);
  uint64_t total = 0;
  for (auto _ : state) {
    // Freed here only when OpenFile fails; once handed to Open, this function no longer deletes
    // it.
    auto* file = new CLocalFileReader();
    if (file->OpenFile(f.path.c_str(), 0) != 0) {
      state.SkipWithError("open");
      delete file;
      return;
    }
    CIMXVideoReader reader("bench");
    reader.SetReadAhead(readAhead);
    if (reader.Open(file, 1) != 0) {
      state.SkipWithError("initialize");
      return;
    }
    uint32_t size = 0;
    while (true) {
      // Set again for each unit because the call replaces a null pointer with one into the
      // reader's buffer.
      uint8_t* data = callerBuffer ? buffer.data() : nullptr;
      if (reader.GetNextData(&data, static_cast<uint32_t>(buffer.size()), &size, nullptr) != 0) break;
      benchmark::DoNotOptimize(data[size / 2]);
      total += size;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["ffmpeg_MBps"] = f.ffmpegMBps;
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
  // The rate flag divides by elapsed seconds: 3000 MB in 2 s against a reference of 1000 MB/s
  // shows 1.5.
  state.counters["vs_ffmpeg"] =
      benchmark::Counter(static_cast<double>(total) / 1e6 / f.ffmpegMBps, benchmark::Counter::kIsRate);
}

void BM_ReadAheadReaderBuffer(benchmark::State& s) { ReadAll(s, true, false); }
void BM_ReadAheadCallerBuffer(benchmark::State& s) { ReadAll(s, true, true); }
void BM_DirectReaderBuffer(benchmark::State& s) { ReadAll(s, false, false); }
void BM_DirectCallerBuffer(benchmark::State& s) { ReadAll(s, false, true); }

// Wall time, so that waiting for the disk or the read-ahead thread lowers the rate.
BENCHMARK(BM_ReadAheadReaderBuffer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadAheadCallerBuffer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DirectReaderBuffer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DirectCallerBuffer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
