/*
 * Checks the pool through its public handles: reuse of a returned target, refusal of bad returns,
 * returns from several threads and the reset of audio targets. The pools and their counters are
 * shared by the whole process, so the tests compare against a snapshot taken at their start
 * instead of absolute values. Each test gives back what it took, which keeps the outstanding count
 * level for the next one.
 */
#include "plugins/sources/framepool/FramePool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "imaging/frame/FourCC.h"

namespace {

TEST(FramePool, HandlesShareOnePoolAndAReturnedTargetComesBackAsNewWithItsPicture) {
  CGlobalVTPool a;
  CGlobalVTPool b;
  const FramePoolCounters before = CGlobalVTPool::Counters();
  CVideoTarget* t = a.new_object();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetFrame()->MemAlloc(720, 576, 2, fourcc::YUY2), 0);
  uint8_t* picture = t->GetFrame()->buffer;
  // Each field set from here on differs from its default, so a field missed by the reset shows up
  // in the checks below.
  t->timeCode = CTimeCode(10, VrkTbx::VS_PAL);
  t->SetFieldMask(1);
  t->useCount = 4;
  t->geometry[2] = 720;
  t->GetInfos()->pictureStructure = 1;
  t->SetDataRange(5, 9);
  EXPECT_EQ(CGlobalVTPool::Counters().outstanding, before.outstanding + 1);

  ASSERT_TRUE(b.delete_object(t));  // back through the other handle
  CVideoTarget* again = b.new_object();
  // Holds because the pool hands out the most recently returned target first.
  EXPECT_EQ(again, t);
  EXPECT_FALSE(again->timeCode.IsValid());
  EXPECT_EQ(again->FieldMask(), 3);
  EXPECT_EQ(again->useCount, 0u);
  EXPECT_EQ(again->geometry[2], 0);
  EXPECT_EQ(again->GetInfos()->pictureStructure, 3);
  int64_t first = -1;
  int64_t last = -1;
  again->GetDataRange(first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  // The picture memory is kept: the same geometry allocates nothing new.
  EXPECT_EQ(again->GetFrame()->buffer, picture);
  ASSERT_EQ(again->GetFrame()->MemAlloc(720, 576, 2, fourcc::YUY2), 0);
  EXPECT_EQ(again->GetFrame()->buffer, picture);

  const FramePoolCounters after = CGlobalVTPool::Counters();
  // The first request creates a target only if none was idle, and the second reuses the one just
  // returned. With before.idle at 0, created grows by 1 while handedOut grows by 2.
  EXPECT_EQ(after.created, before.created + (before.idle == 0 ? 1 : 0));
  EXPECT_EQ(after.handedOut, before.handedOut + 2);
  EXPECT_EQ(after.returned, before.returned + 1);
  EXPECT_TRUE(a.delete_object(again));
}

TEST(FramePool, DoubleForeignAndNullReturnsAreRefusedAndChangeNothing) {
  CGlobalVTPool pool;
  CVideoTarget* t = pool.new_object();
  ASSERT_TRUE(pool.delete_object(t));
  const FramePoolCounters before = CGlobalVTPool::Counters();
  // Lives on the stack, so accepting it would let the pool later delete memory it doesn't own.
  CVideoTarget foreign(new CVideoFrameInfos());
  EXPECT_FALSE(pool.delete_object(t));
  EXPECT_FALSE(pool.delete_object(&foreign));
  EXPECT_FALSE(pool.delete_object(nullptr));
  const FramePoolCounters after = CGlobalVTPool::Counters();
  EXPECT_EQ(after.refused, before.refused + 3);
  EXPECT_EQ(after.idle, before.idle);
  EXPECT_EQ(after.returned, before.returned);
  // The refused pointer is handed out once only.
  CVideoTarget* x = pool.new_object();
  // Had the double return queued t twice, x and y would be the same pointer.
  CVideoTarget* y = pool.new_object();
  EXPECT_NE(x, y);
  EXPECT_TRUE(pool.delete_object(x));
  EXPECT_TRUE(pool.delete_object(y));
}

TEST(FramePool, TargetsReturnFromOtherThreads) {
  CGlobalVTPool pool;
  const FramePoolCounters before = CGlobalVTPool::Counters();
  std::vector<CVideoTarget*> targets;
  for (int i = 0; i < 64; ++i) targets.push_back(pool.new_object());
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      CGlobalVTPool mine;
      // Thread k returns targets k, k+4, k+8 and so on: 16 each, 64 together, with no target
      // returned twice.
      for (size_t i = static_cast<size_t>(k); i < targets.size(); i += 4) EXPECT_TRUE(mine.delete_object(targets[i]));
    });
  }
  for (auto& t : threads) t.join();
  const FramePoolCounters after = CGlobalVTPool::Counters();
  EXPECT_EQ(after.outstanding, before.outstanding);
  EXPECT_EQ(after.returned, before.returned + 64);
}

TEST(FramePool, AudioTargetsComeBackEmptyWithTheNewLayoutAndKeepTheirBuffers) {
  CGlobalATPool pool;
  CAudioTarget* t = pool.new_object();
  t->Allocate(2, 1920);
  t->_nSamples = 1920;
  float* channel = t->Channel(0);
  t->position = 3.5;
  // A swapped channel map and a mono layout, so the identity map and 16 channels expected below
  // can come only from the reset.
  t->channelMap = {1, 0};
  t->layout.Clear();
  t->layout.AddGroup(CAudioLayout::kMono);
  ASSERT_TRUE(pool.delete_object(t));
  EXPECT_FALSE(pool.delete_object(t));
  CAudioTarget* again = pool.new_object();
  ASSERT_EQ(again, t);
  EXPECT_EQ(again->_nSamples, 0u);
  EXPECT_EQ(again->position, 0.0);
  EXPECT_EQ(again->layout.GetChannelCount(), 16);
  ASSERT_EQ(again->channelMap.size(), 16u);
  EXPECT_EQ(again->channelMap[1], 1);
  EXPECT_EQ(again->Channel(0), channel);
  EXPECT_TRUE(pool.delete_object(again));
}

}  // namespace
