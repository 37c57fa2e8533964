/*
 * Runs jobs on a BandPool and records which lines each callback receives and on which thread.
 * Taken together, the tests expect each line to be covered exactly once, the same threads to serve
 * every job, and small or single-threaded jobs to stay on the caller as one band.
 */
#include "platform/codec/BandPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win32/Thread.h"

namespace {

using qvn::platform::codec::BandPool;

TEST(BandPool, CoversEveryLineOnceOnThreadsStartedOnce) {
  BandPool pool(3);
  ASSERT_EQ(pool.Threads(), 3);
  std::mutex mutex;
  std::set<uint32_t> threadIds;
  for (int round = 0; round < 200; ++round) {
    const int lines = round % 2 == 0 ? 1080 : 1 + round;  // and every odd count up to 200
    // Bands run at the same time, so the counters are atomic; the mutex guards only the set of
    // thread ids.
    std::vector<std::atomic<int>> hits(static_cast<size_t>(lines));
    pool.Run(lines, [&](int begin, int end) {
      for (int n = begin; n < end; ++n) hits[static_cast<size_t>(n)]++;
      std::lock_guard<std::mutex> lock(mutex);
      threadIds.insert(qvn::platform::CurrentThreadId());
    });
    for (int n = 0; n < lines; ++n) ASSERT_EQ(hits[static_cast<size_t>(n)].load(), 1) << "round " << round << " line " << n;
  }
  // The caller and the two workers, the same ones for every picture.
  EXPECT_EQ(threadIds.size(), 3u);
  EXPECT_TRUE(threadIds.count(qvn::platform::CurrentThreadId()));
}

TEST(BandPool, ShortJobsAndOneThreadRunOnTheCaller) {
  for (const int threads : {1, 4}) {
    BandPool pool(threads);
    // 2 * kMinBandLines - 1 is the largest count that cannot fill two minimum bands. The callback
    // appends without a lock, which relies on it running on the caller.
    for (const int lines : {1, BandPool::kMinBandLines, 2 * BandPool::kMinBandLines - 1}) {
      std::vector<std::pair<int, int>> bands;
      std::set<uint32_t> ids;
      pool.Run(lines, [&](int begin, int end) {
        bands.emplace_back(begin, end);
        ids.insert(qvn::platform::CurrentThreadId());
      });
      ASSERT_EQ(bands.size(), 1u) << threads << " threads, " << lines << " lines";
      EXPECT_EQ(bands[0], std::make_pair(0, lines));
      EXPECT_EQ(ids, std::set<uint32_t>{qvn::platform::CurrentThreadId()});
    }
    bool ran = false;
    pool.Run(0, [&](int, int) { ran = true; });
    EXPECT_FALSE(ran);
  }
}

}  // namespace
