/*
 * Writes a complete file in each of four block formats and reads it back through the archive
 * reader and VrkMXFReader. The test follows the data from the outside in: header sizes, file info,
 * then each block with its versions, field range and picture positions. The ranges collected from
 * the blocks are finally held against the footer index, so the two descriptions of the file must
 * agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mxfmeta/block/Bavd.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "mxfmeta/native/VrkMXFWriter.h"
#include "mxfmeta/native/tests/NativeTestSupport.h"

using namespace nativetest;

namespace {

// One row of the test: the format given to the writer and what the block reader must then report
// for each block.
struct FormatCase {
  int nFormat;
  uint32_t dwBlockSize;
  int nBlockType;  // of the block reader
  int nBlockMode;
  uint16_t wBootStrap, wHeader, wField, wRecord;
};

class NativeRoundTrip : public ::testing::TestWithParam<FormatCase> {};

// Where picture i of a decoded block lies, from the block start.
uint32_t PictureOffset(const VrkMXFBlockReader& br, uint32_t i) {
  // Block type 1 is located through the table at the block end, the other types through the
  // descriptor.
  if (br.GetBlockType() == 1) {
    // Entries of 20 bytes follow the first 24 bytes of the table, so entry 2 starts at byte 64.
    // Its first value counts units of 128 bytes: 16 means offset 2048.
    const uint8_t* entry = br.GetBlockBuffer(0) + Bavd::kTbl2kOffset + 24 + 20 * i;
    return mxfmeta::GetLE32(entry) * 128;
  }
  const Bavd* d = br.GetDescriptor();
  const BavdPictureRecord* r = d->GetPictureRecord(static_cast<int>(i));
  EXPECT_NE(r, nullptr);
  EXPECT_EQ(r->m_byBlockIndex, 0);
  // A missing record has already failed the expectation above; returning 0 merely keeps the test
  // running without a null access.
  return r != nullptr ? d->GetDataStart() + r->m_dwOffset : 0;
}

TEST_P(NativeRoundTrip, TwoClipFileReadsBackWithEveryBlockAndField) {
  const FormatCase& fc = GetParam();
  TempDir dir;
  const std::string path = dir.File("clip.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  // Chosen to pass two full blocks: 120 pictures of 150000 bytes are 18,000,000 bytes against
  // 16,777,216, which the check for at least three blocks relies on.
  const uint32_t nPictures = fc.dwBlockSize == 0x800000 ? 120 : 40;
  ASSERT_EQ(WriteFile(path, fc.nFormat, nPictures, info), 0u);

  // The header describes the blocks and the footer that follows them.
  CMXF_Tarro_FileReader archive("test");
  ASSERT_EQ(archive.Open(path.c_str()), 0);
  uint64_t qwMainData = 0, qwFooter = 0;
  ASSERT_EQ(archive.GetFileInfo(&qwMainData, &qwFooter), 0);
  archive.Close();
  ASSERT_EQ(qwMainData % fc.dwBlockSize, 0u);
  const uint32_t nBlocks = static_cast<uint32_t>(qwMainData / fc.dwBlockSize);
  EXPECT_GE(nBlocks, 3u);
  EXPECT_EQ(qwFooter, 0x200000 + qwMainData);

  VrkMXFReader reader;
  ASSERT_EQ(reader.Open(path.c_str()), 0u);
  EXPECT_TRUE(reader.IsFooterFound());
  EXPECT_EQ(reader.GetFileBlockFormat(), fc.nFormat);
  EXPECT_EQ(reader.GetFileFirstField(), kFirstField);

  VrkMXFInfo back;
  ASSERT_EQ(reader.GetInfo(back), 0u);
  // The writer's input does not name the field range, so the expected one is filled in before
  // comparing. The end is exclusive: 40 pictures give 2000 to 2040.
  info.m_nFileFirstField = static_cast<int32_t>(kFirstField);
  info.m_nFileEndField = static_cast<int32_t>(kFirstField + nPictures);
  ExpectInfoEqual(info, back);

  CMXF_Tarro_ClipInfo* ci = reader.GetClipInfo();
  ASSERT_EQ(ci->GetIndexedBlockCount(), static_cast<int32_t>(nBlocks));
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  uint32_t dwExpectFirst = kFirstField;
  for (uint32_t b = 0; b < nBlocks; ++b) {
    ASSERT_EQ(reader.ReadBlock(b), 0u) << "block " << b;
    const VrkMXFBlockReader& br = *reader.GetBlockReader();
    EXPECT_EQ(br.GetBlockType(), fc.nBlockType);
    EXPECT_EQ(br.GetBlockMode(), fc.nBlockMode);
    EXPECT_EQ(br.GetBootStrapVersion(), fc.wBootStrap);
    EXPECT_EQ(br.GetHeaderVersion(), fc.wHeader);
    EXPECT_EQ(br.GetElemFieldVersion(), fc.wField);
    EXPECT_EQ(br.GetElemRecordVersion(), fc.wRecord);
    uint32_t dwFirst = 0, dwEnd = 0;
    br.GetFieldRange(&dwFirst, &dwEnd);
    EXPECT_EQ(dwFirst, dwExpectFirst) << "block " << b;
    ASSERT_GT(dwEnd, dwFirst) << "block " << b;
    ranges.emplace_back(dwFirst, dwEnd);
    // Each block must begin at the field where the one before ended, so neither a gap nor an
    // overlap gets through.
    dwExpectFirst = dwEnd;
    for (uint32_t i = 0; i < dwEnd - dwFirst; ++i) {
      uint32_t n = 0;
      std::memcpy(&n, br.GetBlockBuffer(0) + PictureOffset(br, i), sizeof n);
      // The number stored in the picture must match its field: the first picture of a block
      // starting at field 2013 has to carry 13.
      EXPECT_EQ(n, dwFirst + i - kFirstField) << "block " << b << " picture " << i;
    }
  }
  EXPECT_EQ(dwExpectFirst, kFirstField + nPictures);

  for (uint32_t f = kFirstField; f < kFirstField + nPictures; ++f) {
    // Starts at -1 so that a lookup which succeeds without setting the block is caught before the
    // value is used as an index.
    int32_t nBlock = -1;
    uint64_t qwPos = 0;
    ASSERT_EQ(ci->GetBlockFromField(f, &nBlock, nullptr, &qwPos), 0) << "field " << f;
    ASSERT_GE(nBlock, 0);
    ASSERT_LT(static_cast<uint32_t>(nBlock), nBlocks);
    EXPECT_GE(f, ranges[nBlock].first);
    EXPECT_LT(f, ranges[nBlock].second);
    EXPECT_EQ(qwPos, reader.GetBlockPos(static_cast<uint32_t>(nBlock)));
  }
  EXPECT_EQ(reader.Close(), 0u);
}

// The format number names each case, so it must be unique among the rows; gtest does not accept
// duplicate names.
INSTANTIATE_TEST_SUITE_P(Formats, NativeRoundTrip,
                         ::testing::Values(FormatCase{1, 0x200000, 1, 1, 0, 0, 0, 0},
                                           FormatCase{3, 0x800000, 3, 1, 0x101, 0x102, 0x102, 0x101},
                                           FormatCase{5, 0x800000, 3, 1, 0x201, 0x202, 0x102, 0x203},
                                           FormatCase{4, 0x200000, 2, 1, 0x101, 0x102, 0x102, 0x101}),
                         [](const auto& p) { return "Format" + std::to_string(p.param.nFormat); });

}  // namespace
