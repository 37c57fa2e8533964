#include <gtest/gtest.h>

#include <algorithm>

#include "vrkdatareader/ovxftp/OvxBlockCache.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

namespace {

constexpr uint32_t k2MB = 0x200000, k8MB = 0x800000;

OvxBlockElem* Fill(COvxBlockCache& c, uint32_t first, uint32_t end) {
  OvxBlockElem* e = c.GetElem();
  if (e == nullptr) return nullptr;
  e->firstField = first;
  e->endField = end;
  EXPECT_EQ(c.AddBlock(e), 0);
  return e;
}

TEST(OvxBlockCache, GeometryFromTheCacheSizeAndTheBlockSize) {
  struct Case {
    uint32_t mb, block;
    int result;
    uint32_t blocks;
  } cases[] = {{128, k8MB, 0, 16}, {128, k2MB, 0, 64}, {0, k2MB, -3, 0}, {1, k2MB, -3, 0},
               {10001, k2MB, -1, 0}, {128, 1000, -2, 0}, {128, 0x40000001u, -2, 0}, {10000, k8MB, 0, 1250}};
  for (const Case& c : cases) {
    COvxBlockCache cache("geometry");
    EXPECT_EQ(cache.SetSize(c.mb, c.block), c.result) << c.mb << " MB, " << c.block;
    if (c.result == 0) {
      EXPECT_EQ(cache.MaxBlocks(), c.blocks);
    }
  }
}

TEST(OvxBlockCache, SameGeometryKeepsBlocksNewGeometryEmpties) {
  COvxBlockCache cache("geometry");
  ASSERT_EQ(cache.SetSize(8, k2MB), 0);
  ASSERT_NE(Fill(cache, 1000, 1040), nullptr);
  ASSERT_EQ(cache.SetSize(8, k2MB), 0);
  EXPECT_NE(cache.FindBlock(1010), nullptr);
  ASSERT_EQ(cache.SetSize(16, k2MB), 0);
  EXPECT_EQ(cache.FindBlock(1010), nullptr);
  EXPECT_EQ(cache.Count(), 0u);
}

TEST(OvxBlockCache, FullCacheRefillsTheLeastRecentlyUsedBlock) {
  COvxBlockCache cache("lru");
  ASSERT_EQ(cache.SetSize(6, k2MB), 0);  // three blocks
  OvxBlockElem* a = Fill(cache, 1000, 1040);
  OvxBlockElem* b = Fill(cache, 1040, 1080);
  OvxBlockElem* c = Fill(cache, 1080, 1120);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(cache.FindBlock(1000), a);  // a becomes the most recent; b is now the oldest
  EXPECT_EQ(cache.GetFront(), a);
  OvxBlockElem* d = cache.GetElem();
  EXPECT_EQ(d, b);
  // While it is refilled it answers no look-up.
  EXPECT_EQ(cache.FindBlock(1050), nullptr);
  d->firstField = 1120;
  d->endField = 1160;
  ASSERT_EQ(cache.AddBlock(d), 0);
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.GetFront(), d);
  EXPECT_EQ(cache.FindBlock(1130), d);
  EXPECT_EQ(cache.FindBlock(1119), c);
  EXPECT_EQ(cache.FindBlock(1039), a);
}

TEST(OvxBlockCache, RefusesBlocksItHoldsAndElementsWithoutBuffers) {
  COvxBlockCache cache("refuse");
  ASSERT_EQ(cache.SetSize(8, k2MB), 0);
  ASSERT_NE(Fill(cache, 1000, 1040), nullptr);
  OvxBlockElem* again = cache.GetElem();
  again->firstField = 1020;
  again->endField = 1060;
  EXPECT_EQ(cache.AddBlock(again), -200);
  EXPECT_EQ(cache.ReleaseElem(again), 0);
  EXPECT_EQ(cache.AddBlock(nullptr), -1);
  EXPECT_EQ(cache.ReleaseElem(nullptr), -1);
  OvxBlockElem bare;
  EXPECT_EQ(cache.AddBlock(&bare), -2);
  EXPECT_EQ(cache.ReleaseElem(&bare), -2);
  EXPECT_EQ(cache.Count(), 1u);
}

TEST(OvxBlockPool, LastReturnedFirstOutAndOnlyTwoSizes) {
  OvxBlockCacheEx& pool = OvxBlockCacheEx::Instance();
  EXPECT_EQ(pool.new_object(0x400000), nullptr);
  OvxBlockBuffer* x = pool.new_object(k2MB);
  OvxBlockBuffer* y = pool.new_object(k2MB);
  ASSERT_TRUE(x && y);
  x->data[0] = 1;
  y->data[k2MB - 1] = 2;  // the whole size is usable
  pool.delete_object(x);
  pool.delete_object(y);
  EXPECT_EQ(pool.new_object(k2MB), y);
  EXPECT_EQ(pool.new_object(k2MB), x);
  OvxBlockBuffer* big = pool.new_object(k8MB);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->size, k8MB);
  pool.delete_object(big);
  pool.delete_object(x);
  pool.delete_object(y);
}

TEST(OvxBlockPool, ACacheClosedAfterAnotherReusesItsBuffers) {
  std::vector<uint8_t*> first;
  {
    COvxBlockCache one("one");
    ASSERT_EQ(one.SetSize(8, k2MB), 0);
    for (uint32_t i = 0; i < 4; ++i) first.push_back(Fill(one, 1000 + 40 * i, 1040 + 40 * i)->buffer->data);
  }
  const uint32_t allocated = OvxBlockCacheEx::Instance().Allocated2MB();
  COvxBlockCache two("two");
  ASSERT_EQ(two.SetSize(8, k2MB), 0);
  for (uint32_t i = 0; i < 4; ++i) {
    uint8_t* data = Fill(two, 5000 + 40 * i, 5040 + 40 * i)->buffer->data;
    EXPECT_NE(std::find(first.begin(), first.end(), data), first.end());
  }
  EXPECT_EQ(OvxBlockCacheEx::Instance().Allocated2MB(), allocated);
}

// --- field data and side files

std::vector<uint8_t> Packet(uint8_t units, uint8_t fill) {
  std::vector<uint8_t> p(units * 128u, fill);
  p[0] = 0xFF, p[1] = 0xFE, p[2] = 0xFD, p[3] = 0xFC, p[6] = 0, p[7] = units;
  return p;
}

TEST(OvxFieldData, LeadingMetadataPacketsAreRemoved) {
  const std::vector<uint8_t> essence{0xFF, 0xD8, 1, 2, 3, 4, 5, 6};
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> packets;
    int result;
  } cases[] = {{"none", {}, 0}, {"one", {Packet(1, 0x11)}, 0}, {"two", {Packet(1, 0x11), Packet(2, 0x22)}, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    for (const auto& p : c.packets) data.insert(data.end(), p.begin(), p.end());
    data.insert(data.end(), essence.begin(), essence.end());
    const uint8_t* p = data.data();
    uint32_t n = static_cast<uint32_t>(data.size());
    EXPECT_EQ(RemoveSMPTEData(&p, &n), c.result) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(p, p + n), essence) << c.name;
  }
}

TEST(OvxFieldData, PacketsLongerThanTheDataOrOfNoLengthAreRefused) {
  std::vector<uint8_t> tooLong = Packet(2, 0x33);
  tooLong.resize(200);
  std::vector<uint8_t> empty = Packet(1, 0x44);
  empty[7] = 0;
  std::vector<uint8_t> stub{0xFF, 0xFE, 0xFD, 0xFC, 0};
  for (auto* data : {&tooLong, &empty, &stub}) {
    const uint8_t* p = data->data();
    uint32_t n = static_cast<uint32_t>(data->size());
    EXPECT_EQ(RemoveSMPTEData(&p, &n), -10);
    EXPECT_EQ(p, data->data());  // nothing consumed
  }
  const uint8_t three[3] = {0xFF, 0xFE, 0xFD};
  const uint8_t* p = three;
  uint32_t n = 3;
  EXPECT_EQ(RemoveSMPTEData(&p, &n), 0);
  EXPECT_EQ(n, 3u);
}

TEST(OvxSideFile, ValuesAndRefusals) {
  OvxClipTable t;
  ASSERT_EQ(ParseOvxClipTable("<TVCLIPTABLE><VIDEOFORMAT>17</VIDEOFORMAT><TC_TOD_CURRENT>0x0102030405060708"
                              "</TC_TOD_CURRENT><OFFSETTC>-20</OFFSETTC><IN>100</IN><OUT>4294967295</OUT>"
                              "<SEQ>12</SEQ><CAMERA></CAMERA></TVCLIPTABLE>",
                              t),
            0);
  EXPECT_EQ(t.videoFormat, 17);
  EXPECT_EQ(t.tcTodCurrent, 0x0807060504030201ull);
  EXPECT_EQ(t.offsetTc, -20);
  EXPECT_EQ(t.in, 100u);
  EXPECT_EQ(t.out, 0xFFFFFFFFu);
  EXPECT_EQ(t.seq, 12);
  EXPECT_EQ(t.camera, "");
  for (const char* bad : {"", "<TVCLIPTABLE>", "<OTHER><IN>1</IN></OTHER>", "not xml at all"}) {
    OvxClipTable u;
    EXPECT_EQ(ParseOvxClipTable(bad, u), -4) << bad;
  }
}

// Values the reader does not use (names beyond Latin-1, odd identifiers)
// never refuse a side file that is otherwise whole.
TEST(OvxSideFile, OtherValuesNeverRefuseTheFile) {
  OvxClipTable t;
  ASSERT_EQ(ParseOvxClipTable("<TVCLIPTABLE><CLIPNAME>\xE6\x97\xA5\xE6\x9C\xAC</CLIPNAME>"
                              "<INDEXKEY0>\xE2\x82\xAC</INDEXKEY0><VARID32>zz</VARID32><IDMATERIAL>!</IDMATERIAL>"
                              "<IN>7</IN><CAMERA>C</CAMERA></TVCLIPTABLE>",
                              t),
            0);
  EXPECT_EQ(t.in, 7u);
  EXPECT_EQ(t.camera, "C");
}

TEST(OvxSideFile, AddressesAreLoggedWithoutTheirLogin) {
  struct Case {
    const char* address;
    const char* logged;
  } cases[] = {{"ftp://ovx:secret@10.1.2.3/clips/A.MXF", "ftp://10.1.2.3/clips/A.MXF"},
               {"ovx:secret@127.0.0.1:2121/clips/A.MXF", "127.0.0.1:2121/clips/A.MXF"},
               {"//u:p@host/clips/A.MXF", "//host/clips/A.MXF"},
               {"127.0.0.1/clips/A@B.MXF", "127.0.0.1/clips/A@B.MXF"}};
  for (const Case& c : cases) EXPECT_EQ(OvxLoggableName(c.address), c.logged) << c.address;
}

TEST(OvxSideFile, CodecTable) {
  struct Case {
    int value;
    bool hd, progressive;
    int type, subtype;
  } cases[] = {{0, false, false, 11, 1}, {0, true, false, 11, 9}, {1, false, true, 11, 2}, {3, false, false, 31, 8},
               {4, true, false, 35, 15}, {5, true, false, 43, 20}, {6, true, false, 51, 11}, {7, true, false, 51, 10},
               {8, false, false, 51, 5}, {10, true, false, 63, 23}, {12, true, false, 63, 31}, {13, true, true, 0, 0}};
  for (const Case& c : cases) {
    OvxFtpCodec k = OvxFtpCodecOf(c.value, c.hd, c.progressive);
    EXPECT_EQ(k.essenceType, qvn::media::MediaFileOf(c.type)) << c.value;
    EXPECT_EQ(k.subtype, qvn::media::VideoDataTypeOf(c.subtype)) << c.value;
  }
}

}  // namespace
