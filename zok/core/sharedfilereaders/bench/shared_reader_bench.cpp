// Reads through one shared adapter of the registry against pread of the same
// ranges on the same page-cached file, from 1, 4 and 16 threads: cache hits
// (a region well inside the cache, read before) and misses (the whole file,
// four times the cache, read in stripes so every block is read from the
// file once per pass). Each run reports ours / pread and the peak RSS
// against the cache's size. The miss rows also report what any cache that
// keeps every block it reads costs: the file's bytes land in block memory
// that cycles through the cache's whole size (so it is cold when written)
// one fill at a time per file, then each read copies out of its block
// (floor_ratio, against the same pread); the file bytes read per byte
// delivered and the page faults per block filled. Once a miss row has run,
// the floor's own blocks (the cache's size) are part of the process, and
// the RSS limit reported includes them.
//
// QVN_BENCH_FILE_MIB sets the file's size (default 512).
#include "zok/core/sharedfilereaders/FileCache.h"
#include "zok/core/sharedfilereaders/SharedFileReaders.h"

#include "testsupport/testsupport.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBlock = 262144;
constexpr std::uint64_t kCacheBytes = 128ull << 20;
constexpr std::uint32_t kRead = 65536;
constexpr std::uint64_t kHitRegion = 64ull << 20;

// Bytes the adapter's file reader read.
std::atomic<std::uint64_t> g_fileBytes{0};

class PreadReader final : public zok::ISharedFileReader {
 public:
  PreadReader(int fd, std::string name, std::uint64_t size) : m_fd(fd), m_name(std::move(name)), m_size(size) {}
  ~PreadReader() override { ::close(m_fd); }
  int Read(void* buffer, std::uint64_t position, std::uint32_t length, std::uint32_t& read) override {
    g_fileBytes.fetch_add(length, std::memory_order_relaxed);
    read = 0;
    while (read < length) {
      const ssize_t n = ::pread(m_fd, static_cast<char*>(buffer) + read, length - read,
                                static_cast<off_t>(position + read));
      if (n < 0) return -1;
      if (n == 0) break;
      read += static_cast<std::uint32_t>(n);
    }
    return 0;
  }
  std::uint64_t Size() override { return m_size; }
  std::string Name() const override { return m_name; }

 private:
  int m_fd;
  std::string m_name;
  std::uint64_t m_size;
};

class PreadOpener final : public zok::ISharedFileOpener {
 public:
  explicit PreadOpener(std::uint64_t size) : m_size(size) {}
  std::unique_ptr<zok::ISharedFileReader> Open(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PreadReader>(fd, path, m_size);
  }

 private:
  std::uint64_t m_size;
};

struct Fixture {
  qvn::testsupport::TempDir dir{"qvn-sfr-bench-"};
  std::string path;
  std::uint64_t size = 0;
  int fd = -1;
  std::shared_ptr<zok::IFileReaderAdapter> adapter;

  Fixture() {
    zok::CreateFileCache(kCacheBytes, kBlock);
    std::uint64_t mib = 512;
    if (const char* env = std::getenv("QVN_BENCH_FILE_MIB")) mib = std::strtoull(env, nullptr, 10);
    size = mib << 20;
    path = dir.File("big.bin").string();
    {
      std::ofstream out(path, std::ios::binary);
      std::vector<char> chunk(1 << 20);
      std::mt19937 random(7);
      for (auto& c : chunk) c = static_cast<char>(random());
      for (std::uint64_t i = 0; i < mib; ++i) {
        chunk[0] = static_cast<char>(i);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      }
    }
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> sink(1 << 20);
    while (::read(fd, sink.data(), sink.size()) > 0) {
    }  // into the page cache
    adapter = zok::GetSharedFileReaders()->GetFileReader(path, std::make_shared<PreadOpener>(size));
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

using Ranges = std::vector<std::uint64_t>;  // offsets of kRead-byte reads

// Runs READ over each thread's ranges on its own thread; the wall time.
template <class ReadFn>
double RunThreads(const std::vector<Ranges>& perThread, ReadFn read) {
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (const Ranges& ranges : perThread) {
    threads.emplace_back([&ranges, &read] {
      std::vector<unsigned char> buffer(kRead);
      for (std::uint64_t at : ranges) read(buffer.data(), at);
      benchmark::DoNotOptimize(buffer.data());
    });
  }
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Ours(unsigned char* buffer, std::uint64_t at) {
  std::uint32_t got = 0;
  if (F().adapter->Read(buffer, at, kRead, &got) != 0 || got != kRead) std::abort();
}

void Pread(unsigned char* buffer, std::uint64_t at) {
  if (::pread(F().fd, buffer, kRead, static_cast<off_t>(at)) != static_cast<ssize_t>(kRead)) std::abort();
}

// The floor of the design: one lock per file around each block read, the
// blocks in a rotation of buffers as large as the cache.
struct BlockFloor {
  std::mutex lock;
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  std::size_t next = 0;
  BlockFloor() {
    for (std::uint64_t i = 0; i < kCacheBytes / kBlock; ++i) {
      blocks.push_back(std::make_unique<unsigned char[]>(kBlock));
      std::memset(blocks.back().get(), 0, kBlock);
    }
  }
};

std::atomic<bool> g_floorMade{false};

BlockFloor& Floor() {
  static BlockFloor floor;
  g_floorMade = true;
  return floor;
}

// Reads start each block in the miss rows, so a read at a block's start fills.
void FloorRead(unsigned char* buffer, std::uint64_t at) {
  thread_local unsigned char* current = nullptr;
  BlockFloor& floor = Floor();
  if (at % kBlock == 0) {
    std::lock_guard lock(floor.lock);
    current = floor.blocks[floor.next++ % floor.blocks.size()].get();
    if (::pread(F().fd, current, kBlock, static_cast<off_t>(at)) != static_cast<ssize_t>(kBlock)) std::abort();
  }
  std::memcpy(buffer, current + at % kBlock, kRead);
}

long MinorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void Report(benchmark::State& state, double ours, double theirs, std::uint64_t bytes) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["ratio"] = ours / theirs;
  state.counters["ours_GiBps"] = static_cast<double>(bytes) / ours / (1 << 30);
  state.counters["pread_GiBps"] = static_cast<double>(bytes) / theirs / (1 << 30);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
  state.counters["rss_limit_MiB"] = static_cast<double>(kCacheBytes >> 20) * (g_floorMade ? 2 : 1) + 32;
}

void BM_CacheHits(benchmark::State& state) {
  Fixture& f = F();
  const auto threads = static_cast<std::size_t>(state.range(0));
  std::vector<Ranges> perThread(threads);
  std::mt19937_64 random(1);
  for (auto& ranges : perThread)
    for (int i = 0; i < 1024; ++i) ranges.push_back(random() % (kHitRegion - kRead));
  // The region into the cache, block after block.
  std::vector<unsigned char> buffer(kBlock);
  for (std::uint64_t at = 0; at < kHitRegion + kBlock; at += kBlock) {
    std::uint32_t got = 0;
    f.adapter->Read(buffer.data(), at, kBlock, &got);
  }
  double ours = 0, theirs = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    ours += RunThreads(perThread, Ours);
    theirs += RunThreads(perThread, Pread);
    bytes += threads * 1024ull * kRead;
  }
  Report(state, ours, theirs, bytes);
}

void BM_CacheMisses(benchmark::State& state) {
  Fixture& f = F();
  const auto threads = static_cast<std::size_t>(state.range(0));
  // Stripes of whole blocks, read in order: each block is a miss and the
  // reads after it in the block hits, as a reader going through a file has.
  std::vector<Ranges> perThread(threads);
  const std::uint64_t stripe = f.size / threads / kBlock * kBlock;
  for (std::size_t t = 0; t < threads; ++t)
    for (std::uint64_t at = t * stripe; at + kRead <= (t + 1) * stripe; at += kRead) perThread[t].push_back(at);
  RunThreads(perThread, Ours);  // the cache full of other blocks, as in steady use
  RunThreads(perThread, FloorRead);  // its blocks made and cycled once
  double ours = 0, theirs = 0, floor = 0;
  std::uint64_t bytes = 0;
  long faults = 0;
  g_fileBytes = 0;
  for (auto _ : state) {
    const long before = MinorFaults();
    ours += RunThreads(perThread, Ours);
    faults += MinorFaults() - before;
    theirs += RunThreads(perThread, Pread);
    floor += RunThreads(perThread, FloorRead);
    bytes += threads * stripe;
  }
  Report(state, ours, theirs, bytes);
  state.counters["floor_ratio"] = floor / theirs;
  state.counters["file_bytes_per_byte"] = static_cast<double>(g_fileBytes.load()) / static_cast<double>(bytes);
  state.counters["faults_per_block"] = static_cast<double>(faults) / static_cast<double>(bytes / kBlock);
}

BENCHMARK(BM_CacheHits)->Arg(1)->Arg(4)->Arg(16)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheMisses)->Arg(1)->Arg(4)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
