#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugins/sources/framework/DecodeAhead.h"

namespace {

struct Slot {
  std::unique_ptr<CDecodeWorker> worker;
  int readResult = 0;
  int id = 0;
};

constexpr int kAhead = 2;

struct Fixture {
  Slot slots[kAhead + 1];
  CDecodeAhead<Slot, kAhead> ahead;
  std::vector<int> reads;  // the readResult each started slot gets, in turn
  std::vector<int> started;

  Fixture() {
    for (int i = 0; i <= kAhead; ++i) slots[i].id = i;
  }
  void Fill(const Slot* busy, bool allowed = true) {
    ahead.Fill(
        slots, busy, [allowed] { return allowed; },
        [this](Slot& slot) {
          if (!ahead.Push(slot, "ahead test")) return false;
          slot.readResult = reads.empty() ? 0 : reads[started.size() % reads.size()];
          started.push_back(slot.id);
          if (slot.readResult == 0) slot.worker->Post([id = slot.id] { return 10 + id; });
          return true;
        });
  }
};

// Fills up to the limit with slots other than the busy one, hands them back in
// the order read, and refills the slot given back.
TEST(DecodeAhead, FillsFreeSlotsAndHandsThemBackInOrder) {
  Fixture f;
  f.Fill(&f.slots[0]);
  ASSERT_EQ(f.ahead.Count(), kAhead);
  EXPECT_EQ(f.started, (std::vector<int>{2, 1}));
  Slot& next = f.ahead.Pop();
  EXPECT_EQ(next.id, 2);
  f.Fill(&next);
  EXPECT_EQ(f.started, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(next.worker->Wait(), 12);
  EXPECT_EQ(f.ahead.Pop().id, 1);
  EXPECT_EQ(f.ahead.Pop().id, 0);
  EXPECT_TRUE(f.ahead.Empty());
}

// Nothing is read past a failed read, and nothing at all when ahead reading
// is not allowed.
TEST(DecodeAhead, StopsAtAFailedReadAndWhenNotAllowed) {
  Fixture f;
  f.Fill(nullptr, false);
  EXPECT_TRUE(f.ahead.Empty());
  f.reads = {1};
  f.Fill(nullptr);
  EXPECT_EQ(f.ahead.Count(), 1);
  EXPECT_EQ(f.started.size(), 1u);
}

// Drop waits for the posted decodes and counts only the frames read, so a
// reader steps back over exactly those.
TEST(DecodeAhead, DropCountsTheFramesRead) {
  Fixture f;
  f.reads = {0, 2};
  f.Fill(&f.slots[0]);
  ASSERT_EQ(f.ahead.Count(), 2);
  EXPECT_EQ(f.ahead.Drop(), 1);
  EXPECT_TRUE(f.ahead.Empty());
  for (Slot& s : f.slots) {
    if (s.worker) {
      EXPECT_FALSE(s.worker->Posted());
    }
  }
  EXPECT_EQ(f.ahead.Drop(), 0);
}

}  // namespace
