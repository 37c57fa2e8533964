// The block loader over sources shorter than a block: the last block holds
// only what the source had, and a file that grows afterwards is read on.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <numeric>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/extractors/ByteSource.h"
#include "vrkdatareader/extractors/FileLoader.h"

namespace {

// The values count up from the given start and wrap from 255 to 0, because the element type is a
// byte.
std::vector<uint8_t> Pattern(size_t n, uint8_t from) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Append mode creates a missing file and otherwise adds at its end. The stream closes on return,
// so the bytes are in the file before the next read.
void Append(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(FileLoader, MemoryShorterThanABlockReadsWholeAndEndsThere) {
  const std::vector<uint8_t> data = Pattern(4096 + 37, 3);
  CMpegFileLoader loader(MemoryMpegByteSource(data.data(), data.size()));
  loader.SetBlockSize(4096);
  // The buffer is 100 bytes longer than the source, so a full request must come back short with
  // 4133.
  std::vector<uint8_t> got(data.size() + 100, 0xEE);
  ASSERT_EQ(loader.Read(0, got.data(), got.size()), static_cast<int64_t>(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
  size_t available = 0;
  // Offset 4126 lies in the second block, which holds only 37 bytes: 4133 - 4126 leaves 7, and
  // index 6 is the last byte.
  const uint8_t* tail = loader.Peek(4096 + 30, available);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(available, 7u);
  EXPECT_EQ(tail[6], data.back());
  EXPECT_EQ(loader.Peek(data.size(), available), nullptr);
  EXPECT_EQ(loader.Read(data.size(), got.data(), 1), 0);
}

TEST(FileLoader, AGrowingFileIsReadPastItsEarlierEnd) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("growing.bin");
  const std::vector<uint8_t> first = Pattern(1000, 0);
  // Going on from the first pattern would give 1000 mod 256 = 232, so starting at 77 makes the
  // join visible.
  const std::vector<uint8_t> more = Pattern(6000, 77);
  Append(path, first);
  auto source = OpenMpegByteSource(path);
  ASSERT_TRUE(source);
  CMpegFileLoader loader(std::move(source));
  loader.SetBlockSize(4096);
  std::vector<uint8_t> got(first.size() + more.size());
  ASSERT_EQ(loader.Read(0, got.data(), got.size()), 1000);
  Append(path, more);
  // The first block was read with 1000 of its 4096 bytes. This read covers it again, so the loader
  // has to fill it up from the grown file.
  ASSERT_EQ(loader.Read(0, got.data(), got.size()), static_cast<int64_t>(got.size()));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), got.begin()));
  EXPECT_TRUE(std::equal(more.begin(), more.end(), got.begin() + 1000));
}

}  // namespace
