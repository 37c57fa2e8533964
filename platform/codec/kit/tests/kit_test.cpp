/*
 * Checks three parts of the kit without any media files: the ring that buffers output bytes, the
 * AAC encoder's refusals, and the lock shared by encoders in a process. The ring is filled through
 * its ByteStream interface, the same one the encoder receives as its output in the second test.
 * The lock is probed from a second thread through a mutex opened by name.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "platform/codec/kit/AacEncoder.h"
#include "platform/codec/kit/ByteStream.h"
#include "platform/codec/kit/lock/EncoderGlobalLock.h"
#include "platform/win32/NamedMutex.h"

namespace kit = qvn::platform::codec::kit;

namespace {

// Reads all unread bytes as one run from the read pointer, so it depends on the ring never
// splitting them at its end.
std::string Bytes(const kit::RingStream* ring) {
  return std::string(reinterpret_cast<const char*>(kit::RingReadPointer(ring)), kit::RingReadable(ring));
}

// Returns how many bytes the ring took, which is less than the string's size when room runs out.
uint32_t Push(kit::RingStream* ring, const std::string& s) {
  kit::ByteStream* stream = kit::RingAsStream(ring);
  return stream->push(stream, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}

TEST(RingStream, KeepsUnreadBytesContiguousAndCutsPushesShortWhenFull) {
  kit::RingStream* ring = kit::CreateRingStream(8, 2);  // 10 bytes in all
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(Push(ring, "abcdefg"), 7u);
  // Leaves 2 unread bytes at offset 5 with 3 free after them, so the next push of 5 cannot fit
  // without a move.
  kit::RingConsume(ring, 5);
  EXPECT_EQ(Bytes(ring), "fg");
  // Past the end: the unread bytes move to the front and stay in order.
  EXPECT_EQ(Push(ring, "hijkl"), 5u);
  EXPECT_EQ(Bytes(ring), "fghijkl");
  // Only the free room is taken.
  EXPECT_EQ(Push(ring, "mnopq"), 3u);
  EXPECT_EQ(Bytes(ring), "fghijklmno");
  // Asking for more than the 10 unread bytes just empties the ring.
  kit::RingConsume(ring, 100);
  EXPECT_EQ(kit::RingReadable(ring), 0u);
  EXPECT_EQ(Push(ring, "0123456789"), 10u);
  kit::FreeRingStream(ring);
  EXPECT_EQ(ring, nullptr);
}

TEST(AacEncoderKit, RefusesSettingsAndOutputItCannotUse) {
  kit::AacEncoderSettings settings{};
  kit::AacEncoderDefaults(&settings, 0);
  EXPECT_EQ(kit::AacEncoderCheck(&kit::KitResources, &settings, 0, 44100, 0x1000, 0), 0);
  EXPECT_NE(kit::AacEncoderCheck(&kit::KitResources, &settings, 0, 44000, 0x1000, 0), 0);
  kit::AacEncoderSettings bad = settings;
  bad.bitsPerSample = 20;
  EXPECT_NE(kit::AacEncoderCheck(&kit::KitResources, &bad, 0, 48000, 0x1000, 0), 0);
  EXPECT_EQ(kit::AacEncoderCreate(&kit::KitResources, &bad, 0, -1, 48000), nullptr);

  kit::AacEncoder* encoder = kit::AacEncoderCreate(&kit::KitResources, &settings, 0, -1, 48000);
  ASSERT_NE(encoder, nullptr);
  // Two whole stereo 16-bit frames, so the size is not what makes the encode fail.
  const uint8_t pcm[8] = {};
  EXPECT_NE(kit::AacEncoderEncode(encoder, pcm, 8), 0) << "no output stream yet";
  // A ring too small for one frame makes the encode fail, not lose data quietly.
  kit::RingStream* tiny = kit::CreateRingStream(4, 0);
  ASSERT_EQ(kit::AacEncoderInit(encoder, kit::RingAsStream(tiny)), 0);
  EXPECT_NE(kit::AacEncoderEncode(encoder, pcm, 6), 0) << "not a whole number of stereo 16-bit frames";
  // 16384 bytes are 4096 stereo frames, or four AAC frames of 1024 samples.
  std::vector<uint8_t> loud(4 * 1024 * 4);
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<uint8_t>(i * 37);
  EXPECT_NE(kit::AacEncoderEncode(encoder, loud.data(), static_cast<uint32_t>(loud.size())), 0);
  // The encoder was given the ring as its output, so it goes first.
  kit::AacEncoderFree(encoder);
  kit::FreeRingStream(tiny);
}

TEST(EncoderGlobalLock, IsNamedAfterTheProcessAndExcludesOtherHolders) {
  char expected[40];
  std::snprintf(expected, sizeof expected, "McSDKEncGlobalLock%08X", static_cast<unsigned>(::getpid()));
  EXPECT_EQ(kit::EncoderGlobalLockName(), expected);

  // Another thread probing the same named mutex finds it taken while held.
  auto probe = [] {
    // A new thread is needed because the holder's own thread could take the mutex again; the zero
    // timeout keeps the probe from blocking.
    return std::async(std::launch::async, [] {
             qvn::platform::NamedMutex mutex(kit::EncoderGlobalLockName());
             const auto status = mutex.Lock(0);
             if (status == qvn::platform::WaitStatus::Signaled) mutex.Unlock();
             return status;
           }).get();
  };
  {
    kit::EncoderGlobalLock lock;
    EXPECT_EQ(probe(), qvn::platform::WaitStatus::TimedOut);
    kit::EncoderGlobalLock again;  // the same thread may take it again
  }
  EXPECT_EQ(probe(), qvn::platform::WaitStatus::Signaled);
}

}  // namespace
