// The dictionary's labels against their registered bytes, and the prefix test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mediavocab/mxf/KlvBytes.h"
#include "mediavocab/mxf/MxfDictionary.h"

namespace {

using namespace Vrk_Mxf::Dictionary;

// Each row sets a label as the dictionary builds it beside its 16 bytes written out in full, so an
// error in a shared prefix or a helper cannot hide on both sides.
TEST(MxfDictionary, LabelsAreTheRegisteredBytes) {
  struct Case {
    const char* name;
    UL got;
    UL registered;
  } cases[] = {
      {"primer pack", kPrimerKey,
       {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00}},
      {"closed complete header partition", PartitionKey(0x02, 0x04),
       {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00}},
      {"OP1a", kOp1a, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00}},
      {"fill, version 2", kFillKeyV2,
       {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00}},
      {"D-10 picture element", ElementKey(0x05, 0x01, 0x01, 0x00),
       {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00}},
      {"instance UID property", *LabelOf(0x3C0A),
       {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.registered) << c.name;

  // `Prefixed` puts the four common bytes 06 0E 2B 34 in front of the 8 given ones, making the 12
  // leading bytes that element keys share.
  const auto head = Prefixed({0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01});
  EXPECT_EQ(std::vector<std::uint8_t>(head.begin(), head.end()),
            (std::vector<std::uint8_t>{0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01}));
  EXPECT_EQ(head, kElementKeyPrefix);
}

TEST(MxfDictionary, PrefixTestLooksAtEachOfItsFourBytes) {
  EXPECT_TRUE(HasSmptePrefix(kPrimerKey.data()));
  for (std::size_t i = 0; i < 4; ++i) {
    UL k = kPrimerKey;
    // The XOR is certain to change the byte, whatever its value. The copy is taken afresh in each
    // pass, so exactly one byte is wrong at a time.
    k[i] ^= 0x01;
    EXPECT_FALSE(HasSmptePrefix(k.data())) << "byte " << i;
  }
  // The UMID's own designator differs in byte 1.
  EXPECT_FALSE(HasSmptePrefix(kUmidHead.data()));
}

TEST(MxfDictionary, PrimerOfEntriesAlone) {
  const TagLabel entries[] = {{0x8001, Label({0x01, 0x01, 0x01, 0x01, 0x0F, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01})},
                              {0x3C0A, *LabelOf(0x3C0A)}};
  Vrk_Mxf::KlvBytes b;
  WritePrimer(b, entries);
  // 64 bytes: the key, a 4-byte length, the 8-byte batch header and two entries of a 2-byte tag
  // and a 16-byte label.
  ASSERT_EQ(b.Size(), 16u + 4 + 8 + 2 * 18);
  EXPECT_TRUE(std::equal(kPrimerKey.begin(), kPrimerKey.end(), b.v.begin()));
  // 0x2C is 44, the batch header of 8 and 2 x 18. The last two bytes are the first tag, so its
  // label starts at 16 + 14 = 30, the second tag at 46 and the second label at 48.
  const std::vector<std::uint8_t> lengthAndBatch = {0x83, 0x00, 0x00, 0x2C, 0, 0, 0, 2, 0, 0, 0, 18, 0x80, 0x01};
  EXPECT_TRUE(std::equal(lengthAndBatch.begin(), lengthAndBatch.end(), b.v.begin() + 16));
  EXPECT_TRUE(std::equal(entries[0].label.begin(), entries[0].label.end(), b.v.begin() + 30));
  EXPECT_EQ(b.v[46], 0x3C);
  EXPECT_EQ(b.v[47], 0x0A);
  EXPECT_TRUE(std::equal(entries[1].label.begin(), entries[1].label.end(), b.v.begin() + 48));
}

}  // namespace
