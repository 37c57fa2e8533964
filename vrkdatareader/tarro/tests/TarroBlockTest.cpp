/*
 * Builds blocks with MakeBlock and checks that the TarroDataReader block objects find the fields'
 * elements in them. An object gets a whole block through SetBuffer, or only its descriptor through
 * SetBlockInfo; both give the field limits, but only the first gives data. The descriptor lies at
 * the start of the block, or near the end in a table block, which decides what a shortened buffer
 * can still answer.
 */
#include <gtest/gtest.h>

#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"
#include "vrkdatareader/tarro/TarroBlock.h"

namespace {

using namespace ovxftptest;
using TarroDataReader::COvxBlock;

// MakeBlock takes writerType, CreateBlock takes readerType and size. They differ for the last
// kind: written as 3, it is created as type 2 with 0x800000 bytes, and BlockType() then reports 3.
struct Kind {
  int writerType;
  uint32_t readerType;
  uint32_t size;
} kKinds[] = {{1, 1, 0x200000}, {2, 2, 0x200000}, {3, 2, 0x800000}};

TEST(TarroBlock, EveryFieldsElementIsFoundInEachKindOfBlock) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.writerType);
    ClipSpec spec;
    spec.blockType = k.writerType;
    std::map<uint32_t, Bytes> fields;
    Bytes block = MakeBlock(spec, 2000, 40, &fields);
    auto b = TarroDataReader::CreateBlock(k.readerType, k.size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BlockType(), k.writerType == 3 ? 3u : k.readerType);
    // A table block's descriptor starts 2048 bytes before the end of its 2 MB.
    const uint8_t* info = block.data() + (k.readerType == 1 ? 0x1FF800 : 0);
    EXPECT_TRUE(b->IsValidBuffer(info));
    EXPECT_EQ(b->GetFieldData(0, nullptr), nullptr);  // no block yet
    ASSERT_EQ(b->SetBuffer(block.data(), static_cast<uint32_t>(block.size())), 0);
    EXPECT_EQ(b->GetFirstField(), 2000u);
    EXPECT_EQ(b->GetEndField(), 2040u);
    EXPECT_EQ(b->GetVideoElementsPerFrame(), 1u);
    EXPECT_EQ(b->GetInfoAddress(), info);
    for (uint32_t f = 2000; f < 2040; ++f) {
      uint32_t n = 0;
      const uint8_t* p = b->GetFieldData(b->GetFieldIndexInBlock(f), &n);
      ASSERT_NE(p, nullptr) << f;
      const uint8_t* q = p;
      // Moves q and n on to the bytes MakeBlock recorded for the field; the element as found still
      // has data in front of them.
      ASSERT_EQ(RemoveSMPTEData(&q, &n), 0);
      EXPECT_EQ(Bytes(q, q + n), fields.at(f)) << f;
    }
    // The descriptor alone gives the same limits, and no data.
    ASSERT_EQ(b->SetBlockInfo(info), 0);
    EXPECT_EQ(b->GetEndField(), 2040u);
    EXPECT_EQ(b->GetFieldData(3, nullptr), nullptr);
  }
}

// The block holds fields 2000 to 2039. Numbers outside are clamped to the nearest index, not
// refused, so a caller has to check the limits itself to notice a field that isn't there.
TEST(TarroBlock, FieldIndexesAreLimitedToTheBlock) {
  ClipSpec spec;
  Bytes block = MakeBlock(spec, 2000, 40, nullptr);
  TarroDataReader::COvx8MBBlock b(0x200000);
  ASSERT_EQ(b.SetBuffer(block.data(), static_cast<uint32_t>(block.size())), 0);
  EXPECT_EQ(b.GetFieldIndexInBlock(10), 0u);
  EXPECT_EQ(b.GetFieldIndexInBlock(2000), 0u);
  EXPECT_EQ(b.GetFieldIndexInBlock(2017), 17u);
  EXPECT_EQ(b.GetFieldIndexInBlock(2039), 39u);
  EXPECT_EQ(b.GetFieldIndexInBlock(999999), 39u);
}

TEST(TarroBlock, ElementsOutsideWhatWasReadAreRefused) {
  ClipSpec spec;
  Bytes block = MakeBlock(spec, 2000, 40, nullptr);
  TarroDataReader::COvx8MBBlock whole(0x200000), cut(0x200000);
  ASSERT_EQ(whole.SetBuffer(block.data(), static_cast<uint32_t>(block.size())), 0);
  // The element lying furthest into the block, and the one nearest its start.
  uint32_t n = 0, lastIndex = 0, firstIndex = 0, lastSize = 0;
  const uint8_t* last = nullptr;
  const uint8_t* first = nullptr;
  for (uint32_t i = 0; i < 40; ++i) {
    uint32_t size = 0;
    const uint8_t* p = whole.GetFieldData(i, &size);
    ASSERT_NE(p, nullptr);
    // Compared by address, so the test doesn't depend on elements lying in field order.
    if (last == nullptr || p > last) last = p, lastIndex = i, lastSize = size;
    if (first == nullptr || p < first) first = p, firstIndex = i;
  }
  // A block cut inside that element: the descriptor is there, the element is not.
  const auto cutAt = static_cast<uint32_t>(last - block.data()) + lastSize / 2;
  ASSERT_EQ(cut.SetBuffer(block.data(), cutAt), 0);
  EXPECT_EQ(cut.GetFieldData(lastIndex, &n), nullptr);
  EXPECT_NE(cut.GetFieldData(firstIndex, &n), nullptr);
  // A table block needs its table, at its end.
  TarroDataReader::COvx2MBBlock table;
  // Half of the 2 MB ends before 0x1FF800, where the table would start, so SetBuffer fails and the
  // object has no data to give.
  EXPECT_EQ(table.SetBuffer(block.data(), 0x100000), -1);
  EXPECT_EQ(table.GetFieldData(0, &n), nullptr);
}

// The table descriptor begins with two little-endian 32-bit numbers, first field and end field: E8
// 03 is 1000, 10 04 is 1040.
TEST(TarroBlock, DescriptorRecognitionAndCreation) {
  uint8_t bavd[8] = {'B', 'A', 'V', 'D', 0, 0, 0, 0};
  uint8_t table[8] = {0xE8, 0x03, 0, 0, 0x10, 0x04, 0, 0};  // 1000 .. 1040
  uint8_t wide[8] = {0xE8, 0x03, 0, 0, 0xE8, 0x04, 0, 0};   // 256 fields: too many
  TarroDataReader::COvx2MBBlock t;
  TarroDataReader::COvx8MBBlock b(0x800000);
  EXPECT_TRUE(t.IsValidBuffer(table));
  EXPECT_FALSE(t.IsValidBuffer(wide));
  // Read as a table, these bytes give 0x44564142 as first field and 0 as end, which is no rising
  // range.
  EXPECT_FALSE(t.IsValidBuffer(bavd));
  EXPECT_TRUE(b.IsValidBuffer(bavd));
  EXPECT_FALSE(b.IsValidBuffer(table));
  EXPECT_EQ(t.GetDataOffset(), 0x1FF800u);
  EXPECT_EQ(b.DataLimit(), 0x800000u);
  EXPECT_EQ(TarroDataReader::COvx8MBBlock(0x200000).DataLimit(), 0x200000u);
  // Type 3 is what BlockType() reports for an 8 MB block, but CreateBlock doesn't accept it; such
  // a block is asked for as type 2.
  EXPECT_EQ(TarroDataReader::CreateBlock(3, 0x800000), nullptr);
  EXPECT_EQ(TarroDataReader::CreateBlock(0, 0x800000), nullptr);
}

}  // namespace
