// Load_Index and Load_Thumbnails read through the loaders a clip info was
// given, never through anything installed when the program started.
#include "mxfmeta/archive/MXF_Tarro_ArchiveLoaders.h"

#include <gtest/gtest.h>

#include <string>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mxfmeta/archive/tests/ArchiveTestSupport.h"
#include "mxfmeta/archive/tests/TarroFixture.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "testsupport/testsupport.h"

namespace {

using namespace tarro_fixture;
using namespace mxfmeta::tarro;

std::string IndexedFile(const qvn::testsupport::TempDir& dir) {
  FileSpec spec;
  spec.header = {Text(Vrk_Signature, "Vrk Tarro"), U32(Qzl_in, 1000), U32(Qzl_out, 3000),
                 U32(Qzl_block_size, 0x800000)};
  spec.qwMainDataSize = 2 * 0x800000;
  spec.footer = spec.header;
  spec.footer.push_back(U8(Thumbnail_short_in_cx, 1));
  spec.footer.push_back(U8(Thumbnail_short_in_cy, 1));
  spec.footer.push_back(Raw(Thumbnail_short_in_data, {7, 8, 9}));
  spec.footer.push_back(U32(Thumbnail_short_in, 1100));
  spec.footer.push_back(IndexItem({1000, 3000, {{1000, 0x200000}, {2000, 0xA00000}}}));
  const auto path = dir.File("a.mxf");
  WriteFile(path, File(spec));
  return path.string();
}

TEST(TarroArchiveLoaders, AClipInfoGivenTheLoadersReadsIndexAndThumbnails) {
  qvn::testsupport::TempDir dir;
  const std::string path = IndexedFile(dir);

  // No reader object has existed for this clip info: what it can read is
  // only what it was given.
  CMXF_Tarro_ClipInfo info;
  info.SetArchiveLoaders(TarroArchiveLoaders());
  info.hires_file_path = path.c_str();
  info.Load_Index(std::string(), false);
  ASSERT_NE(info.GetBigBlock(0), nullptr);
  uint64_t qwPos = 0;
  EXPECT_EQ(info.GetBlockFromField(2500, nullptr, nullptr, &qwPos), 0);
  EXPECT_EQ(qwPos, 0xA00000u);
  info.Load_Thumbnails(std::string(), false);
  ASSERT_TRUE(info.thumbnails[0].pixels);
  EXPECT_EQ(info.thumbnails[0].pixels[2], 9);
}

TEST(TarroArchiveLoaders, LoadersStayWithTheirClipInfo) {
  qvn::testsupport::TempDir dir;
  const std::string path = IndexedFile(dir);

  // A clip info filled by the reader keeps loading from the same file...
  CMXF_Tarro_ClipInfo read;
  {
    CMXF_Tarro_FileReader reader("test");
    ASSERT_EQ(reader.Open(path.c_str()), 0);
    ASSERT_EQ(reader.GetHeaderData(&read, false, nullptr, 0), 0);
  }
  EXPECT_EQ(read.GetBigBlock(0), nullptr) << "footer not read yet";
  read.hires_file_path = path.c_str();
  // The first seek loads the index and finds the field in the range it brought.
  uint64_t qwPos = 0;
  EXPECT_EQ(read.GetBlockFromField(2500, nullptr, nullptr, &qwPos), 0) << "the seek loads the index";
  EXPECT_EQ(qwPos, 0xA00000u);
  EXPECT_EQ(read.file_field_out, 3000);

  // ...while another one, given nothing, has no reader at all.
  archive_test::LogCapture log;
  CMXF_Tarro_ClipInfo bare;
  bare.file_field_out = 3000;
  bare.Load_Index(path, false);
  EXPECT_TRUE(log.Contains("no archive reader"));
  EXPECT_EQ(bare.GetBigBlock(0), nullptr);
}

}  // namespace
