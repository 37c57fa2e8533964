/*
 * Pins what an IVideoDecoder answers when nothing is overridden, and checks that McSdkDecodeLock
 * lets one thread in at a time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "formathandlers/decoders/VideoDecoder.h"

TEST(VideoDecoderBase, DefaultsAreTheInterfaceContract) {
  IVideoDecoder decoder;
  CVideoTarget target(nullptr);
  EXPECT_EQ(decoder.Decode(nullptr, 0, CTimeCode()), 0);
  EXPECT_EQ(decoder.IsTopFieldFirst(), 1);
  EXPECT_EQ(decoder.UnpackFields(&target, nullptr, true), -1);
  EXPECT_EQ(decoder.StoreCompressedFrame(nullptr, 0, nullptr), 0);
}

TEST(VideoDecoderBase, DecodeLockSerialisesAcrossThreads) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        McSdkDecodeLock lock;
        // fetch_add returns the count before the increment, so anything but 0 means another thread
        // is inside; the yield gives such an overlap more chance to show.
        if (inside.fetch_add(1) != 0) overlap = true;
        std::this_thread::yield();
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap.load());
}
