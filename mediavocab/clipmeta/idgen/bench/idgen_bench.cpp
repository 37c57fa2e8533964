// Clip identifiers from the generator (node number from the registry, the
// machine-wide state file under its lock) against the bare lock-file
// protocol on a file of the same folder: lock, read the 256 bytes, write the
// next identifier, unlock. The ratio counter is generator / bare, the
// median over the rounds (both timed in turn in every round).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

// One identifier by the bare protocol; false on a failed call.
bool BareId(int fd) {
  if (::flock(fd, LOCK_EX) != 0) return false;
  char image[256];
  bool ok = ::pread(fd, image, sizeof image, 0) == static_cast<ssize_t>(sizeof image);
  uint64_t last = 0;
  std::memcpy(&last, image, sizeof last);
  ++last;
  std::memcpy(image, &last, sizeof last);
  ok = ok && ::pwrite(fd, image, 9, 0) == 9;
  return ::flock(fd, LOCK_UN) == 0 && ok;
}

void BM_ClipIdAgainstBareLockFile(benchmark::State& state) {
  qvn::testsupport::ScopedRoot root("qvn-idgen-bench-");
  auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  if (!key || !key->SetDword("Global Serial Number", 10)) {
    state.SkipWithError("cannot set the serial number");
    return;
  }
  VrkMXFIdGen gen;
  char id[9];
  if (gen.GenerateId(id) != 0) {  // makes the state folder and file
    state.SkipWithError("the generator failed");
    return;
  }
  const std::filesystem::path bareFile = VrkMXFIdGen::DefaultStateFile().parent_path() / "bare";
  const int fd = ::open(bareFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  char zero[256] = {};
  if (fd < 0 || ::pwrite(fd, zero, sizeof zero, 0) != static_cast<ssize_t>(sizeof zero)) {
    state.SkipWithError("cannot make the bare file");
    return;
  }
  constexpr int kBatch = 2000;
  double oursSeconds = 0, bareSeconds = 0;
  std::vector<double> ratios;
  int64_t ids = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (gen.GenerateId(id) != 0) state.SkipWithError("the generator failed");
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (!BareId(fd)) state.SkipWithError("the bare protocol failed");
    }
    const double bare = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    oursSeconds += ours;
    bareSeconds += bare;
    ratios.push_back(ours / bare);
    ids += kBatch;
  }
  ::close(fd);
  if (oursSeconds > 0 && bareSeconds > 0) {
    state.counters["ours_ns"] = oursSeconds * 1e9 / static_cast<double>(ids);
    state.counters["bare_ns"] = bareSeconds * 1e9 / static_cast<double>(ids);
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
  }
}
BENCHMARK(BM_ClipIdAgainstBareLockFile)->Unit(benchmark::kMillisecond)->Iterations(31);

}  // namespace
