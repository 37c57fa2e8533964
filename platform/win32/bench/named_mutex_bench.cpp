// A named mutex taken and given back by one thread, against what a user
// would do instead: an exclusive flock on a file of the same folder, taken
// and let go. The ratio counter is named mutex / flock, the median over the
// rounds (both timed in turn in every round).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/win32/NamedMutex.h"
#include "testsupport/testsupport.h"

namespace {

void BM_NamedMutexAgainstFlock(benchmark::State& state) {
  qvn::testsupport::ScopedRoot root("qvn-mutex-bench-");
  qvn::platform::NamedMutex mutex("bench-named-mutex");
  const std::filesystem::path bareFile = qvn::platform::NamedMutex::FileFor("bench-named-mutex").parent_path() / "bare";
  const int fd = ::open(bareFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("cannot make the flock file");
    return;
  }
  constexpr int kBatch = 20000;
  std::vector<double> ratios;
  double oursSeconds = 0, bareSeconds = 0;
  int64_t locks = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (mutex.Lock(qvn::platform::kInfinite) != qvn::platform::WaitStatus::Signaled || !mutex.Unlock()) {
        state.SkipWithError("the named mutex failed");
      }
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (::flock(fd, LOCK_EX) != 0 || ::flock(fd, LOCK_UN) != 0) state.SkipWithError("flock failed");
    }
    const double bare = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    oursSeconds += ours;
    bareSeconds += bare;
    ratios.push_back(ours / bare);
    locks += kBatch;
  }
  ::close(fd);
  if (!ratios.empty()) {
    state.counters["ours_ns"] = oursSeconds * 1e9 / static_cast<double>(locks);
    state.counters["flock_ns"] = bareSeconds * 1e9 / static_cast<double>(locks);
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
  }
}
BENCHMARK(BM_NamedMutexAgainstFlock)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
