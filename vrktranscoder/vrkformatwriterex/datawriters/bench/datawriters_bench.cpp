// Write rates of the file and asynchronous file data writers against plain
// write(2) of the same bytes to the same folder; the counter "ratio" is the
// writer's rate divided by write(2)'s (above 1: faster).

#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <log4cxx/logger.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTotal = 64u << 20;
constexpr std::size_t kBlock = 1u << 20;

struct Env {
  Env() {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
    std::filesystem::create_directories(root.Root() / "C" / "bench");
    block.resize(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) block[i] = static_cast<std::uint8_t>(i * 13);
  }
  qvn::testsupport::ScopedRoot root;
  std::vector<std::uint8_t> block;
};

Env& E() {
  static Env env;
  return env;
}

double PlainWriteSeconds() {
  const auto path = (E().root.Root() / "C" / "bench" / "plain.bin").string();
  const auto t0 = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (std::size_t at = 0; at < kTotal; at += kBlock)
    if (::write(fd, E().block.data(), kBlock) != static_cast<ssize_t>(kBlock)) break;
  ::close(fd);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Run(benchmark::State& state, bool asynchronous) {
  E();  // the temporary root must exist before the first open
  VrkFormatDataWriterFactoryImpl factory(asynchronous);
  double ours = 0, plain = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto w = factory.CreateDataWriter("C:\\bench\\w.bin", nullptr);
    if (!w) {
      state.SkipWithError("open failed");
      return;
    }
    std::uint32_t n = 0;
    for (std::size_t at = 0; at < kTotal; at += kBlock) w->WriteData(E().block.data(), kBlock, n);
    w->Close();
    ours += std::chrono::duration<double>(Clock::now() - t0).count();
    plain += PlainWriteSeconds();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
  state.counters["ratio"] = plain / ours;
}

void BM_FileWriter(benchmark::State& s) { Run(s, false); }
void BM_AsyncFileWriter(benchmark::State& s) { Run(s, true); }
BENCHMARK(BM_FileWriter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AsyncFileWriter)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
