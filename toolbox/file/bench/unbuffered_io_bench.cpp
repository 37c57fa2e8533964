// MB/s of the unbuffered reader and writer against plain read()/write() of
// the same transfers, 4 KiB to 8 MiB, on a file in the temporary folder.
// The plain runs go through the page cache; the unbuffered ones do not (the
// source is put out of the cache first, as the reader copies what it holds).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "toolbox/file/FileIoCommon.h"
#include "toolbox/file/FileReader.h"
#include "toolbox/file/FileWriter.h"
#include "testsupport/testsupport.h"

namespace {

constexpr uint64_t kFileSize = 64ull << 20;

// The bench's files, removed by the handler of an interrupting signal too, so
// a run cut short leaves no gigabytes behind.
enum BenchFile { kSrc, kPlain, kUnbuffered, kCopySrc, kCopyOurs, kCopyDd, kRewrapSrc, kRewrapOurs, kRewrapDd };
constexpr const char* kFileNames[] = {"src.bin",      "plain.bin",     "unbuffered.bin", "copy-src.bin",  "copy-ours.bin",
                                      "copy-dd.bin",  "rewrap-src.bin", "rewrap-ours.bin", "rewrap-dd.bin"};
char g_folder[4096];
char g_paths[std::size(kFileNames)][4096 + 32];

extern "C" void RemoveOnSignal(int sig) {
  for (const char* p : g_paths) ::unlink(p);
  ::rmdir(g_folder);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A private folder below $TMPDIR, also the data root and runtime folder of
// this process, so the settings and mutexes of the user are never touched;
// removed at exit.
const std::string& Folder() {
  static const qvn::testsupport::TempDir folder("qvn-iobench-");
  static const std::string dir = [] {
    std::string d = folder.Path().string();
    ::setenv("QUORVANE_ROOT", d.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
    if (d.size() < sizeof g_folder) {
      std::snprintf(g_folder, sizeof g_folder, "%s", d.c_str());
      for (size_t i = 0; i < std::size(kFileNames); ++i)
        std::snprintf(g_paths[i], sizeof g_paths[i], "%s/%s", d.c_str(), kFileNames[i]);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, RemoveOnSignal);
    }
    return d;
  }();
  return dir;
}

std::string PathOf(BenchFile file) { return Folder() + "/" + kFileNames[file]; }

const std::string& SourceFile() {
  static const std::string path = [] {
    std::string p = PathOf(kSrc);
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
  if (const int fd = ::open(SourceFile().c_str(), O_RDONLY); fd >= 0) {
    (void)!::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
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
  std::string path = PathOf(kPlain);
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
  if (writer.Open(PathOf(kUnbuffered).c_str()) != 0) {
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

namespace copy {

// A whole-file copy through the unbuffered reader and writer with their
// default transfer bounds, in calls of `call` bytes, against
// `dd bs=4M iflag=direct oflag=direct` of the same file in the same run.
// Counter "ratio" is our time / dd's. Size: $QVN_BENCH_COPY_MIB MiB
// (default 512; 2048 for the 2 GiB figure).
uint64_t CopyBytes() {
  const char* mib = std::getenv("QVN_BENCH_COPY_MIB");
  return (mib && *mib ? std::strtoull(mib, nullptr, 10) : 512ull) << 20;
}

const std::string& CopySource() {
  static const std::string path = [] {
    std::string p = PathOf(kCopySrc);
    std::vector<char> block(4 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t done = 0; done < CopyBytes(); done += block.size()) (void)!::write(fd, block.data(), block.size());
    ::fsync(fd);
    ::close(fd);
    return p;
  }();
  return path;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool OurCopy(const std::string& from, const std::string& to, uint32_t call) {
  VrkTbx::CAlignedBuffer buf;
  buf.Allocate(call, 4096);
  CFileReader reader("bench");
  CFileWriter writer;
  if (reader.Open(from.c_str()) != 0 || writer.Open(to.c_str()) != 0) return false;
  for (;;) {
    uint32_t got = 0;
    reader.ReadData(buf.Data(), call, &got);
    if (got == 0) break;
    uint32_t taken = 0;
    writer.WriteData(buf.Data(), got, &taken);
    if (taken != got) return false;
    if (got < call) break;
  }
  writer.Close(true);
  return true;
}

// The disk's rate here swings by a tenth from one copy to the next: the two
// copies take turns at going first, and the ratio is of the summed times.
void BM_CopyVsDdDirect(benchmark::State& state) {
  const auto call = static_cast<uint32_t>(state.range(0));
  const std::string& src = CopySource();
  const std::string ours = PathOf(kCopyOurs);
  const std::string theirs = PathOf(kCopyDd);
  const std::string dd = "dd if='" + src + "' of='" + theirs + "' bs=4M iflag=direct oflag=direct status=none";
  double t_ours = 0, t_dd = 0;
  bool oursFirst = true;
  ::sync();
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      auto start = std::chrono::steady_clock::now();
      if ((turn == 0) == oursFirst) {
        if (!OurCopy(src, ours, call)) {
          state.SkipWithError("copy failed");
          return;
        }
        t_ours += Seconds(start);
      } else {
        if (std::system(dd.c_str()) != 0) {
          state.SkipWithError("dd failed");
          return;
        }
        t_dd += Seconds(start);
      }
    }
    oursFirst = !oursFirst;
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    // With online discard (a "discard" mount) the freed blocks are trimmed at
    // the next journal commit, seconds later, in the middle of whichever copy
    // runs then: have it done now, outside the timing.
    ::sync();
  }
  state.counters["ours_s"] = t_ours / static_cast<double>(state.iterations());
  state.counters["dd_s"] = t_dd / static_cast<double>(state.iterations());
  state.counters["ratio"] = t_ours / t_dd;
}
BENCHMARK(BM_CopyVsDdDirect)->ArgName("call")->Arg(4 << 20)->Arg(64 << 10)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace copy

namespace rewrap {

using copy::Seconds;

// The writing side of an MXF rewrap: per frame a 20-byte KLV key and length,
// then a 615 KiB picture, through the file writer with the MXF writer's
// transfer bounds (512 KiB to 8 MiB), the frames read from a file in the page
// cache; against `dd bs=4M oflag=direct` of the same file, in turns. Counter
// "ratio": our time over dd's. Size: $QVN_BENCH_REWRAP_MIB MiB (default 300).
constexpr uint32_t kFrame = 629760, kKey = 20;

uint64_t RewrapBytes() {
  const char* mib = std::getenv("QVN_BENCH_REWRAP_MIB");
  return (mib && *mib ? std::strtoull(mib, nullptr, 10) : 300ull) << 20;
}

const std::string& Source() {
  static const std::string path = [] {
    std::string p = PathOf(kRewrapSrc);
    std::vector<char> block(kFrame + kKey);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 4096);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t done = 0; done < RewrapBytes(); done += block.size()) (void)!::write(fd, block.data(), block.size());
    ::fsync(fd);
    ::close(fd);
    return p;
  }();
  return path;
}

bool OurRewrap(const std::string& from, const std::string& to) {
  VrkTbx::CAlignedBuffer buf;
  buf.Allocate(kFrame + kKey, 4096);
  const int in = ::open(from.c_str(), O_RDONLY);
  CFileWriter writer;
  writer.SetMinMaxWr(0x80000, 0x800000);
  if (in < 0 || writer.Open(to.c_str()) != 0) return false;
  for (uint64_t pos = 0;;) {
    const ssize_t got = ::pread(in, buf.Data(), kFrame + kKey, static_cast<off_t>(pos));
    if (got <= 0) break;
    pos += static_cast<uint64_t>(got);
    const uint32_t n = static_cast<uint32_t>(got), key = std::min(n, kKey);
    uint32_t taken = 0;
    if (writer.WriteData(buf.Data(), key, &taken) != 0 || taken != key) return false;
    if (n > key && (writer.WriteData(buf.Data() + key, n - key, &taken) != 0 || taken != n - key)) return false;
  }
  ::close(in);
  return writer.Close(true) == 0;
}

void BM_RewrapWriteVsDdDirect(benchmark::State& state) {
  const std::string& src = Source();
  const std::string ours = PathOf(kRewrapOurs);
  const std::string theirs = PathOf(kRewrapDd);
  const std::string dd = "dd if='" + src + "' of='" + theirs + "' bs=4M oflag=direct status=none";
  double t_ours = 0, t_dd = 0;
  bool oursFirst = true;
  ::sync();
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      auto start = std::chrono::steady_clock::now();
      if ((turn == 0) == oursFirst) {
        if (!OurRewrap(src, ours)) {
          state.SkipWithError("rewrap write failed");
          return;
        }
        t_ours += Seconds(start);
      } else {
        if (std::system(dd.c_str()) != 0) {
          state.SkipWithError("dd failed");
          return;
        }
        t_dd += Seconds(start);
      }
    }
    oursFirst = !oursFirst;
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    ::sync();
  }
  state.counters["ours_s"] = t_ours / static_cast<double>(state.iterations());
  state.counters["dd_s"] = t_dd / static_cast<double>(state.iterations());
  state.counters["ratio"] = t_ours / t_dd;
}
BENCHMARK(BM_RewrapWriteVsDdDirect)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace rewrap
