// Blocks held by the manager: acceptance, lookup by field, stepping over
// block deltas, flushing and release.

#include <gtest/gtest.h>

#include "transcoder/editblockreader/BlockManager.h"
#include "transcoder/editblockreader/tests/BlockClip.h"

namespace {

using namespace blockclip;
using VrkEditBlockReader::CBlockManager;

// Three blocks of fields [1000,1003[ [1003,1006[ [1006,1008[.
struct Three {
  // Eight fields at three pictures to a block split 3 + 3 + 2, so the last block is shorter than
  // the others.
  IntraClip clip{8};
  std::vector<Bytes> bytes;
  // The block bytes are copied out of the pool so that a test can edit them or wrap them again.
  Three() {
    EXPECT_EQ(clip.blocks.Count(), 3u);
    for (std::size_t i = 0; i < clip.blocks.Count(); ++i) bytes.push_back(clip.blocks.Copy(i));
  }
};

TEST(BlockManager, AcceptsOnceFindsByFieldAndStepsToFollowingBlocks) {
  Three t;
  CBlockManager m;
  std::vector<IBlock*> held;
  for (const auto& b : t.bytes) {
    // Ownership goes over with release(); the raw pointer stays usable because the manager keeps
    // an accepted block until it is flushed or destroyed.
    held.push_back(MakeBlock(b).release());
    ASSERT_EQ(m.ProcessBlock(held.back()), 0);
  }
  EXPECT_EQ(m.ProcessBlock(held[1]), 0);  // already held: nothing changes
  EXPECT_EQ(m.GetBlockCount(), 3u);
  EXPECT_EQ(m.GetFirstField(), 1000u);
  EXPECT_EQ(m.GetEndField(), 1008u);

  const struct {
    std::uint32_t field;
    std::size_t block;
  } finds[] = {{1000, 0}, {1002, 0}, {1003, 1}, {1005, 1}, {1006, 2}, {1007, 2}};
  for (const auto& f : finds) EXPECT_EQ(m.FindBlock(f.field)->pBlock, held[f.block]) << f.field;
  // The end field is exclusive: 1007 is still in the last block, while 1008 is already outside.
  for (std::uint32_t f : {999u, 1008u}) EXPECT_THROW(m.FindBlock(f), VrkEditBlockReader::block_not_found_exception) << f;

  const auto first = m.FindBlock(1000);
  EXPECT_EQ(m.GetNextBlock(first, 1)->pBlock, held[1]);
  EXPECT_EQ(m.GetNextBlock(first, 2)->pBlock, held[2]);
  EXPECT_EQ(m.ResolveDelta(first, 0)->pBlock, held[0]);
  // Two steps reach the third and last block, so a third step has nowhere to land.
  EXPECT_THROW(m.GetNextBlock(first, 3), VrkEditBlockReader::block_not_found_exception);
}

TEST(BlockManager, FlushReleasesBlocksEndingAtOrBeforeTheFieldAndTheRestAtDestruction) {
  Three t;
  // The counter outlives the inner scope, because the manager releases its remaining blocks when
  // that scope closes.
  int released = 0;
  {
    CBlockManager m;
    for (const auto& b : t.bytes) ASSERT_EQ(m.ProcessBlock(MakeBlock(b, &released).release()), 0);
    // The first block covers 1000 to 1002 and ends at 1003, so a reader at field 1002 still needs
    // it.
    m.FlushBlock(1002);  // one less than the first end field
    EXPECT_EQ(released, 0);
    m.FlushBlock(1003);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(m.GetFirstField(), 1003u);
    // Repeating the flush changes nothing, since the next block ends at 1006.
    m.FlushBlock(1003);
    EXPECT_EQ(released, 1);
  }
  EXPECT_EQ(released, 3);
}

TEST(BlockManager, RefusedBlocksStayTheCallers) {
  Three t;
  int released = 0;
  const struct {
    const char* name;
    Bytes bytes;
  } refused[] = {
      {"no descriptor", Bytes(0x200000, 0)},
      {"cut short", Bytes(t.bytes[0].begin(), t.bytes[0].begin() + 0x100000)},
      {"no channel", Edit(t.bytes[0], [](Bavd& d) { d.SetSimultaneousCount(0); })},
      {"no field per record", Edit(t.bytes[0], [](Bavd& d) { d.SetFieldsPerPicture(0); })},
      {"empty", Bytes()},
  };
  CBlockManager m;
  for (const auto& r : refused) {
    // Only get() is passed, so the test's pointer frees the block at the end of each round. A
    // manager that kept a refused block would release it a second time and push the counter past
    // 5.
    BlockPtr block = MakeBlock(r.bytes, &released);
    EXPECT_EQ(m.ProcessBlock(block.get()), 1) << r.name;
  }
  EXPECT_EQ(m.ProcessBlock(nullptr), 1);
  EXPECT_EQ(m.GetBlockCount(), 0u);
  EXPECT_EQ(released, 5);  // by the test's own pointers, each once
}

TEST(BlockManager, EmptyBlockHoldsEveryLaterFieldAndAnEmptyManagerThrows) {
  Three t;
  CBlockManager m;
  try {
    m.GetFirstField();
    FAIL() << "no exception";
  } catch (const VrkEditBlockReader::empty_block_list_exception& e) {
    EXPECT_STREQ(e.what(), "No block available");
  }
  EXPECT_THROW(m.GetEndField(), VrkEditBlockReader::empty_block_list_exception);
  EXPECT_THROW(m.FindBlock(1000), VrkEditBlockReader::block_not_found_exception);

  IBlock* first = MakeBlock(t.bytes[0]).release();
  ASSERT_EQ(m.ProcessBlock(first), 0);
  // With its counts cleared, the block still starts at 1003 but has no end of its own, so lookups
  // from 1003 upwards land in it.
  IBlock* end = MakeBlock(Edit(t.bytes[1], [](Bavd& d) { d.ClearCounts(); })).release();
  ASSERT_EQ(m.ProcessBlock(end), 0);
  EXPECT_EQ(m.FindBlock(1002)->pBlock, first);
  for (std::uint32_t f : {1003u, 1004u, 5000000u}) EXPECT_EQ(m.FindBlock(f)->pBlock, end) << f;
  EXPECT_THROW(m.GetNextBlock(m.FindBlock(1003), 1), VrkEditBlockReader::block_not_found_exception);
  // The empty block adds no fields, so the end stays at its first field.
  EXPECT_EQ(m.GetEndField(), 1003u);
}

}  // namespace
