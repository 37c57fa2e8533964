/*
 * Checks VrkMXFWriter by its return codes, by the clip info it fills and by reading its files
 * back. A new file goes through Open, SetInfo, SetFirstField, AddPicture and Close in that order;
 * tests of metadata alone go from SetInfo straight to Close. Files with blocks are read with
 * VrkMXFReader, while those without need CMXF_Tarro_FileReader. The update tests note positions or
 * bytes beforehand and expect them unchanged afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "mxfmeta/native/VrkMXFWriter.h"
#include "toolbox/datetime/TcDate.h"
#include "mxfmeta/native/tests/NativeTestSupport.h"

using namespace nativetest;

namespace {

std::vector<char> ReadAll(const std::string& path) {
  // Binary mode and stream buffer iterators keep every byte, whitespace included; a file that
  // cannot be opened gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NativeWriter, OpenTakesFormatZeroAsOneAndRefusesUnknownFormats) {
  TempDir dir;
  const std::string path = dir.File("f.mxf");
  VrkMXFWriter w;
  EXPECT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 6), VRKMXFERR_UNSUCCESSFUL);
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, -1), VRKMXFERR_UNSUCCESSFUL);
  // The same writer object is used again, so a refused Open must leave it fit for another one.
  ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 0), 0u);
  EXPECT_EQ(w.GetBlockSize(), 0x200000u);
  EXPECT_EQ(w.GetClipInfo()->block_type, 1);
  // Close succeeds even though neither SetInfo nor AddPicture was called.
  EXPECT_EQ(w.Close(), 0u);
  EXPECT_FALSE(w.IsOpen());
}

TEST(NativeWriter, OpenOfAFolderFailsAndLeavesTheWriterClosed) {
  TempDir dir;
  VrkMXFWriter w;
  // The empty name is meant to give the folder itself, which cannot be opened for writing. That is
  // a write error, unlike the code for an unknown format.
  EXPECT_EQ(w.Open(dir.File("").c_str(), VrkMXFWriter::kCreate, 1), VRKMXFERR_MXF_WRITE);
  EXPECT_FALSE(w.IsOpen());
}

// One row of the codec table: the first seven numbers go into the writer, the last three are
// expected in its clip info.
struct CodecCase {
  int nFormat, nVideoType, nStandard, nLowRes, nBitrate, nDnxHd, nProRes;
  int32_t nCodec, nCompression, nCompressionInfo;
};

class NativeWriterCodec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(NativeWriterCodec, SetInfoFillsTheArchiveVideoDescription) {
  const CodecCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("f.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  info.m_nCompressionType = c.nVideoType;
  info.m_nVideoStandard = c.nStandard;
  info.m_nLowResolution = c.nLowRes;
  info.m_nVideoBitrate = c.nBitrate;
  info.m_nDnxHdKind = c.nDnxHd;
  info.m_nProResKind = c.nProRes;
  VrkMXFWriter w;
  ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, c.nFormat), 0u);
  ASSERT_EQ(w.SetInfo(info), 0u);
  const CMXF_Tarro_ClipInfo& ci = *w.GetClipInfo();
  // The table holds plain numbers, so the expected codec is converted to the enum before it is
  // compared.
  EXPECT_EQ(ci.video_codec, qvn::media::ClipCodecOf(c.nCodec));
  EXPECT_EQ(ci.compression_type, c.nCompression);
  EXPECT_EQ(ci.compression_info, c.nCompressionInfo);
  EXPECT_EQ(w.Close(), 0u);
}

// The codec depends on more than the video type. Type 1 gives 7, 1 or 6 by low resolution and
// standard, and type 2 in HD gives 5 in format 1 but 13 in format 3. The DNxHD and ProRes kinds
// pass through to compression_info, and a type without a codec gives codec 0 with compression -1.
INSTANTIATE_TEST_SUITE_P(
    Codecs, NativeWriterCodec,
    ::testing::Values(CodecCase{1, 1, 1, 1, 0, 0, 0, 7, 0, 0},     // low-resolution SD M-JPEG
                      CodecCase{1, 1, 2, 0, 0, 0, 0, 1, 0, 0},     // SD M-JPEG
                      CodecCase{1, 1, 4, 0, 0, 0, 0, 6, 1, 0},     // HD M-JPEG
                      CodecCase{1, 2, 4, 0, 0, 0, 0, 5, 0, 0},     // HD MPEG-2 in table blocks
                      CodecCase{3, 2, 4, 0, 0, 0, 0, 13, 0, 0},    // ... and in descriptor blocks
                      CodecCase{3, 4, 2, 0, 40, 0, 0, 3, 3, 0},    // IMX 40
                      CodecCase{3, 5, 4, 0, 0, 2, 0, 9, 4, 2},     // DNxHD kind 2
                      CodecCase{3, 6, 3, 0, 0, 0, 3, 17, 5, 3},    // ProRes kind 3
                      CodecCase{3, 9, 2, 0, 0, 0, 0, 22, 8, 0},    // SD only type
                      CodecCase{3, 16, 4, 0, 0, 0, 0, 34, 14, 0},  // last HD range
                      CodecCase{3, 14, 4, 0, 0, 0, 0, 0, -1, 0}),  // no codec
    [](const ::testing::TestParamInfo<CodecCase>& info) {
      const CodecCase& c = info.param;
      std::string name = "format" + std::to_string(c.nFormat) + "_video" + std::to_string(c.nVideoType) + "_standard" +
                         std::to_string(c.nStandard);
      // Optional parts appear only when they are not zero, which keeps names short and still
      // unique: the first row ends in _lowres1 and the second, with standard 2, has no suffix.
      if (c.nLowRes) name += "_lowres" + std::to_string(c.nLowRes);
      if (c.nBitrate) name += "_bitrate" + std::to_string(c.nBitrate);
      if (c.nDnxHd) name += "_dnxhd" + std::to_string(c.nDnxHd);
      if (c.nProRes) name += "_prores" + std::to_string(c.nProRes);
      return name;
    });

TEST(NativeWriter, AudioSignalTypeTwoOnChannelZeroGivesAudioCodecOne) {
  TempDir dir;
  const std::string path = dir.File("f.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  info.m_AudioSignalTypes[0] = 2;
  info.m_AudioSignalTypes[1] = 1;
  VrkMXFWriter w;
  ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 3), 0u);
  ASSERT_EQ(w.SetInfo(info), 0u);
  const CMXF_Tarro_ClipInfo& ci = *w.GetClipInfo();
  EXPECT_EQ(ci.audio_codec, qvn::media::MaterialAudioCodec::kDolbyE);
  // Channel 0 with type 2 is stored as 0, while channel 1 with type 1 is stored as 0xFF.
  EXPECT_EQ(ci.audio_signal_types[0], 0);
  EXPECT_EQ(ci.audio_signal_types[1], 0xFF);
  EXPECT_EQ(ci.audio_signal_types[20], 0xFF);
  EXPECT_EQ(w.Close(), 0u);
}

TEST(NativeWriter, ShortInTimecodesMissingFromARecordAreMadeOrCopied) {
  TempDir dir;
  const std::string path = dir.File("f.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  VrkMXFClipInfo bare;
  bare.SetUmId("BARE0001");
  // 25 frames of 2 fields make 50 fields a second, and 90000 / 50 = 1800 seconds. This record has
  // only the field count and no timecode bytes, so the writer has to make them.
  bare.m_nShortIn = 90000;  // 00:30:00:00 at 25 Hz with 2 fields a frame
  bare.m_nTcSystem = 3;
  info.AddClipInfo(bare);
  VrkMXFClipInfo userOnly;
  userOnly.SetUmId("USER0001");
  const std::tm day = Date(2013, 5, 6);
  // This record has only a user timecode, which the writer has to copy into the LTC places.
  userOnly.SetShortInUserTc(3, &day, 1234, 2);
  info.AddClipInfo(userOnly);

  VrkMXFWriter w;
  ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 3), 0u);
  ASSERT_EQ(w.SetInfo(info), 0u);
  ASSERT_EQ(w.Close(), 0u);

  // No blocks: the server-native reader cannot open it; the archive reader
  // shows what was written.
  CMXF_Tarro_FileReader archive("test");
  ASSERT_EQ(archive.Open(path.c_str()), 0);
  CMXF_Tarro_ClipInfo ci;
  // Starting at 0 makes sure that the 1 checked below was set by the call.
  int nFooter = 0;
  ASSERT_EQ(archive.GetHeaderData(&ci, true, &nFooter, 0), 0);
  EXPECT_EQ(nFooter, 1);
  const CMXF_Tarro_ClipInfo_Louth* c = ci.GetFirstClipInfo();
  while (c != nullptr && c->m_szUmId != "BARE0001") c = c->m_pNext;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->m_nTcVersion, 0);
  TcDate made;
  ASSERT_EQ(made.Decode8(false, c->m_abLtc), 8);
  // Decoding the stored bytes must give back the field count that was put in.
  EXPECT_EQ(made.GetFieldOfDay(), 90000u);
  EXPECT_EQ(0, std::memcmp(c->m_abLtc, c->m_abUserTcOriginal, 8));

  c = ci.GetFirstClipInfo();
  while (c != nullptr && c->m_szUmId != "USER0001") c = c->m_pNext;
  ASSERT_NE(c, nullptr);
  const VrkMXFClipInfo* src = info.GetClipInfo();
  while (src != nullptr && std::strcmp(src->m_szUmId, "USER0001") != 0) src = src->m_pNext;
  ASSERT_NE(src, nullptr);
  // All four timecodes of the record must be the same 8 bytes as the one user timecode given.
  for (const uint8_t* p : {c->m_abLtc, c->m_abUserTc, c->m_abLtcOriginal, c->m_abUserTcOriginal})
    EXPECT_EQ(0, std::memcmp(p, src->m_ShortInUserTc.bytes, 8));
  EXPECT_EQ(c->m_nUserTcType, 1);  // HANC LTC, source 2
}

TEST(NativeWriter, FileWithoutPicturesGetsItsFooterAfterTheHeaderBlock) {
  TempDir dir;
  const std::string path = dir.File("f.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  VrkMXFWriter w;
  ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 5), 0u);
  ASSERT_EQ(w.SetInfo(info), 0u);
  ASSERT_EQ(w.Close(), 0u);

  CMXF_Tarro_FileReader archive("test");
  ASSERT_EQ(archive.Open(path.c_str()), 0);
  CMXF_Tarro_ClipInfo ci;
  int nFooter = 0;
  ASSERT_EQ(archive.GetHeaderData(&ci, true, &nFooter, 0), 0);
  EXPECT_EQ(nFooter, 1);
  // The header fills the first 2 MiB, and the footer follows directly. The 8 MiB block size of
  // format 5 plays no part when there are no blocks.
  EXPECT_EQ(ci.footer_position, 0x200000u);
  EXPECT_EQ(ci.Id_Material, "MATER001");
}

TEST(NativeWriter, UpdateModeRewritesTheMetadataAndKeepsTheBlocks) {
  TempDir dir;
  const std::string path = dir.File("f.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  ASSERT_EQ(WriteFile(path, 1, 40, info), 0u);
  // Both positions are noted before the update, since new metadata must not move the blocks or the
  // footer.
  uint64_t qwMainBefore = 0, qwFooterBefore = 0;
  {
    CMXF_Tarro_FileReader archive("test");
    ASSERT_EQ(archive.Open(path.c_str()), 0);
    ASSERT_EQ(archive.GetFileInfo(&qwMainBefore, &qwFooterBefore), 0);
  }
  // At least three blocks, 6 MiB, make sure that there is something to keep.
  ASSERT_GE(qwMainBefore, 3u * 0x200000);

  info.SetSessionName("replayed final");
  {
    VrkMXFWriter w;
    ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kUpdate, 1), 0u);
    // In update mode the count starts from the blocks already in the file: 6 MiB of them would
    // give 3.
    EXPECT_EQ(w.GetBlocksWritten(), qwMainBefore / 0x200000);
    // Pictures are refused in update mode, and the refusal must not spoil the SetInfo and Close
    // that follow.
    EXPECT_EQ(AddPicture(w, 99), VRKMXFERR_NOT_IMPLEMENTED);
    ASSERT_EQ(w.SetInfo(info), 0u);
    ASSERT_EQ(w.Close(), 0u);
  }

  uint64_t qwMain = 0, qwFooter = 0;
  {
    CMXF_Tarro_FileReader archive("test");
    ASSERT_EQ(archive.Open(path.c_str()), 0);
    ASSERT_EQ(archive.GetFileInfo(&qwMain, &qwFooter), 0);
  }
  EXPECT_EQ(qwMain, qwMainBefore);
  EXPECT_EQ(qwFooter, qwFooterBefore);

  VrkMXFReader r;
  ASSERT_EQ(r.Open(path.c_str()), 0u);
  ASSERT_TRUE(r.IsFooterFound());
  VrkMXFInfo back;
  ASSERT_EQ(r.GetInfo(back), 0u);
  EXPECT_STREQ(back.GetSessionText(1), "replayed final");
  // The update run set no first field and added no pictures, yet the range must still cover the 40
  // pictures of the first run.
  EXPECT_EQ(back.m_nFileEndField, static_cast<int32_t>(kFirstField + 40));
  const uint32_t nBlocks = static_cast<uint32_t>(qwMain / 0x200000);
  EXPECT_EQ(r.GetClipInfo()->GetIndexedBlockCount(), static_cast<int32_t>(nBlocks));
  // Reading every block back shows that the rewritten index still points at whole blocks.
  for (uint32_t b = 0; b < nBlocks; ++b) EXPECT_EQ(r.ReadBlock(b), 0u) << b;
}

TEST(NativeWriter, UpdateModeRefusesAFileWithoutFooter) {
  TempDir dir;
  const std::string path = dir.File("f.mxf");
  VrkMXFInfo info;
  FillInfo(info);
  {
    VrkMXFWriter w;
    ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 1), 0u);
    ASSERT_EQ(w.SetInfo(info), 0u);
    // Abandoned without Close: the header is there, the footer is not.
    const uint32_t r = w.GetBlocksWritten();
    EXPECT_EQ(r, 0u);
    // The first writer is still open here, so the bytes are compared before its destructor runs.
    const std::vector<char> before = ReadAll(path);
    VrkMXFWriter u;
    // An update needs the footer of a finished file; without one Open must fail and leave the file
    // as it was.
    EXPECT_EQ(u.Open(path.c_str(), VrkMXFWriter::kUpdate, 1), VRKMXFERR_MXF_INFO);
    EXPECT_FALSE(u.IsOpen());
    EXPECT_EQ(ReadAll(path), before);
  }
}

}  // namespace
