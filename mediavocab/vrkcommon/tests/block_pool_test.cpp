// The block pool: exact-size reuse, failed allocations, the wrapper over a
// pooled block, and threads sharing the process pool.

#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mediavocab/vrkcommon/Block.h"
#include "mediavocab/vrkcommon/BlockPool.h"

namespace {

constexpr std::int32_t k2MB = 2 * 1024 * 1024;
constexpr std::int32_t k8MB = 8 * 1024 * 1024;

class LogCapture {
 public:
  LogCapture() : m_appender(std::make_shared<Appender>()) { Logger()->addAppender(m_appender); }
  ~LogCapture() { Logger()->removeAppender(m_appender); }
  std::vector<std::string> Warnings() const {
    std::lock_guard<std::mutex> lock(m_appender->mutex);
    return m_appender->warnings;
  }

 private:
  static log4cxx::LoggerPtr Logger() { return log4cxx::Logger::getLogger("vrkedit.blockpool"); }
  struct Appender : log4cxx::AppenderSkeleton {
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      std::lock_guard<std::mutex> lock(mutex);
      if (e->getLevel()->toInt() == log4cxx::Level::WARN_INT) {
        std::string text;
        log4cxx::helpers::Transcoder::encode(e->getMessage(), text);
        warnings.push_back(text);
      }
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::vector<std::string> warnings;
  };
  std::shared_ptr<Appender> m_appender;
};

TEST(BlockPool, ReusesOnlyAReleasedBlockOfTheSameSize) {
  CBlockPool pool;
  std::uint8_t* first2MB = nullptr;
  {
    auto block = pool.AllocateBlock(k2MB);
    ASSERT_NE(block->GetBlockData(), nullptr);
    EXPECT_EQ(block->GetBlockSize(), k2MB);
    first2MB = block->GetBlockData();
    std::memset(block->GetBlockData(), 0xA5, k2MB);
  }
  EXPECT_EQ(pool.GetFreeBlockCount(), 1u);

  auto big = pool.AllocateBlock(k8MB);
  EXPECT_EQ(big->GetBlockSize(), k8MB);
  EXPECT_NE(big->GetBlockData(), first2MB);
  EXPECT_EQ(pool.GetFreeBlockCount(), 1u);  // the 2 MB one still waits

  auto again = pool.AllocateBlock(k2MB);
  EXPECT_EQ(again->GetBlockData(), first2MB);
  EXPECT_EQ(pool.GetFreeBlockCount(), 0u);

  // Two held at once: the list grows to two of that size.
  auto second = pool.AllocateBlock(k2MB);
  EXPECT_NE(second->GetBlockData(), first2MB);
  again.reset();
  second.reset();
  big.reset();
  EXPECT_EQ(pool.GetFreeBlockCount(), 3u);
}

TEST(BlockPool, FailedAllocationIsLoggedHandedOutAndNeverPooled) {
  std::atomic<int> calls{0};
  CBlockPool pool([&calls](std::size_t) -> std::unique_ptr<std::uint8_t[]> {
    ++calls;
    throw std::bad_alloc();
  });
  LogCapture log;
  {
    auto block = pool.AllocateBlock(k2MB);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetBlockData(), nullptr);
    EXPECT_EQ(block->GetBlockSize(), k2MB);
  }
  EXPECT_EQ(pool.GetFreeBlockCount(), 0u);
  // The next request tries again instead of getting the failed block back.
  auto retry = pool.AllocateBlock(k2MB);
  EXPECT_EQ(calls.load(), 2);

  const auto warnings = log.Warnings();
  ASSERT_GE(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].rfind("FAILED to allocate 200000B Block Buffer !!! : ", 0), 0u) << warnings[0];
  EXPECT_EQ(warnings[1], "FAILED to allocate 200000B Block Buffer !!!");
}

TEST(BlockPool, SizesWithoutBytesGiveBlocksWithoutData) {
  CBlockPool pool;
  for (std::int32_t size : {0, -1}) {
    auto block = pool.AllocateBlock(size);
    EXPECT_EQ(block->GetBlockData(), nullptr) << size;
    EXPECT_EQ(block->GetBlockSize(), size);
  }
  EXPECT_EQ(pool.GetFreeBlockCount(), 0u);
}

TEST(BlockWrapper, ExposesThePooledBytesAndReturnsThemOnRelease) {
  CBlockPool pool;
  auto shared = pool.AllocateBlock(4096);
  std::uint8_t* bytes = shared->GetBlockData();
  BlockPtr block = COvxBlockWrapper::Wrap(std::move(shared));
  EXPECT_EQ(block->GetData(), bytes);
  EXPECT_EQ(block->GetSize(), 4096);
  EXPECT_EQ(pool.GetFreeBlockCount(), 0u);
  block.reset();
  EXPECT_EQ(pool.GetFreeBlockCount(), 1u);

  CBlockPool failing([](std::size_t) -> std::unique_ptr<std::uint8_t[]> { throw std::bad_alloc(); });
  BlockPtr empty = COvxBlockWrapper::Wrap(failing.AllocateBlock(4096));
  EXPECT_EQ(empty->GetData(), nullptr);
  EXPECT_EQ(empty->GetSize(), 0);  // no bytes to read behind a null pointer
}

TEST(BlockPool, ProcessPoolSharedByThreads) {
  CBlockPool& pool = GetBlockPool();
  EXPECT_EQ(&pool, &GetBlockPool());
  constexpr int kThreads = 8;
  constexpr std::int32_t kSize = 64 * 1024;
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto block = pool.AllocateBlock(kSize + (i % 2) * 4096);
        std::uint8_t* p = block->GetBlockData();
        std::memset(p, t, static_cast<std::size_t>(block->GetBlockSize()));
        std::this_thread::yield();
        // One holder at a time: nobody else wrote into it meanwhile.
        for (std::int32_t j = 0; j < block->GetBlockSize(); j += 997)
          if (p[j] != t) overlap = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_LE(pool.GetFreeBlockCount(), 2u * kThreads);
  EXPECT_GE(pool.GetFreeBlockCount(), 2u);
}

}  // namespace
