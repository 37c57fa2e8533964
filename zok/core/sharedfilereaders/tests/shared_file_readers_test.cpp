#include "zok/core/sharedfilereaders/SharedFileReaders.h"

#include "memory_files.h"
#include "zok/core/sharedfilereaders/FileCache.h"
#include "zok/core/sharedfilereaders/FileReaderAdapters.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using sfr_test::MemoryOpener;
using sfr_test::Pattern;
using sfr_test::ReadAt;

// Each case uses paths of its own: the registry and the cache live as long
// as the process.
class SharedFileReadersTest : public ::testing::Test {
 protected:
  zok::ISharedFileReaders& readers = *zok::GetSharedFileReaders();
  std::shared_ptr<MemoryOpener> opener = std::make_shared<MemoryOpener>();
  std::string Path(const std::string& name) const {
    return "/media/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/" + name;
  }
};

TEST_F(SharedFileReadersTest, UsersOfOnePathShareOneOpenFileUntilTheLastGivesItBack) {
  const std::string path = Path("a.mxf");
  opener->Add(path, Pattern(1000));
  auto second = std::make_shared<MemoryOpener>();
  second->Add(path, std::string(1000, 'x'));

  auto a = readers.GetFileReader(path, opener);
  auto b = readers.GetFileReader(path, second);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(opener->counters.opens, 1);
  EXPECT_EQ(second->counters.opens, 0);  // only the first user's opener is used
  EXPECT_EQ(ReadAt(*b, 10, 5).bytes, Pattern(15).substr(10));
  std::string name;
  a->GetFileName(name);
  EXPECT_EQ(name, path);
  EXPECT_EQ(a->GetFileSize(), 1000u);

  readers.ReleaseFileReader(a);
  EXPECT_EQ(opener->counters.closes, 0);  // one use left
  EXPECT_EQ(ReadAt(*b, 0, 3).bytes, Pattern(3));
  readers.ReleaseFileReader(b);
  EXPECT_EQ(opener->counters.closes, 1);
  // A user still holding the adapter cannot read the closed file (the short
  // file was never cached).
  const auto closed = ReadAt(*b, 0, 3);
  EXPECT_EQ(closed.code, -1);
  EXPECT_EQ(closed.bytes, "");
  b->GetFileName(name);
  EXPECT_EQ(name, "");
  readers.ReleaseFileReader(b);  // no use left: nothing happens
  readers.ReleaseFileReader(nullptr);
  EXPECT_EQ(opener->counters.closes, 1);
}

TEST_F(SharedFileReadersTest, AFileThatAppearsAfterAFailedOpenOpens) {
  const std::string path = Path("late.mxf");
  EXPECT_FALSE(readers.GetFileReader(path, opener));
  EXPECT_FALSE(readers.GetFileReader(path, nullptr));
  opener->Add(path, Pattern(64));
  auto other = std::make_shared<MemoryOpener>();
  auto r = readers.GetFileReader(path, other);  // still opened by the first opener
  ASSERT_TRUE(r);
  EXPECT_EQ(opener->counters.opens, 1);
  EXPECT_EQ(ReadAt(*r, 0, 64).bytes, Pattern(64));
  readers.ReleaseFileReader(r);
  EXPECT_FALSE(readers.GetFileReader(Path("never.mxf"), nullptr));
}

TEST_F(SharedFileReadersTest, DataReadOnceIsServedFromTheCacheUntilTheLastRelease) {
  const std::string path = Path("cached.mxf");
  const std::uint32_t block = zok::GetFileCache().GetBlockSize();
  opener->Add(path, Pattern(3 * block));
  auto r = readers.GetFileReader(path, opener);
  ASSERT_TRUE(r);
  EXPECT_EQ(ReadAt(*r, 100, 1000).bytes, Pattern(1100).substr(100));
  EXPECT_EQ(opener->counters.reads, 1);  // one whole block read
  EXPECT_EQ(ReadAt(*r, 100 + block - 50, 100).bytes, Pattern(block + 150).substr(block + 50));
  EXPECT_EQ(opener->counters.reads, 2);  // the rest of the block, then one more block from the miss
  EXPECT_EQ(ReadAt(*r, 500, 2 * block - 1000).bytes, Pattern(2 * block - 500).substr(500));
  EXPECT_EQ(opener->counters.reads, 2);  // all from the cache
  readers.ReleaseFileReader(r);

  // Reopened through the next user's opener: its first read misses.
  auto next = std::make_shared<MemoryOpener>();
  next->Add(path, Pattern(3 * block));
  r = readers.GetFileReader(path, next);
  ASSERT_TRUE(r);
  EXPECT_EQ(next->counters.opens, 1);
  EXPECT_EQ(ReadAt(*r, 100, 1000).bytes, Pattern(1100).substr(100));
  EXPECT_EQ(next->counters.reads, 1);
  readers.ReleaseFileReader(r);
}

TEST_F(SharedFileReadersTest, ReadsAtTheEndOfTheFile) {
  const std::string path = Path("tail.mxf");
  const std::uint32_t block = zok::GetFileCache().GetBlockSize();
  const std::uint64_t size = block + 1000;
  opener->Add(path, Pattern(size));
  auto r = readers.GetFileReader(path, opener);
  ASSERT_TRUE(r);
  struct Case {
    std::uint64_t offset;
    std::uint32_t count;
    std::size_t expected;
  };
  for (const Case& c : std::vector<Case>{{size - 300, 4096, 300}, {size - 1, 1, 1}, {size, 10, 0},
                                         {size + 5000, 10, 0}, {block - 10, 2000, 1010}}) {
    const auto got = ReadAt(*r, c.offset, c.count);
    EXPECT_EQ(got.code, 0) << c.offset;
    EXPECT_EQ(got.bytes.size(), c.expected) << c.offset;
    if (c.expected != 0) {
      EXPECT_EQ(got.bytes, Pattern(size).substr(c.offset, c.expected)) << c.offset;
    }
  }
  EXPECT_EQ(r->IsEndOfFile(), 1);
  // The short last block is not kept: each read of it goes to the file.
  const int before = opener->counters.reads;
  ReadAt(*r, size - 300, 10);
  EXPECT_EQ(opener->counters.reads, before + 1);
  EXPECT_EQ(ReadAt(*r, 0, 1).bytes.size(), 1u);
  EXPECT_EQ(r->IsEndOfFile(), 0);
  readers.ReleaseFileReader(r);
}

TEST_F(SharedFileReadersTest, ReadArgumentsAndFailures) {
  const std::string path = Path("args.mxf");
  const std::uint32_t block = zok::GetFileCache().GetBlockSize();
  opener->Add(path, Pattern(4 * block));
  opener->failFrom = 2 * block + 10;
  auto r = readers.GetFileReader(path, opener);
  ASSERT_TRUE(r);
  unsigned char buffer[16];
  std::uint32_t got = 17;
  try {
    r->Read(buffer, 0, 16, &got);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "[Number of bytes read can't exceed number of bytes to read] [ Condition is not true ]\n");
  }
  try {
    r->Read(buffer, 0, 16, nullptr);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "[Invalid Buffer] [ Pointer is null ]\n");
  }
  got = 0;
  EXPECT_EQ(r->Read(buffer, 0, 0, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(opener->counters.reads, 0);
  got = 5;  // bytes already in the buffer count towards the request
  EXPECT_EQ(r->Read(buffer, 0, 8, &got), 0);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 5, 3), Pattern(3));
  got = 0;  // the block at 0 is cached now: a null destination still ends the read
  try {
    r->Read(nullptr, 0, 8, &got);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "[Invalid Destination Buffer] [ Pointer is null ]\n");
  }

  // The second block cannot be read: -1, the bytes copied before stay counted.
  const auto failed = ReadAt(*r, block, 2 * block);
  EXPECT_EQ(failed.code, -1);
  EXPECT_EQ(failed.bytes, Pattern(2 * block).substr(block));
  readers.ReleaseFileReader(r);
}

// A file that claims more than it gives (it shrank after it was opened): the
// read ends short instead of asking the file again forever.
TEST_F(SharedFileReadersTest, AReadThatGetsNothingBelowTheSizeEndsAsAtTheEnd) {
  const std::string path = Path("shrunk.mxf");
  opener->Add(path, Pattern(5000));
  opener->extraSize = 100000;
  auto r = readers.GetFileReader(path, opener);
  ASSERT_TRUE(r);
  const auto got = ReadAt(*r, 4000, 8000);
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.bytes, Pattern(5000).substr(4000));
  EXPECT_EQ(ReadAt(*r, 20000, 10).bytes, "");
  readers.ReleaseFileReader(r);
}

TEST_F(SharedFileReadersTest, PathsAreKeysByteForByte) {
  const std::string upper = Path("CLIP.mxf"), lower = Path("clip.mxf");
  opener->Add(lower, Pattern(100));  // the opener ignores letter case
  auto a = readers.GetFileReader(upper, opener);
  auto b = readers.GetFileReader(lower, opener);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(opener->counters.opens, 2);
  readers.ReleaseFileReader(a);
  EXPECT_EQ(opener->counters.closes, 1);
  EXPECT_EQ(ReadAt(*b, 0, 4).bytes, Pattern(4));
  readers.ReleaseFileReader(b);
  EXPECT_EQ(opener->counters.closes, 2);

  try {
    readers.GetFileReader("", opener);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "[FileCache: Invalid File Name] [ value1 () is not != value2 () ]\n");
  }
}

// Sixteen users at their own offsets, each taking and giving back the path
// while the others read; the one file's position is shared underneath.
TEST_F(SharedFileReadersTest, SixteenThreadsReadTheirOwnBytes) {
  const std::string path = Path("busy.mxf");
  const std::uint32_t block = zok::GetFileCache().GetBlockSize();
  const std::uint64_t size = 6ull * block + 777;
  opener->Add(path, Pattern(size));
  const std::string expected = Pattern(size);
  auto keep = readers.GetFileReader(path, opener);  // so the file stays open throughout
  ASSERT_TRUE(keep);
  std::atomic<int> wrong{0};
  std::vector<std::thread> users;
  for (int t = 0; t < 16; ++t) {
    users.emplace_back([&, t] {
      std::mt19937_64 random(static_cast<std::uint64_t>(t));
      for (int round = 0; round < 20; ++round) {
        auto r = readers.GetFileReader(path, opener);
        if (!r) {
          ++wrong;
          return;
        }
        for (int i = 0; i < 20; ++i) {
          const std::uint64_t at = random() % size;
          const auto count = static_cast<std::uint32_t>(random() % (2 * block));
          const auto got = ReadAt(*r, at, count);
          const std::size_t want = std::min<std::uint64_t>(count, size - at);
          if (got.code != 0 || got.bytes != expected.substr(at, want)) ++wrong;
        }
        readers.ReleaseFileReader(r);
      }
    });
  }
  for (auto& u : users) u.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(opener->counters.opens, 1);
  readers.ReleaseFileReader(keep);
  EXPECT_EQ(opener->counters.closes, 1);
}

// The same over a cache of a few small blocks, so that misses of one thread
// evict what another is about to read.
TEST(FileReaderAdapterCacheDecorator, SixteenThreadsReadTheirOwnBytesThroughEvictions) {
  constexpr std::uint32_t kBlock = 4096;
  zok::FileCacheSingleton cache(6 * kBlock, kBlock);
  auto opener = std::make_shared<MemoryOpener>();
  const std::uint64_t size = 64 * kBlock + 123;
  const std::string expected = Pattern(size);
  opener->Add("/m/small.mxf", expected);
  auto file = std::make_shared<zok::SharedFile>("/m/small.mxf", opener);
  ASSERT_EQ(file->OpenFile(), 0);
  zok::FileReaderAdapterCacheDecorator adapter(
      std::make_unique<zok::FileReaderAdapterSyncDecorator>(std::make_unique<zok::FileReaderAdapter>(file)),
      cache.GetFileInfo("/m/small.mxf"), cache);
  std::atomic<int> wrong{0};
  std::vector<std::thread> users;
  for (int t = 0; t < 16; ++t) {
    users.emplace_back([&, t] {
      std::mt19937_64 random(static_cast<std::uint64_t>(t) + 100);
      for (int i = 0; i < 400; ++i) {
        const std::uint64_t at = random() % size;
        const auto count = static_cast<std::uint32_t>(random() % (3 * kBlock));
        const auto got = ReadAt(adapter, at, count);
        const std::size_t want = std::min<std::uint64_t>(count, size - at);
        if (got.code != 0 || got.bytes != expected.substr(at, want)) ++wrong;
      }
    });
  }
  for (auto& u : users) u.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(cache.GetFreeBlockCount(), 0u);  // full, never beyond
}

}  // namespace
