// A file still being written whose last block lies past 4 GiB: the reader
// finds it from the file size, takes the out point from it and reads it
// back. The blocks in between are a hole of a sparse file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mxfmeta/native/VrkMXFReader.h"
#include "mxfmeta/native/VrkMXFWriter.h"
#include "mxfmeta/native/tests/NativeTestSupport.h"
#include "testsupport/testsupport.h"

using namespace nativetest;
namespace ts = qvn::testsupport;

namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;

TEST(NativeLargeFile, LastBlockOfAGrowingFilePastFourGiB) {
  TempDir dir;
  const std::string small = dir.File("small.mxf"), big = dir.File("big.mxf");

  // A real file caught while it is written: header and two whole blocks.
  VrkMXFInfo info;
  FillInfo(info);
  VrkMXFWriter w;
  ASSERT_EQ(w.Open(small.c_str(), VrkMXFWriter::kCreate, 1), 0u);
  ASSERT_EQ(w.SetInfo(info), 0u);
  ASSERT_EQ(w.SetFirstField(kFirstField), 0u);
  for (uint32_t n = 0; w.GetBlocksWritten() < 2; ++n) {
    ASSERT_LT(n, 1000u) << "two blocks never got written";
    ASSERT_EQ(AddPicture(w, n), 0u);
  }
  uint32_t dwBlockSize = 0, dwFldIn = 0, dwFldOut = 0;
  {
    VrkMXFReader probe;
    ASSERT_EQ(probe.Open(small.c_str()), 0u);
    ASSERT_FALSE(probe.IsFooterFound());
    dwBlockSize = probe.GetBlockSize();
    ASSERT_GT(dwBlockSize, 0u);
    ASSERT_EQ(probe.UpdateStoredFileBoundaries(), 1);
    ASSERT_EQ(probe.GetLastDataBlockIndex(), 1);
    dwFldIn = probe.GetFldIn();
    dwFldOut = probe.GetFldOut();
  }
  const std::string head = ts::ReadAt(small, 0, VrkMXFReader::kEssenceStart + dwBlockSize);  // header, block 0
  const std::string lastBlock = ts::ReadAt(small, VrkMXFReader::kEssenceStart + dwBlockSize, dwBlockSize);
  ASSERT_EQ(lastBlock.size(), dwBlockSize);
  ASSERT_EQ(w.Close(), 0u);

  // The same file with its second block moved to the first block slot past
  // 4 GiB (plus one block, so no position of it fits in 32 bits).
  const uint32_t dwIndex = static_cast<uint32_t>((k4GiB - VrkMXFReader::kEssenceStart) / dwBlockSize) + 2;
  const uint64_t qwPos = VrkMXFReader::kEssenceStart + uint64_t{dwIndex} * dwBlockSize;
  ASSERT_GT(qwPos, k4GiB + dwBlockSize);
  ts::WriteFile(big, head);
  ts::MakeSparseFile(big, qwPos + dwBlockSize);
  ts::WriteAt(big, qwPos, lastBlock);

  VrkMXFReader r;
  ASSERT_EQ(r.Open(big.c_str()), 0u);
  EXPECT_FALSE(r.IsFooterFound());
  EXPECT_EQ(r.GetBlockPos(dwIndex), qwPos);
  ASSERT_EQ(r.UpdateStoredFileBoundaries(), 1);
  EXPECT_EQ(r.GetLastDataBlockIndex(), static_cast<int32_t>(dwIndex));
  EXPECT_EQ(r.GetFldIn(), dwFldIn);
  EXPECT_EQ(r.GetFldOut(), dwFldOut);
  ASSERT_EQ(r.ReadBlock(dwIndex), 0u);
  EXPECT_EQ(std::memcmp(r.GetBlockBuffer(), lastBlock.data(), dwBlockSize), 0);
  ASSERT_EQ(r.ReadBlock(0), 0u);  // and back to the start
  EXPECT_EQ(std::memcmp(r.GetBlockBuffer(), head.data() + VrkMXFReader::kEssenceStart, dwBlockSize), 0);
  EXPECT_EQ(r.Close(), 0u);
}

}  // namespace
