#include "zok/core/sharedfilereaders/FileCache.h"

#include "zok/core/media/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zok::FileCache;

constexpr std::uint32_t kBlock = 4096;

// A block of SIZE bytes whose every byte is FILL.
std::shared_ptr<zok::IBuffer> Block(std::uint32_t size, char fill) {
  const std::string bytes(size, fill);
  return zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), size);
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Copies what one Read gives at OFFSET (at most COUNT bytes); OFFSET moves.
std::string ReadOnce(FileCache& cache, const std::shared_ptr<zok::CachedFileInfo>& file, std::uint64_t& offset,
                     std::uint32_t count) {
  std::string out(count, '\0');
  std::uint32_t got = 0;
  cache.Read(file, reinterpret_cast<unsigned char*>(out.data()), offset, count, &got);
  out.resize(got);
  return out;
}

TEST(FileCache, CapacityIsTheCacheSizeInWholeBlocks) {
  struct Case {
    unsigned long cacheSize, blockSize;
    std::uint32_t blocks;
  };
  for (const Case& c : std::vector<Case>{{104857600, 262144, 400},
                                         {4194304, 65536, 64},
                                         {4096 * 3 + 4095, 4096, 3},
                                         {1000, 4096, 0},
                                         {0, 4096, 0},
                                         {4096, 0, 0}}) {
    FileCache cache(c.cacheSize, c.blockSize);
    EXPECT_EQ(cache.GetBlockCount(), c.blocks) << c.cacheSize << "/" << c.blockSize;
    EXPECT_EQ(cache.GetFreeBlockCount(), c.blocks);
    EXPECT_EQ(cache.GetBlockSize(), c.blockSize);
  }
}

TEST(FileCache, RefusalsStoreNothing) {
  FileCache none(1000, kBlock);
  auto file = none.GetFileInfo("/m/a.mxf");
  EXPECT_EQ(ErrorOf([&] { none.Save(file, Block(kBlock, 'a'), 0); }),
            "[Not Enough Cache Space] [ value1 (0) is not != value2 (0) ]\n");
  EXPECT_TRUE(file->first->empty());

  FileCache cache(4 * kBlock, kBlock);
  file = cache.GetFileInfo("/m/a.mxf");
  EXPECT_EQ(ErrorOf([&] { cache.Save(file, Block(kBlock - 1, 'a'), 0); }),
            "[Invalid buffer Size] [ value1 (4095) is not == value2 (4096) ]\n");
  EXPECT_EQ(cache.GetFreeBlockCount(), 4u);
  EXPECT_TRUE(file->first->empty() && file->second->empty());
  EXPECT_EQ(ErrorOf([&] { cache.Save(nullptr, Block(kBlock, 'a'), 0); }),
            "[Invalid File Info Pointer] [ Pointer is null ]\n");
  EXPECT_EQ(ErrorOf([&] { cache.GetFileInfo(""); }),
            "[FileCache: Invalid File Name] [ value1 () is not != value2 () ]\n");
  EXPECT_EQ(ErrorOf([&] { cache.Flush(""); }), "[FileCache: Invalid File Name] [ value1 () is not != value2 () ]\n");
  std::uint64_t at = 0;
  std::uint32_t got = 0;
  unsigned char byte;
  EXPECT_EQ(ErrorOf([&] { cache.Read(nullptr, &byte, at, 1, &got); }),
            "[File Cache Not Created] [ Pointer is null ]\n");
  EXPECT_EQ(ErrorOf([&] { cache.Read(file, nullptr, at, 1, &got); }),
            "[Invalid Buffer Pointer] [ Pointer is null ]\n");
  EXPECT_EQ(ErrorOf([&] { cache.Read(file, &byte, at, 1, nullptr); }),
            "[Invalid Buffer Pointer] [ Pointer is null ]\n");
}

TEST(FileCache, AReadCopiesFromTheOneBlockHoldingTheOffsetUpToItsEnd) {
  FileCache cache(8 * kBlock, kBlock);
  auto file = cache.GetFileInfo("/m/a.mxf");
  cache.Save(file, Block(kBlock, 'x'), 0);
  cache.Save(file, Block(kBlock, 'y'), 1000);  // overlaps the first

  std::uint64_t at = 500;
  EXPECT_EQ(ReadOnce(cache, file, at, 100), std::string(100, 'x'));  // the block at 0 serves 500
  EXPECT_EQ(at, 600u);
  at = 4000;
  EXPECT_EQ(ReadOnce(cache, file, at, 500), std::string(96, 'x'));  // stops at the end of the block at 0
  EXPECT_EQ(at, 4096u);
  EXPECT_EQ(ReadOnce(cache, file, at, 500), std::string(500, 'y'));  // then the block at 1000
  at = 1000 + kBlock - 10;
  EXPECT_EQ(ReadOnce(cache, file, at, 500), std::string(10, 'y'));
  EXPECT_EQ(ReadOnce(cache, file, at, 500), "");  // past every block: a miss copies nothing
  EXPECT_EQ(at, 1000u + kBlock);

  // Storing a block again at the same offset replaces it and takes no more room.
  cache.Save(file, Block(kBlock, 'z'), 0);
  EXPECT_EQ(cache.GetFreeBlockCount(), 6u);
  at = 0;
  EXPECT_EQ(ReadOnce(cache, file, at, 1), "z");
}

TEST(FileCache, AFullCacheGivesUpTheSavingFilesOldestBlockFirst) {
  FileCache cache(3 * kBlock, kBlock);
  auto a = cache.GetFileInfo("/m/a.mxf");
  auto b = cache.GetFileInfo("/m/b.mxf");
  cache.Save(a, Block(kBlock, 'a'), 0);
  cache.Save(b, Block(kBlock, 'b'), 0);
  cache.Save(b, Block(kBlock, 'c'), kBlock);
  EXPECT_EQ(cache.GetFreeBlockCount(), 0u);

  cache.Save(b, Block(kBlock, 'd'), 2 * kBlock);  // b's oldest goes, whatever file is first
  EXPECT_EQ(a->first->size(), 1u);
  EXPECT_EQ(b->first->size(), 2u);
  std::uint64_t at = 0;
  EXPECT_EQ(ReadOnce(cache, b, at, 1), "");
  at = kBlock;
  EXPECT_EQ(ReadOnce(cache, b, at, 1), "c");
  at = 0;
  EXPECT_EQ(ReadOnce(cache, a, at, 1), "a");
  EXPECT_EQ(cache.GetFreeBlockCount(), 0u);

  // The given-up block's memory serves the next fill, once; the fill after
  // it gets other memory.
  const auto spare = cache.TakeSpareBuffer();
  ASSERT_TRUE(spare);
  EXPECT_EQ(spare->GetCapacity(), kBlock);
  EXPECT_EQ(spare->GetDataSize(), 0u);
  const auto next = cache.TakeSpareBuffer();
  ASSERT_TRUE(next);
  EXPECT_NE(next->GetInnerBuffer(), spare->GetInnerBuffer());
}

// Fills take the cache's own block memory: every block it hands out is
// distinct while held, a dropped one's memory serves again, and a block
// outlives its cache.
TEST(FileCache, FillsTakeDistinctBlocksOfTheCachesMemoryUntilAllAreHeld) {
  std::shared_ptr<zok::IBuffer> survivor;
  {
    FileCache cache(4 * kBlock, kBlock);
    auto file = cache.GetFileInfo("/m/a.mxf");
    std::vector<std::shared_ptr<zok::IBuffer>> held;
    while (auto buffer = cache.TakeSpareBuffer()) {
      ASSERT_EQ(buffer->GetCapacity(), kBlock);
      ASSERT_EQ(buffer->GetDataSize(), 0u);
      std::memset(buffer->GetInnerBuffer(), 'a' + static_cast<int>(held.size()), kBlock);
      held.push_back(std::move(buffer));
      ASSERT_LT(held.size(), 100u) << "the cache's memory has no end";
    }
    ASSERT_GE(held.size(), 4u);  // at least the capacity
    for (std::size_t i = 0; i < held.size(); ++i) {
      const auto* bytes = held[i]->GetInnerBuffer();
      EXPECT_EQ(bytes[0], 'a' + i);
      EXPECT_EQ(bytes[kBlock - 1], 'a' + i) << "block " << i << " overlaps another";
    }
    // A dropped block's memory comes back, stored blocks read back whole.
    auto* const reused = held[1]->GetInnerBuffer();
    held[1].reset();
    auto again = cache.TakeSpareBuffer();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetInnerBuffer(), reused);
    again->SetData(reinterpret_cast<const std::uint8_t*>(std::string(kBlock, 'z').data()), kBlock);
    cache.Save(file, again, 0);
    std::uint64_t at = kBlock - 2;
    EXPECT_EQ(ReadOnce(cache, file, at, 8), "zz");
    survivor = held[0];
  }
  EXPECT_EQ(survivor->GetInnerBuffer()[kBlock - 1], 'a');
}

// The saving file holds nothing and the first file of the table most likely
// holds nothing either: a block of whichever file holds one makes the room,
// and the count never goes below zero.
TEST(FileCache, AFullCacheTakesRoomFromAnyFileHoldingABlock) {
  FileCache cache(2 * kBlock, kBlock);
  auto holder = cache.GetFileInfo("/m/holder.mxf");
  cache.Save(holder, Block(kBlock, 'h'), 0);
  cache.Save(holder, Block(kBlock, 'i'), kBlock);
  std::vector<std::shared_ptr<zok::CachedFileInfo>> empty;
  for (int i = 0; i < 40; ++i) empty.push_back(cache.GetFileInfo("/m/empty" + std::to_string(i)));

  for (int i = 0; i < 3; ++i) {
    cache.Save(empty[static_cast<std::size_t>(i)], Block(kBlock, 'e'), 0);
    std::size_t held = holder->first->size();
    for (const auto& e : empty) held += e->first->size();
    EXPECT_EQ(held + cache.GetFreeBlockCount(), 2u);
    EXPECT_EQ(cache.GetFreeBlockCount(), 0u);
  }
  EXPECT_EQ(empty[2]->first->size(), 1u);
}

TEST(FileCache, FlushGivesTheFilesBlocksBackAndForgetsIt) {
  FileCache cache(4 * kBlock, kBlock);
  auto a = cache.GetFileInfo("/m/a.mxf");
  cache.Save(a, Block(kBlock, 'a'), 0);
  cache.Save(a, Block(kBlock, 'a'), kBlock);
  auto b = cache.GetFileInfo("/m/b.mxf");
  cache.Save(b, Block(kBlock, 'b'), 0);
  EXPECT_EQ(cache.GetFreeBlockCount(), 1u);

  cache.Flush("/m/a.mxf");
  EXPECT_EQ(cache.GetFreeBlockCount(), 3u);
  auto again = cache.GetFileInfo("/m/a.mxf");
  EXPECT_NE(again, a);
  EXPECT_TRUE(again->first->empty() && again->second->empty());
  cache.Flush("/m/never-seen.mxf");  // nothing held: nothing given back
  EXPECT_EQ(cache.GetFreeBlockCount(), 3u);

  cache.Clear();
  EXPECT_EQ(cache.GetFreeBlockCount(), 4u);
  EXPECT_NE(cache.GetFileInfo("/m/b.mxf"), b);
}

}  // namespace
