// MB/s of the unbuffered reader and writer against plain read()/write() of
// the same transfers, 4 KiB to 8 MiB, on a file in the temporary folder.
// The plain runs go through the page cache; the unbuffered ones do not.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "toolbox/file/FileIoCommon.h"
#include "toolbox/file/FileReader.h"
#include "toolbox/file/FileWriter.h"

namespace {

constexpr uint64_t kFileSize = 64ull << 20;

// A private folder below $TMPDIR, also the data root and runtime folder of
// this process, so the settings and mutexes of the user are never touched.
const std::string& Folder() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvn-iobench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror("qvn-iobench: mkdtemp");
      std::exit(1);
    }
    std::string d = tmpl;
    ::setenv("QUORVANE_ROOT", d.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return d;
  }();
  return dir;
}

const std::string& SourceFile() {
  static const std::string path = [] {
    std::string p = Folder() + "/src.bin";
    std::vector<char> block(1 << 20, 'q');
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t done = 0; done < kFileSize; done += block.size()) (void)!::write(fd, block.data(), block.size());
    ::close(fd);
    return p;
  }();
  return path;
}

void SetBytes(benchmark::State& state, uint64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_PlainRead(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  VrkTbx::CAlignedBuffer buf;
  buf.Allocate(n, 4096);
  int fd = ::open(SourceFile().c_str(), O_RDONLY);
  uint64_t pos = 0, total = 0;
  for (auto _ : state) {
    if (pos + n > kFileSize) pos = 0;
    ssize_t r = ::pread(fd, buf.Data(), n, static_cast<off_t>(pos));
    benchmark::DoNotOptimize(r);
    pos += n;
    total += n;
  }
  ::close(fd);
  SetBytes(state, total);
}

void BM_UnbufferedRead(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  VrkTbx::CAlignedBuffer buf;
  buf.Allocate(n, 4096);
  CFileReader reader("bench");
  reader.SetMinMaxRd(0x1000, 8u << 20);
  if (reader.Open(SourceFile().c_str()) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  state.SetLabel(reader.IsDirectIo() ? "direct" : "buffered");
  uint64_t pos = 0, total = 0;
  for (auto _ : state) {
    if (pos + n > kFileSize) {
      pos = 0;
      reader.SetFilePos(0);
    }
    uint32_t got = 0;
    reader.ReadData(buf.Data(), n, &got);
    pos += n;
    total += got;
  }
  SetBytes(state, total);
}

void BM_PlainWrite(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<char> data(n, 'w');
  std::string path = Folder() + "/plain.bin";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  uint64_t pos = 0, total = 0;
  for (auto _ : state) {
    if (pos + n > kFileSize) pos = 0;
    ssize_t w = ::pwrite(fd, data.data(), n, static_cast<off_t>(pos));
    benchmark::DoNotOptimize(w);
    pos += n;
    total += n;
  }
  ::close(fd);
  SetBytes(state, total);
}

void BM_UnbufferedWrite(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  VrkTbx::CAlignedBuffer data;
  data.Allocate(n, 4096);
  std::fill(data.Data(), data.Data() + n, 'w');
  CFileWriter writer;
  writer.SetMinMaxWr(0x1000, 8u << 20);
  if (writer.Open((Folder() + "/unbuffered.bin").c_str()) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  state.SetLabel(writer.IsDirectIo() ? "direct" : "buffered");
  uint64_t pos = 0, total = 0;
  for (auto _ : state) {
    if (pos + n > kFileSize) {
      pos = 0;
      writer.SetFilePos(0);
    }
    uint32_t taken = 0;
    writer.WriteData(data.Data(), n, &taken);
    pos += n;
    total += taken;
  }
  writer.Close(true);
  SetBytes(state, total);
}

// Wall time: a direct transfer waits for the disk without using the CPU.
void Sizes(benchmark::internal::Benchmark* b) { b->RangeMultiplier(8)->Range(4 << 10, 8 << 20)->UseRealTime(); }

BENCHMARK(BM_PlainRead)->Apply(Sizes);
BENCHMARK(BM_UnbufferedRead)->Apply(Sizes);
BENCHMARK(BM_PlainWrite)->Apply(Sizes);
BENCHMARK(BM_UnbufferedWrite)->Apply(Sizes);

}  // namespace
