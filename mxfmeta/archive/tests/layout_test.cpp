/*
 * Pins the archive layout's helpers and constants to literal values, so that a changed offset or
 * size shows up here before it confuses a reader or writer test. The helpers run on small
 * hand-made buffers, including ones that are too short. The last test then parses a header block
 * of the fixture with those helpers, which ties two separate descriptions of the format together.
 */
#include "mxfmeta/archive/MXF_Tarro_Layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "mxfmeta/archive/tests/TarroFixture.h"

namespace {

using namespace mxfmeta::tarro;

TEST(TarroLayout, BerLengthForms) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    uint64_t length;
    size_t valueOffset;
  };
  // Up to four length bytes are accepted. 0x80 (no count), 0x85 and 0x88 are refused, even where
  // the length itself is small. Only the length bytes must lie in the buffer, not the value: a
  // lone 0x7F passes with length 127.
  const Case cases[] = {
      {{0x7F}, true, 0x7F, 1},
      {{0x81, 0xFF}, true, 0xFF, 2},
      {{0x83, 0x01, 0x02, 0x03}, true, 0x010203, 4},
      {{0x84, 0xFF, 0xFF, 0xFF, 0xFE}, true, 0xFFFFFFFE, 5},
      {{0x80}, false, 0, SIZE_MAX},
      {{0x85, 0, 0, 0, 0, 1}, false, 0, SIZE_MAX},
      {{0x88, 0, 0, 0, 0, 0, 0, 0, 1}, false, 0, SIZE_MAX},
      {{0x84, 0, 0}, false, 0, SIZE_MAX},  // runs off the buffer
      {{}, false, 0, SIZE_MAX},
  };
  for (const auto& c : cases) {
    // Start values that no case expects, so a refused length must be seen to set 0 and SIZE_MAX
    // rather than leave the outputs alone.
    uint64_t len = 99;
    size_t at = 0;
    EXPECT_EQ(ReadBerLength(c.bytes.data(), c.bytes.size(), 0, &len, &at), c.ok);
    EXPECT_EQ(len, c.length);
    EXPECT_EQ(at, c.valueOffset);
  }
}

TEST(TarroLayout, KeyTestsCompareTheirPrefixesAndStayInsideTheBuffer) {
  // The partition keys carry a status in byte 14 that is not compared.
  std::vector<uint8_t> k(kHeaderPartitionKey, kHeaderPartitionKey + 16);
  k[14] = 0x7E;
  k[15] = 0x55;
  EXPECT_TRUE(IsHeaderPartitionKey(k.data(), k.size(), 0));
  EXPECT_FALSE(IsFooterPartitionKey(k.data(), k.size(), 0));
  // Byte 13 alone turns the header key into a footer key, whatever bytes 14 and 15 hold.
  k[13] = 0x04;
  EXPECT_TRUE(IsFooterPartitionKey(k.data(), k.size(), 0));

  std::vector<uint8_t> set(kVrkMetaDataKey, kVrkMetaDataKey + 16);
  set[15] = 0x33;  // byte 15 is not compared for the set
  EXPECT_TRUE(IsVrkMetaDataKey(set.data(), set.size(), 0));
  set[14] = 0x03;
  EXPECT_FALSE(IsVrkMetaDataKey(set.data(), set.size(), 0));

  std::vector<uint8_t> fill(kKlvFillKey, kKlvFillKey + 16);
  EXPECT_TRUE(IsKlvFillKey(fill.data(), fill.size(), 0));
  fill[15] = 1;  // all 16 bytes for the fill
  EXPECT_FALSE(IsKlvFillKey(fill.data(), fill.size(), 0));

  EXPECT_FALSE(IsPrimerPackKey(kPrimerPackKey, 15, 0));
  EXPECT_FALSE(IsPrimerPackKey(kPrimerPackKey, 16, 1));
  // SIZE_MAX + 16 wraps around to 15, so a bounds check that adds the key size to the offset would
  // wrongly let this one through.
  EXPECT_FALSE(IsPrimerPackKey(kPrimerPackKey, 16, SIZE_MAX));
}

TEST(TarroLayout, PrimerTagsAndTheirUls) {
  // The indexes follow from the runs of tags: 2 tags, then 62 from 0x8101 put 0x813E at 63; 2 and
  // 9 more put 0x8310 at 75.
  EXPECT_EQ(kPrimerTags.front(), 0x8001);
  EXPECT_EQ(kPrimerTags[2], 0x8101);
  EXPECT_EQ(kPrimerTags[63], 0x813E);
  EXPECT_EQ(kPrimerTags[75], 0x8310);
  EXPECT_EQ(kPrimerTags.back(), 0x8623);
  uint8_t ul[16];
  PrimerUl(0x8125, ul);
  EXPECT_EQ(ul[14], 0x02);
  EXPECT_EQ(ul[15], 0x25);
  PrimerUl(0x8623, ul);
  EXPECT_EQ(ul[14], 0x07);
  EXPECT_EQ(ul[15], 0x23);
  EXPECT_EQ(ul[8], 0x0F);
}

TEST(TarroLayout, HeaderGeometry) {
  // 1773 = 125 for the partition pack + 1648 for the primer. The footer value starts at 1773 + 16
  // + 5 = 1794, and 2 MB less 1794 leaves the 2095358 bytes for its items.
  EXPECT_EQ(kMetaDataOffset, 1773u);
  EXPECT_EQ(kHeaderByteCount, 0x1FFF6Au);
  EXPECT_EQ(kMaxHeaderSetValue, 2095313u);
  EXPECT_EQ(kMaxFooterSetItems, 2095358u);
  EXPECT_EQ(kFooterStartSize, 1794u);
  EXPECT_EQ(kMaxIndexItemValue, 3084u);
}

TEST(TarroLayout, TextItemsEndAtZeroAndLoseTrailingBlanks) {
  const uint8_t a[] = {'A', 'B', ' ', ' '};
  EXPECT_EQ(ItemText(a, 4), "AB");
  const uint8_t b[] = {'A', 0, 'C'};
  EXPECT_EQ(ItemText(b, 3), "A");
  EXPECT_EQ(ItemText(b, 0), "");
}

TEST(TarroLayout, NumbersShorterThanTheirTypeReadAsAbsent) {
  const uint8_t v[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  uint32_t u32 = 7;
  uint16_t u16 = 7;
  uint8_t u8 = 7;
  EXPECT_FALSE(ItemU32(v, 3, &u32));
  // A refused read leaves the caller's value as it was, so a default set beforehand survives.
  EXPECT_EQ(u32, 7u);
  EXPECT_TRUE(ItemU32(v, 5, &u32));  // the first four bytes
  EXPECT_EQ(u32, 0x12345678u);
  EXPECT_FALSE(ItemU16(v, 1, &u16));
  EXPECT_TRUE(ItemU16(v, 2, &u16));
  EXPECT_EQ(u16, 0x1234);
  EXPECT_FALSE(ItemU8(v, 0, &u8));
  EXPECT_TRUE(ItemU8(v, 1, &u8));
  EXPECT_EQ(u8, 0x12);
}

// The fixture must agree with the layout constants, else every reader test
// built on it proves nothing.
TEST(TarroFixture, HeaderBlockHasTheFixedShape) {
  using namespace tarro_fixture;
  // The set value is one item, 4 bytes of tag and length + 9 of text = 13, the length expected
  // below.
  Bytes h = HeaderBlock({Text(Vrk_Signature, "Vrk Tarro")}, 0x345678, 0x145678, 0xAA);
  ASSERT_EQ(h.size(), kHeaderBlockSize);
  EXPECT_TRUE(IsHeaderPartitionKey(h.data(), h.size(), 0));
  EXPECT_TRUE(IsPrimerPackKey(h.data(), h.size(), kPrimerOffset));
  EXPECT_TRUE(IsVrkMetaDataKey(h.data(), h.size(), kMetaDataOffset));
  // 21 skips the key (16) and the length (5) of the partition pack, as the kPp offsets count from
  // the start of its value.
  EXPECT_EQ(BE64(&h[21 + kPpFooterPartition]), 0x345678u);
  EXPECT_EQ(BE64(&h[21 + kPpHeaderByteCount]), kHeaderByteCount);
  uint64_t len = 0;
  size_t at = 0;
  ASSERT_TRUE(ReadBerLength(h.data(), h.size(), kMetaDataOffset + 16, &len, &at));
  EXPECT_EQ(len, 13u);
  size_t fill = at + len;
  EXPECT_TRUE(IsKlvFillKey(h.data(), h.size(), fill));
  ASSERT_TRUE(ReadBerLength(h.data(), h.size(), fill + 16, &len, &at));
  EXPECT_EQ(at + len, kMainDataKeyOffset);
  // 2097106 is kMainDataKeyOffset less the 21 bytes of the fill's key and length. Here the fill
  // starts at 1773 + 20 + 13 = 1806, so its value has 2095300 bytes.
  EXPECT_EQ(len, 2097106u - fill);
  EXPECT_EQ(0, memcmp(&h[kMainDataKeyOffset], kMainDataKey, 16));
  // Checked by hand because ReadBerLength refuses the 8-byte length form.
  EXPECT_EQ(h[kMainDataKeyOffset + 16], 0x88);
  EXPECT_EQ(BE64(&h[kMainDataKeyOffset + 17]), 0x145678u);
}

}  // namespace
