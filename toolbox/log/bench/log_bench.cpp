// One stamped log line through CLogFile (machine-wide lock, size check,
// append) against the same stamp and append under an in-process mutex, both
// in the same run in the same folder: $QVN_BENCH_DIR, else $TMPDIR, else
// /tmp. Counter "ratio" is our time / the reference's time.

#include "toolbox/log/LogFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLines = 20000;

std::string Folder() {
  const char* dir = std::getenv("QVN_BENCH_DIR");
  if (!dir || !*dir) dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// The stamp CLogFile writes: "Wed Jun 30 21:49:08.123 " then the text.
std::string Stamp(const char* text) {
  auto now = std::chrono::system_clock::now();
  time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  struct tm tmLocal {};
  localtime_r(&t, &tmLocal);
  char szTime[32];
  asctime_r(&tmLocal, szTime);
  char line[1100];
  int n = std::snprintf(line, sizeof line, "%.19s.%03u %s\r\n", szTime, ms, text);
  return std::string(line, static_cast<std::size_t>(n));
}

void BM_LogLineVsInProcessAppend(benchmark::State& state) {
  const std::string base = Folder() + "/log_bench_" + std::to_string(::getpid());
  const std::string ours_path = base + "_ours.log";
  const std::string ref_path = base + "_ref.log";
  const char* text = "job=42 step=transfer state=running bytes=1048576 of 73400320";
  double t_ours = 0, t_ref = 0;
  for (auto _ : state) {
    CLogFile log;
    if (log.Open(ours_path.c_str(), 2000u << 20) != 1) std::abort();
    auto start = Clock::now();
    for (int i = 0; i < kLines; ++i) log.Printf("%s", text);
    t_ours += std::chrono::duration<double>(Clock::now() - start).count();
    log.Close();

    std::mutex mutex;
    const int fd = ::open(ref_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    start = Clock::now();
    for (int i = 0; i < kLines; ++i) {
      const std::string line = Stamp(text);
      std::lock_guard<std::mutex> g(mutex);
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    }
    t_ref += std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    std::remove(ours_path.c_str());
    std::remove(ref_path.c_str());
  }
  const double lines = static_cast<double>(state.iterations()) * kLines;
  state.counters["ours_us"] = 1e6 * t_ours / lines;
  state.counters["ref_us"] = 1e6 * t_ref / lines;
  state.counters["ratio"] = t_ours / t_ref;
}
BENCHMARK(BM_LogLineVsInProcessAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
