// The read-ahead thread and its hand-over protocol.

#include <gtest/gtest.h>

#include <vector>

#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/mxf/VideoPreloader.h"

namespace {

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7);
  return v;
}

TEST(VideoPreloader, ReadsWholeUnitsAfterWhatItHolds) {
  CMemoryFileReader file(Bytes(5000));
  CVideoPreloader pre;
  EXPECT_FALSE(pre.WaitForData());  // never started
  ASSERT_EQ(pre.Start(100, &file, 1000), 0);
  EXPECT_FALSE(pre.WaitForData());  // nothing requested
  pre.RequestRead();
  ASSERT_TRUE(pre.WaitForData());
  EXPECT_EQ(pre.PreloadCount(), 1000u);
  EXPECT_EQ(pre.PreloadBuffer()[999], static_cast<uint8_t>(999 * 7));
  EXPECT_FALSE(pre.WaitForData());  // the signal was consumed
  pre.KeepData();
  EXPECT_TRUE(pre.WaitForData());

  // 300 held: 700 more; 350 held: 600 more (whole units).
  pre.SetPreloadCount(300);
  pre.RequestRead();
  ASSERT_TRUE(pre.WaitForData());
  EXPECT_EQ(pre.PreloadCount(), 1000u);
  EXPECT_EQ(file.Position(), 1700u);
  pre.SetPreloadCount(350);
  pre.RequestRead();
  ASSERT_TRUE(pre.WaitForData());
  EXPECT_EQ(pre.PreloadCount(), 950u);
  EXPECT_EQ(file.Position(), 2300u);
}

TEST(VideoPreloader, EndOfFileAndErrorsKeepTheCount) {
  CMemoryFileReader file(Bytes(10));
  CVideoPreloader pre;
  ASSERT_EQ(pre.Start(10, &file, 100), 0);
  pre.RequestRead();
  ASSERT_TRUE(pre.WaitForData());
  EXPECT_EQ(pre.PreloadCount(), 10u);
  pre.SetPreloadCount(0);
  pre.RequestRead();
  ASSERT_TRUE(pre.WaitForData());
  EXPECT_EQ(pre.PreloadCount(), 0u);
  file.SetFailReads(true);
  pre.SetPreloadCount(20);
  pre.RequestRead();
  ASSERT_TRUE(pre.WaitForData());
  EXPECT_EQ(pre.PreloadCount(), 20u);
}

// The count asked for while a read is outstanding is the one after it, and
// asking does not take the result.
TEST(VideoPreloader, TheCountWaitsForAnOutstandingRead) {
  CMemoryFileReader file(Bytes(4 << 20));
  CVideoPreloader pre;
  ASSERT_EQ(pre.Start(4096, &file, 1 << 20), 0);
  pre.RequestRead();
  EXPECT_EQ(pre.PreloadCount(), 1u << 20);
  EXPECT_EQ(file.Position(), 1u << 20);
  EXPECT_TRUE(pre.WaitForData());
  // Setting it during a read sets it after the read.
  pre.SetPreloadCount(8192);
  pre.RequestRead();
  pre.SetPreloadCount(0);
  EXPECT_TRUE(pre.WaitForData());
  EXPECT_EQ(pre.PreloadCount(), 0u);
  EXPECT_EQ(file.Position(), 2u * (1 << 20) - 8192);
}

TEST(VideoPreloader, StopWaitsForAnOutstandingReadAndCanRepeat) {
  CMemoryFileReader file(Bytes(1 << 20));
  CVideoPreloader pre;
  EXPECT_EQ(pre.Stop(), 0);
  EXPECT_EQ(pre.Start(4096, nullptr, 8192), -1);
  ASSERT_EQ(pre.Start(4096, &file, 1 << 20), 0);
  pre.RequestRead();
  EXPECT_EQ(pre.Stop(), 0);
  EXPECT_EQ(file.Position(), 1u << 20);  // the read finished before the stop
  EXPECT_FALSE(pre.IsStarted());
  EXPECT_EQ(pre.Stop(), 0);
}

}  // namespace
