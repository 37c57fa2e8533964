// From append to start of 50 jobs through the handler, against 50 bare
// thread starts.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"

namespace {

// Atomic because the benchmark thread polls it while the jobs are still counting themselves in.
std::atomic<int> g_started{0};

class StartProcessor : public COvxGbJobProcessor {
 public:
  using COvxGbJobProcessor::COvxGbJobProcessor;
  void DoProcessJob(QUORVANE_JOB*) override {
    // Counted ahead of FinishJob, so the measured span ends when a job starts and not when it
    // completes.
    ++g_started;
    FinishJob();
  }
};

void BM_HandlerAppendToStart50(benchmark::State& state) {
  JobProcessorTable table;
  table[QvnJobType::kCopy] = [](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new StartProcessor(&h); };
  COvxGbJobHandler handler(nullptr, table);
  COvxGbJobInitiator initiator(&handler);
  handler.StartJobHandler();
  for (auto _ : state) {
    // The last round left 50 here; without the reset the polling loop would end at once and time
    // only the appends.
    g_started = 0;
    for (int i = 0; i < 50; ++i) {
      QUORVANE_JOB* job = initiator.NewJob();
      job->jobType = QvnJobType::kCopy;
      handler.AddJob(job);
    }
    while (g_started.load() < 50) std::this_thread::yield();
    // Finishing the jobs is kept off the clock, and waiting for them keeps one round's leftovers
    // from slowing the next.
    state.PauseTiming();
    handler.WaitIdle(60000);
    state.ResumeTiming();
  }
  handler.StopJobHandler();
}
BENCHMARK(BM_HandlerAppendToStart50)->Unit(benchmark::kMicrosecond);

void BM_BareThreadStarts50(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    threads.reserve(50);
    for (int i = 0; i < 50; ++i) threads.emplace_back([&started] { ++started; });
    while (started.load() < 50) std::this_thread::yield();
    state.PauseTiming();
    // Destroying a joinable std::thread ends the program, and the threads use the local counter by
    // reference, so both must outlive them.
    for (auto& t : threads) t.join();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareThreadStarts50)->Unit(benchmark::kMicrosecond);

}  // namespace

