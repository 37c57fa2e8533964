// An archive file whose essence runs past 4 GiB: the footer, the index
// blocks and the thumbnails all lie beyond the line. The essence is a hole of
// a sparse file, so the test writes a few megabytes only.
#include "mxfmeta/archive/MXF_Tarro_FileReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mxfmeta/archive/tests/ArchiveTestSupport.h"
#include "mxfmeta/archive/tests/TarroFixture.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "testsupport/testsupport.h"

namespace {

using namespace tarro_fixture;
using namespace mxfmeta::tarro;
namespace ts = qvn::testsupport;

constexpr uint64_t k4GiB = uint64_t{1} << 32;

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(TarroReaderLargeFile, FooterIndexAndThumbnailsPastFourGiB) {
  archive_test::TempDir dir;
  const std::string path = dir.File("big.mxf");
  const uint64_t qwMainDataSize = k4GiB + 0x345000;
  const uint64_t qwFooterPos = 0x200000 + qwMainDataSize;
  const uint64_t qwBlock2 = k4GiB + 0x100000;  // a block that starts past the line
  const Bytes thumb(4 * 3 * 3, 0x5A);

  const std::vector<Item> header = {Text(Vrk_Signature, "Vrk Tarro"), U32(Qzl_in, 1000), U32(Qzl_out, 4000),
                                    Text(Qzl_Clip_UmID, "CLIPBIG1"), Text(Qzl_Clip_Name, "big clip"),
                                    U32(Qzl_block_size, 0x800000)};
  std::vector<Item> footer = header;
  for (const Item& i : {U8(Thumbnail_short_in_cx, 4), U8(Thumbnail_short_in_cy, 3), Raw(Thumbnail_short_in_data, thumb),
                        U32(Thumbnail_short_in, 1250)})
    footer.push_back(i);
  footer.push_back(IndexItem({1000, 4000, {{1000, 0x200000}, {2000, 0x200000 + 0x800000}, {3000, qwBlock2}}}));

  WriteFile(path, HeaderBlock(header, qwFooterPos, qwMainDataSize, 0));
  ts::MakeSparseFile(path, qwFooterPos);
  const std::string blockMark = "first bytes of the block past 4 GiB";
  ts::WriteAt(path, qwBlock2, blockMark);
  ts::WriteAt(path, qwFooterPos, AsText(Footer(footer, qwFooterPos)));

  CMXF_Tarro_FileReader r("test");
  ASSERT_EQ(r.Open(path.c_str()), 0);
  CMXF_Tarro_ClipInfo ci;
  int nFooterFound = -1;
  ASSERT_EQ(r.GetHeaderData(&ci, true, &nFooterFound, 0), 0);
  EXPECT_EQ(nFooterFound, 1);
  uint64_t qwMain = 0, qwFooter = 0;
  ASSERT_EQ(r.GetFileInfo(&qwMain, &qwFooter), 0);
  EXPECT_EQ(qwMain, qwMainDataSize);
  EXPECT_EQ(qwFooter, qwFooterPos);

  // The index, read from past the line, keeps the block positions whole.
  EXPECT_EQ(ci.indexed_block_count, 3);
  int32_t nBlock = -1, nEntry = -1;
  uint64_t qwPos = 0;
  ASSERT_EQ(ci.GetBlockFromField(3100, &nBlock, &nEntry, &qwPos), 0);
  EXPECT_EQ(nBlock, 2);
  EXPECT_EQ(qwPos, qwBlock2);

  // The thumbnail's pixels are found where the footer holds them.
  EXPECT_EQ(ci.thumbnails[0].field, 1250);
  const uint64_t qwThumb = ci.thumbnails[0].filepos;
  EXPECT_GT(qwThumb, qwFooterPos);
  EXPECT_EQ(ts::ReadAt(path, qwThumb, thumb.size()), AsText(thumb));

  // Reads through the archive reader land where the positions say.
  struct Read {
    uint64_t pos;
    std::string expected;
  };
  const Read reads[] = {{qwBlock2, blockMark}, {qwThumb, AsText(thumb)}, {qwBlock2 - 4, std::string(4, '\0') + "first"}};
  for (const Read& rd : reads) {
    SCOPED_TRACE(rd.pos);
    ASSERT_EQ(r.SetFilePos(rd.pos), 0);
    std::string got(rd.expected.size(), '\0');
    uint32_t nRead = 0;
    ASSERT_EQ(r.ReadData(got.data(), static_cast<uint32_t>(got.size()), &nRead), 0);
    ASSERT_EQ(nRead, got.size());
    EXPECT_EQ(got, rd.expected);
    EXPECT_EQ(r.GetFilePos(), rd.pos + got.size());
  }
  EXPECT_EQ(r.Close(), 0);
}

}  // namespace
