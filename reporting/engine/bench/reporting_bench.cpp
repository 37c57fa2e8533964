// The engine's parallel posting and the cache's parallel restore against
// doing the same work on one thread. Counters: ratio (parallel / one thread;
// targets 0.1 or less for draining 5,000 notifications, 0.15 or less for
// restoring 1,000 batch files), and both times in seconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "reporting/engine/NotificationDiskCache.h"
#include "reporting/engine/NotificationEngine.h"
#include "reporting/notifcenter/NotificationCenter.h"
#include "sim/notifycenter/NotifyCenterPeer.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using reporting::NotificationPtr;

// Both sides pause this long after a post, so the ratio measures how the posts are spread over
// threads, not a difference in pauses.
constexpr auto kPause = std::chrono::milliseconds(1);

// Each index gives a job id of its own, since reports of one job merge into one entry and would
// lower the number of posts. Adding 100000 keeps the ids equally long: 7 becomes J100007.
NotificationPtr Make(int i) {
  auto n = reporting::Notification::Create();
  n->report.jobid_morvic = "J" + std::to_string(100000 + i);
  n->report.state = reporting::kStateStarted;
  n->report.source_name = "clip " + std::to_string(i);
  n->report.targets.resize(1);
  n->report.targets[0].destination = "C:\\out\\clip.mxf";
  return n;
}

// A reply that does not match leaves the count at 0, which the waiting loop takes as nothing
// posted yet.
long Posts(qvn::testpeers::NotifyCenterPeer& sim) {
  int posts = 0, peak = 0;
  std::sscanf(sim.Control("stats").c_str(), "posts %d peak %d", &posts, &peak);
  return posts;
}

void BM_DrainAgainstOneLoop(benchmark::State& state) {
  constexpr int kCount = 5000;
  for (auto _ : state) {
    qvn::testpeers::NotifyCenterPeer sim;
    // One loop: the same posts, each followed by the same pause.
    double single = 0;
    {
      // With a pause of 1 ms after each of 5,000 posts, this loop takes at least 5 seconds.
      NotificationCenter center(sim.Url(), nullptr);
      const auto start = Clock::now();
      for (int i = 0; i < kCount; ++i) {
        auto n = Make(i);
        reporting::KeyValues pairs;
        n->GetKeyValues(pairs);
        center.PostNotification(pairs, n->report.jobid_morvic, "bench");
        std::this_thread::sleep_for(kPause);
      }
      single = std::chrono::duration<double>(Clock::now() - start).count();
    }
    qvn::testsupport::TempDir dir("qvn-bench-engine-");
    reporting::EngineOptions options;
    options.period = std::chrono::milliseconds(5);
    options.postPause = kPause;
    options.cache.cacheFolder = dir.Path() / "notifications";
    options.settings = [&sim] {
      reporting::ReportingSettings s;
      s.ReportMode = 2;
      s.SOAPBonjourEnabed = 0;
      s.SOAPManualServer = sim.Url();
      return s;
    };
    reporting::NotificationEngine engine(options);
    // Everything is queued before the clock starts, so the time covers starting the engine and
    // draining it, not building the notifications.
    for (int i = 0; i < kCount; ++i) engine.Add(Make(i));
    // The peer still counts the 5,000 posts of the single loop, so the engine has finished when
    // the count reaches 10,000.
    const auto start = Clock::now();
    engine.Start("bench", nullptr);
    while (Posts(sim) < 2 * kCount) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double parallel = std::chrono::duration<double>(Clock::now() - start).count();
    engine.Stop();
    state.counters["one_loop_s"] = single;
    state.counters["engine_s"] = parallel;
    state.counters["ratio"] = parallel / single;
  }
}
// Wall time is what counts here, because the posting runs on other threads while this one mostly
// sleeps.
BENCHMARK(BM_DrainAgainstOneLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two jobs in a file appear in no other: with 1,000 files the first holds jobs 0 and 1000, so
// a full load gives 2,000. Moving the clock on after each store gives each file its own time
// stamp.
void StoreBatches(reporting::NotificationDiskCache& cache, long& second, int files) {
  for (int i = 0; i < files; ++i) {
    cache.Store({Make(i), Make(i + files)});
    ++second;
  }
}

void BM_RestoreAgainstOneLoader(benchmark::State& state) {
  constexpr int kFiles = 1000;
  for (auto _ : state) {
    qvn::testsupport::TempDir dir("qvn-bench-cache-");
    long second = 0;
    reporting::DiskCacheOptions options;
    options.filePause = std::chrono::milliseconds(2);
    // Starting an hour back leaves room for 1,000 steps of one second, under 17 minutes, without
    // reaching the future, and keeps the folders below the 120 minute limit given to Restore.
    options.utcNow = [&second] {
      return std::chrono::system_clock::now() - std::chrono::hours(1) + std::chrono::seconds(second);
    };
    options.cacheFolder = dir.Path() / "one";
    reporting::NotificationDiskCache one("batch_*", "*.xml", options);
    one.Initialize();
    StoreBatches(one, second, kFiles);
    options.cacheFolder = dir.Path() / "parallel";
    second = 0;
    reporting::NotificationDiskCache parallel("batch_*", "*.xml", options);
    parallel.Initialize();
    StoreBatches(parallel, second, kFiles);

    std::vector<std::filesystem::path> folders, files;
    reporting::NotificationDiskCache::ListFiles(folders, one.GetCacheFolder(), "batch_*");
    // ListFiles adds to the list it is given, so one vector gathers the files of all folders.
    for (const auto& f : folders) reporting::NotificationDiskCache::ListFiles(files, f, "*.xml");
    std::sort(files.begin(), files.end());
    auto start = Clock::now();
    reporting::NotificationDiskCache::GroupLoader loader(files.begin(), files.end(), one);
    loader.Load();
    const double single = std::chrono::duration<double>(Clock::now() - start).count();

    reporting::NotificationBatch batch;
    start = Clock::now();
    parallel.Restore(batch, true, 120);
    const double restored = std::chrono::duration<double>(Clock::now() - start).count();
    // A run that lost notifications would look faster than it is, so it counts as an error.
    if (loader.loaded.size() != 2u * kFiles || batch.size() != 2u * kFiles) state.SkipWithError("not all loaded");
    state.counters["one_loader_s"] = single;
    state.counters["restore_s"] = restored;
    state.counters["ratio"] = restored / single;
  }
}
BENCHMARK(BM_RestoreAgainstOneLoader)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
