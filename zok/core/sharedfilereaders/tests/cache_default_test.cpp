// Runs in a process of its own (its own test program): the process's cache
// and switches start unset here.
#include "zok/core/sharedfilereaders/FileCache.h"
#include "zok/core/sharedfilereaders/SharedFileReaders.h"

#include "memory_files.h"

#include <gtest/gtest.h>

namespace {

// Depends on nothing earlier in the process having made the cache or set a switch, since the
// switches cannot be turned off again.
TEST(ProcessFileCache, TheFirstReaderMakesTheDefaultCacheAndLaterSizesAreIgnored) {
  auto opener = std::make_shared<sfr_test::MemoryOpener>();
  opener->Add("/m/first.mxf", sfr_test::Pattern(10));
  auto& readers = *zok::GetSharedFileReaders();
  EXPECT_EQ(&readers, zok::GetSharedFileReaders());
  EXPECT_FALSE(readers.IsFileCachingEnabled());
  EXPECT_FALSE(readers.IsExtractorCachingEnabled());
  // Registering the path calls GetFileCache, which makes the default cache before the explicit
  // sizes below arrive.
  auto r = readers.GetFileReader("/m/first.mxf", opener);
  ASSERT_TRUE(r);
  // Had these sizes been taken, the block count would be 4194304 / 65536 = 64, not 400.
  zok::CreateFileCache(4194304, 65536);
  EXPECT_EQ(zok::GetFileCache().GetBlockCount(), 400u);
  EXPECT_EQ(zok::GetFileCache().GetBlockSize(), 262144u);
  readers.ReleaseFileReader(r);

  // Switched on singly, to show the flags are separate.
  readers.EnableExtractorCaching();
  EXPECT_FALSE(readers.IsFileCachingEnabled());
  EXPECT_TRUE(readers.IsExtractorCachingEnabled());
  readers.EnableFileCaching();
  EXPECT_TRUE(readers.IsFileCachingEnabled());
}

}  // namespace
