/*
 * Checks what VrkMXFReader and VrkMXFBlockReader report for finished files, unfinished files and
 * bad blocks. The files come from the real writer; an unfinished one is made by cutting a finished
 * file, clearing its footer offset and adding zeros, so the expected field numbers can first be
 * read from the finished file's blocks. The remaining tests call the boundary checks directly,
 * with chosen numbers or on a copy of a block that is damaged step by step.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mxfmeta/native/VrkMXFBlockReader.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "mxfmeta/native/tests/NativeTestSupport.h"

using namespace nativetest;

namespace {

// The first nBytes of a finished file with nZeroBlocks blocks of zeros
// after them and the header's footer offset cleared: the file as a reader
// sees it while it is still being written.
void MakeGrowingCopy(const std::string& src, const std::string& dst, uint64_t nBytes, uint32_t nZeroBytes) {
  std::ifstream in(src, std::ios::binary);
  std::vector<char> data(nBytes);
  // ASSERT_TRUE returns from the function it stands in, which is why this helper has to be void.
  ASSERT_TRUE(in.read(data.data(), static_cast<std::streamsize>(nBytes)));
  // nZeroBytes counts bytes, so a caller can add part of a block. The eight bytes cleared next are
  // 45 to 52 of the file: 16 of key and 5 of length come before the pack's value, and the offset
  // lies 24 bytes into it.
  data.resize(nBytes + nZeroBytes, 0);
  // footer_partition_offset: value offset 24 of the header partition pack.
  for (int i = 0; i < 8; ++i) data[16 + 5 + 24 + i] = 0;
  std::ofstream out(dst, std::ios::binary);
  ASSERT_TRUE(out.write(data.data(), static_cast<std::streamsize>(data.size())));
}

TEST(NativeReader, OpenOfAMissingFileFailsWithTheReadCode) {
  TempDir dir;
  VrkMXFReader r;
  EXPECT_EQ(r.Open(dir.File("none.mxf").c_str()), VRKMXFERR_MXF_READ);
  EXPECT_FALSE(r.IsOpen());
  // Here 0 means that nothing was found, the opposite of the error codes, where 0 is success.
  EXPECT_EQ(r.UpdateStoredFileBoundaries(), 0);
}

TEST(NativeReader, OpenOfAGrowingFileWithoutTwoBlocksFails) {
  TempDir dir;
  const std::string full = dir.File("full.mxf"), growing = dir.File("growing.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  ASSERT_EQ(WriteFile(full, 1, 40, info), 0u);
  // The header takes the first 2 MiB and one data block the next 2 MiB; 0x1000 more bytes do not
  // make a second block. One data block followed by a full block of zeros does open, as the cases
  // with nValidBlocks 1 show, so it is the size that counts.
  MakeGrowingCopy(full, growing, 0x200000 + 0x200000, 0x1000);
  VrkMXFReader r;
  EXPECT_EQ(r.Open(growing.c_str()), VRKMXFERR_UNSUCCESSFUL);
  EXPECT_FALSE(r.IsOpen());
}

struct GrowingCase {
  int nFormat;
  uint32_t dwBlockSize;
  uint32_t nValidBlocks;  // complete data blocks ahead of one block of zeros
};

class NativeGrowingCopy : public ::testing::TestWithParam<GrowingCase> {};

// A 2 MB descriptor file is followed with descriptors, whatever its size
// suggests; the last block that is not a data block is skipped.
TEST_P(NativeGrowingCopy, BoundariesComeFromTheBlocksWritten) {
  const GrowingCase& gc = GetParam();
  TempDir dir;
  const std::string full = dir.File("full.mxf"), growing = dir.File("growing.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  // Blocks of 8 MiB need more pictures before nValidBlocks of them are complete.
  ASSERT_EQ(WriteFile(full, gc.nFormat, gc.dwBlockSize == 0x800000 ? 120 : 40, info), 0u);

  VrkMXFReader finished;
  ASSERT_EQ(finished.Open(full.c_str()), 0u);
  // The expected range runs from the first field of block 0 to the end of the last block that will
  // be kept; a null pointer leaves out the value not wanted. With three valid blocks these are
  // blocks 0 and 2.
  uint32_t dwFirst0 = 0, dwEndLast = 0;
  ASSERT_EQ(finished.ReadBlock(0), 0u);
  finished.GetBlockReader()->GetFieldRange(&dwFirst0, nullptr);
  ASSERT_EQ(finished.ReadBlock(gc.nValidBlocks - 1), 0u);
  finished.GetBlockReader()->GetFieldRange(nullptr, &dwEndLast);
  finished.Close();

  // For three blocks of 2 MiB the cut is at 0x200000 + 3 * 0x200000 = 0x800000, and one block of
  // zeros follows. The file then has four block slots, three of them with data.
  MakeGrowingCopy(full, growing, 0x200000 + uint64_t{gc.nValidBlocks} * gc.dwBlockSize, gc.dwBlockSize);
  VrkMXFReader r;
  ASSERT_EQ(r.Open(growing.c_str()), 0u);
  EXPECT_FALSE(r.IsFooterFound());
  bool bIn = false, bOut = false;
  EXPECT_EQ(r.GetFldIn(&bIn), dwFirst0);
  EXPECT_EQ(r.GetFldOut(&bOut), dwEndLast);
  EXPECT_TRUE(bIn && bOut);
  EXPECT_EQ(r.GetFileFirstField(), kFirstField);
  EXPECT_EQ(r.GetFileBlockFormat(), gc.nFormat);
  // The index names the last block with data, not the last slot that the file size suggests.
  EXPECT_EQ(r.GetLastDataBlockIndex(), static_cast<int32_t>(gc.nValidBlocks - 1));

  // Same size: the header still names no footer.
  EXPECT_EQ(r.UpdateStoredFileBoundaries(), 1);
  EXPECT_FALSE(r.IsFooterFound());
  VrkMXFInfo back;
  ASSERT_EQ(r.GetInfo(back), 0u);
  // Without a footer the field range in the info is the one taken from the blocks, so it ends
  // before the fields that were cut off.
  EXPECT_EQ(back.m_nFileFirstField, static_cast<int32_t>(dwFirst0));
  EXPECT_EQ(back.m_nFileEndField, static_cast<int32_t>(dwEndLast));
  EXPECT_EQ(back.GetClipInfoCount(), 2);
  for (uint32_t b = 0; b < gc.nValidBlocks; ++b) EXPECT_EQ(r.ReadBlock(b), 0u) << b;
  // The block of zeros lies inside the file, so it is refused for its content and not for its
  // position.
  EXPECT_EQ(r.ReadBlock(gc.nValidBlocks), VRKMXFERR_INVALID_DATA);
}

INSTANTIATE_TEST_SUITE_P(Formats, NativeGrowingCopy,
                         ::testing::Values(GrowingCase{1, 0x200000, 1}, GrowingCase{1, 0x200000, 3},
                                           GrowingCase{4, 0x200000, 1}, GrowingCase{4, 0x200000, 2},
                                           GrowingCase{5, 0x800000, 2}),
                         [](const auto& p) {
                           // The block count is part of the name because gtest needs unique names
                           // and formats 1 and 4 occur twice; the second case becomes
                           // Format1Blocks3.
                           return "Format" + std::to_string(p.param.nFormat) + "Blocks" +
                                  std::to_string(p.param.nValidBlocks);
                         });

// The end is exclusive: 1101 - 1000 = 101 fields pass and 102 do not. An empty range and a
// reversed one are refused too.
TEST(NativeReader, Tbl2kHeadAcceptsAtMost101Fields) {
  EXPECT_TRUE(VrkMXFReader::CheckTbl2kHeader(1000, 1101));
  EXPECT_FALSE(VrkMXFReader::CheckTbl2kHeader(1000, 1102));
  EXPECT_FALSE(VrkMXFReader::CheckTbl2kHeader(1000, 1000));
  EXPECT_FALSE(VrkMXFReader::CheckTbl2kHeader(1001, 1000));
}

TEST(NativeReader, DescriptorBoundariesNeedBootstrapAndHeader) {
  TempDir dir;
  const std::string path = dir.File("f.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  ASSERT_EQ(WriteFile(path, 5, 120, info), 0u);
  VrkMXFReader r;
  ASSERT_EQ(r.Open(path.c_str()), 0u);
  // No ReadBlock is needed first, as Open leaves the first block in the buffer.
  const uint8_t* block = r.GetBlockBuffer();
  uint32_t dwFirst = 0, dwEnd = 0, dwRange = 0;
  r.GetBlockReader()->GetFieldRange(nullptr, &dwRange);
  ASSERT_EQ(r.GetBavdFieldBoundaries(block, 0x8000, &dwFirst, &dwEnd), 1);
  EXPECT_EQ(dwFirst, kFirstField);
  EXPECT_EQ(dwEnd, dwRange);

  // The damage is done on a copy because the reader hands out its buffer as const.
  std::vector<uint8_t> head(block, block + 0x8000);
  EXPECT_EQ(r.GetBavdFieldBoundaries(head.data(), 40, &dwFirst, &dwEnd), 0);  // body cut short
  // The header's offset is a big-endian value at bytes 14 to 17. A length of that offset plus 2
  // ends inside the header, so the bootstrap is complete and the header is not.
  const uint32_t dwHeaderOffset = mxfmeta::GetBE32(&head[8 + 6]);
  EXPECT_EQ(r.GetBavdFieldBoundaries(head.data(), dwHeaderOffset + 2, &dwFirst, &dwEnd), 0);
  head[8 + 4] = 0x03;  // header version major 3
  EXPECT_EQ(r.GetBavdFieldBoundaries(head.data(), 0x8000, &dwFirst, &dwEnd), 0);
  head[0] = 'X';
  EXPECT_EQ(r.GetBavdFieldBoundaries(head.data(), 0x8000, &dwFirst, &dwEnd), 0);
}

TEST(NativeBlockReader, RefusesBadIndexesAndUnknownBlocks) {
  std::vector<uint8_t> zeros(0x200000, 0);
  VrkMXFBlockReader br;
  EXPECT_EQ(br.SetBlockBuffer(zeros.data(), 0x200000, 2), VRKMXFERR_INVALID_INDEX);
  EXPECT_EQ(br.SetBlockBuffer(zeros.data(), 0x200000, -1), VRKMXFERR_INVALID_INDEX);
  // Index 0 is the current block and its content is examined; zeros match neither block kind.
  EXPECT_EQ(br.SetBlockBuffer(zeros.data(), 0x200000, 0), VRKMXFERR_INVALID_DATA);
  EXPECT_EQ(br.SetBlockBuffer(nullptr, 0x200000, 0), VRKMXFERR_INVALID_DATA);
  EXPECT_EQ(br.GetBlockMode(), 0);
  EXPECT_EQ(br.GetHeaderVersion(), 0xFFFF);
  // Starting from 7 shows that the getter writes zeros when there is no valid block, rather than
  // leaving the arguments alone.
  uint32_t dwFirst = 7, dwEnd = 7;
  br.GetFieldRange(&dwFirst, &dwEnd);
  EXPECT_EQ(dwFirst, 0u);
  EXPECT_EQ(dwEnd, 0u);
  EXPECT_EQ(br.Get296LineFlag(), 0);
  EXPECT_EQ(br.SetBlockBuffer(zeros.data(), 0x200000, 1), 0u);  // the next block is only kept
  EXPECT_EQ(br.GetBlockBuffer(1), zeros.data());
}

// SD 625 pictures of 296 lines per field are flagged by both block kinds.
TEST(NativeBlockReader, Flags296LinePicturesOfSd625) {
  // Format 1 writes table blocks and format 5 descriptor blocks, so both ways of storing the flag
  // are covered.
  for (int nFormat : {1, 5}) {
    TempDir dir;
    const std::string path = dir.File("f.mxf");
    VrkMXFInfo info;
    FillInfo(info);
    info.m_nVideoStandard = 2;
    info.m_byBlockByte = 1;
    VrkMXFWriter w;
    ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, nFormat), 0u);
    ASSERT_EQ(w.SetInfo(info), 0u);
    ASSERT_EQ(w.SetFirstField(kFirstField), 0u);
    const Bytes video = PictureData(0, 20000);
    // The second value has to be the byte size of the picture data, and the fourth carries the 296
    // lines.
    const uint32_t videoInfo[6] = {1, 20000, 720, 296, 0, 0};
    Bytes audio(kAudioBytesPerField, 0);
    // One audio entry has 19 values: 16 channel formats, then the byte size at 16 and the channel
    // count at 17. Here the first four channels are in use.
    uint32_t audioInfo[19] = {1, 1, 1, 1};
    audioInfo[16] = kAudioBytesPerField;
    audioInfo[17] = 4;
    for (int n = 0; n < 4; ++n)
      ASSERT_EQ(w.AddPicture(1, videoInfo, video.data(), video.size(), 1, audioInfo, audio.data(), audio.size(), 0,
                             nullptr, nullptr, 0),
                0u);
    ASSERT_EQ(w.Close(), 0u);
    VrkMXFReader r;
    ASSERT_EQ(r.Open(path.c_str()), 0u) << nFormat;
    EXPECT_EQ(r.Get296LineFlag(), 1) << nFormat;
    VrkMXFInfo back;
    ASSERT_EQ(r.GetInfo(back), 0u);
    EXPECT_EQ(back.m_byBlockByte, 1) << nFormat;
  }
}

}  // namespace
