// Clips laid into server blocks by the clip maker and served by the
// simulator: the bytes a client retrieves are the blocks, each descriptor
// naming its fields and pointing at the units as stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "sim/ovxftp/OvxFtpClipMaker.h"
#include "sim/ovxftp/tests/sim_url.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

namespace {

using ovxftpsimtest::Url;

std::string Fetch(uint16_t port, const std::string& path) {
  const auto r = qvn::testsupport::RunCommand({"curl", "-s", "--disable-epsv", "--max-time", "30", Url(port, path)});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

struct Case {
  const char* name;
  int videoFormat;
  uint32_t fieldsPerUnit;
};

TEST(ServedClip, RetrievedBlocksHoldEveryUnitInFieldOrder) {
  const Case cases[] = {{"DNxHD field units", 5, 1}, {"DVCPRO 50 frame units", 9, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvn::testsupport::TempDir dir;
    // Units of distinct bytes, more than one 2 MB block holds.
    std::vector<std::string> units;
    for (int i = 0; i < 12; ++i) units.emplace_back(300000 + 8 * i, static_cast<char>('a' + i));
    ovxftp::ClipLayout layout;
    layout.videoFormat = c.videoFormat;
    const auto ranges = ovxftp::WriteClipBlocks(dir.FileString("blocks"), layout, units);
    ASSERT_GT(ranges.size(), 1u);
    EXPECT_EQ(ranges.front().first, 1000u);
    for (size_t b = 1; b < ranges.size(); ++b) EXPECT_EQ(ranges[b].first, ranges[b - 1].second);
    EXPECT_EQ(ranges.back().second, 1000u + c.fieldsPerUnit * units.size());

    ovxftp::ClipTable table;
    table.in = 1000;
    table.out = ranges.back().second;
    dir.WriteFile("side.xml", ovxftp::ClipTableText(table));
    auto sim = qvn::testpeers::PeerProcess::StartAnnouncing(
        {{QVN_OVXFTP_SIM, "--block-clip", "/Seq/000110A.CLP=" + dir.FileString("blocks"), "--put",
          "/Seq/000110A.XML=" + dir.FileString("side.xml")}});
    EXPECT_EQ(Fetch(sim.Port(), "/Seq/000110A.XML"), ovxftp::ClipTableText(table));

    const std::string clip = Fetch(sim.Port(), "/Seq/000110A.CLP");
    const size_t blockSize = 0x200000;
    ASSERT_EQ(clip.size(), blockSize * ranges.size());
    size_t next = 0;
    for (size_t b = 0; b < ranges.size(); ++b) {
      const auto* block = reinterpret_cast<const uint8_t*>(clip.data() + b * blockSize);
      Bavd bavd;
      ASSERT_EQ(bavd.LoadFromBuffer(block, 32768), 0) << "block " << b;
      EXPECT_EQ(bavd.GetFirstField(), ranges[b].first);
      EXPECT_EQ(bavd.GetFieldCount(), ranges[b].second - ranges[b].first);
      EXPECT_EQ(bavd.GetVideoFormat(), c.videoFormat);
      for (uint32_t r = 0; r < bavd.GetRecordCount(); ++r, ++next) {
        ASSERT_LT(next, units.size());
        const BavdPictureRecord* record = bavd.GetPictureRecord(static_cast<int>(r));
        ASSERT_NE(record, nullptr);
        const size_t at = bavd.GetDataStart() + record->m_dwOffset;
        ASSERT_LE(at + record->m_dwSize, blockSize);
        // One metadata packet of 128 bytes, then the unit as given.
        ASSERT_EQ(record->m_dwSize, 128 + units[next].size());
        EXPECT_EQ(static_cast<uint8_t>(clip[b * blockSize + at]), 0xFF);
        EXPECT_EQ(clip.compare(b * blockSize + at + 128, units[next].size(), units[next]), 0) << "unit " << next;
      }
    }
    EXPECT_EQ(next, units.size());
  }
}

}  // namespace
