/*
 * Drives the ring-buffer FIFO through its two ByteStream ends, write and read. Bytes enter either
 * by copy with push, or in place with request followed by confirm, and leave the same two ways.
 * freeSpace means room left on the write end and bytes waiting on the read end, so the tests use
 * it to see both sides of one fill level. One test compares random traffic with a plain deque, and
 * the last follows a control call from the write end to a handler on the read end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "platform/codec/kit/ByteStream.h"

namespace kit = qvn::platform::codec::kit;

namespace {

// Frees the FIFO on scope exit, which also covers the early return of a failed ASSERT.
struct FifoGuard {
  kit::FifoStream* fifo;
  ~FifoGuard() { kit::FreeFifoBufstream(fifo); }
};

// Seed 3 gives 3, 10, 17 and so on. As 7 is odd, the sequence repeats only after 256 bytes, so a
// small shift in position shows up in a compare.
std::vector<uint8_t> Pattern(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

TEST(FifoStream, RefusesAWindowLargerThanTheCapacity) {
  EXPECT_EQ(kit::OpenFifoBufstream(100, 101), nullptr);
  FifoGuard g{kit::OpenFifoBufstream(100, 100)};
  ASSERT_NE(g.fifo, nullptr);
  EXPECT_EQ(g.fifo->write.flags, 1u);
  EXPECT_EQ(g.fifo->read.flags, 0u);
  // The chunk size is one below the window: 99 for a window of 100.
  EXPECT_EQ(g.fifo->write.chunkSize(&g.fifo->write), 99u);
  EXPECT_EQ(g.fifo->write.split, nullptr);
  EXPECT_EQ(g.fifo->read.release, nullptr);
}

// A write window that runs past the ring's end is handed out whole and shows
// up whole on the read side.
TEST(FifoStream, WrappingWindowIsContiguousOnBothSides) {
  constexpr uint32_t kCapacity = 2097152, kWindow = 65536;
  FifoGuard g{kit::OpenFifoBufstream(kCapacity, kWindow)};
  ASSERT_NE(g.fifo, nullptr);
  kit::ByteStream* w = &g.fifo->write;
  kit::ByteStream* r = &g.fifo->read;
  // Fill up to 1000 bytes before the end, then drain everything.
  const uint32_t first = kCapacity - 1000;
  std::vector<uint8_t> sink(first);
  std::vector<uint8_t> a = Pattern(first, 1);
  ASSERT_EQ(w->push(w, a.data(), first), first);
  ASSERT_EQ(r->push(r, sink.data(), first), first);
  EXPECT_EQ(r->freeSpace(r), 0u);

  // Both positions now stand at 2096152, so this window of 65535 bytes has 1000 before the ring's
  // end and 64535 beyond it.
  const std::vector<uint8_t> b = Pattern(kWindow - 1, 9);
  uint8_t* window = w->request(w, kWindow - 1);
  ASSERT_NE(window, nullptr);
  std::memcpy(window, b.data(), b.size());
  EXPECT_EQ(w->confirm(w, kWindow - 1), kWindow - 1);
  EXPECT_EQ(r->freeSpace(r), kWindow - 1);

  const uint8_t* out = r->request(r, kWindow - 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::memcmp(out, b.data(), b.size()), 0);
  EXPECT_EQ(r->confirm(r, kWindow - 1), kWindow - 1);
  EXPECT_EQ(r->freeSpace(r), 0u);
}

TEST(FifoStream, FullAndShortSidesReturnNullWithoutBlocking) {
  FifoGuard g{kit::OpenFifoBufstream(16, 4)};
  kit::ByteStream* w = &g.fifo->write;
  kit::ByteStream* r = &g.fifo->read;
  const std::vector<uint8_t> a = Pattern(20, 3);
  EXPECT_EQ(w->push(w, a.data(), 20), 16u);  // reader at the start: all 16
  EXPECT_EQ(w->freeSpace(w), 0u);
  EXPECT_EQ(w->request(w, 1), nullptr);
  std::vector<uint8_t> out(20);
  // Reading by copy is all or nothing, unlike the short write above: 17 wanted with 16 held moves
  // nothing, and the next call still finds all 16.
  EXPECT_EQ(r->push(r, out.data(), 17), 0u);
  EXPECT_EQ(r->push(r, out.data(), 16), 16u);
  EXPECT_EQ(std::memcmp(out.data(), a.data(), 16), 0);
  EXPECT_EQ(r->request(r, 1), nullptr);
}

// Any mix of windows and copies, either side, keeps the byte order.
TEST(FifoStream, RandomTrafficKeepsEveryByteInOrder) {
  for (uint32_t window : {1u, 5u, 64u}) {
    SCOPED_TRACE(window);
    FifoGuard g{kit::OpenFifoBufstream(100, window)};
    kit::ByteStream* w = &g.fifo->write;
    kit::ByteStream* r = &g.fifo->read;
    std::mt19937 rng(window);
    std::deque<uint8_t> model;
    uint8_t next = 0;
    uint64_t moved = 0;
    for (int step = 0; step < 20000; ++step) {
      // n stays within 1 to window, so no request asks for more than the FIFO was opened with.
      const uint32_t n = 1 + rng() % window;
      ASSERT_LE(w->freeSpace(w) + r->freeSpace(r), 100u + window);  // moved tails sit in the zone
      ASSERT_EQ(r->freeSpace(r), model.size());
      switch (rng() % 4) {
        case 0: {
          uint8_t* p = w->request(w, n);
          if (!p) break;
          for (uint32_t i = 0; i < n; ++i) p[i] = next++;
          ASSERT_EQ(w->confirm(w, n), n);
          // The cast wraps as the counter does: with next at 2 after n = 5, the first byte is -3,
          // which is 253.
          for (uint32_t i = 0; i < n; ++i) model.push_back(static_cast<uint8_t>(next - n + i));
          break;
        }
        case 1: {
          std::vector<uint8_t> in(n);
          for (auto& b : in) b = next++;
          const uint32_t took = w->push(w, in.data(), n);
          // A short push gives back the values that were not taken: n = 5, took = 3 and next = 12
          // puts next back to 10.
          next = static_cast<uint8_t>(next - (n - took));
          model.insert(model.end(), in.begin(), in.begin() + took);
          break;
        }
        case 2: {
          const uint8_t* p = r->request(r, n);
          if (!p) {
            ASSERT_LT(model.size(), n);
            break;
          }
          for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(p[i], model[i]);
          ASSERT_EQ(r->confirm(r, n), n);
          model.erase(model.begin(), model.begin() + n);
          moved += n;
          break;
        }
        default: {
          std::vector<uint8_t> out(n);
          if (r->push(r, out.data(), n) != n) {
            ASSERT_LT(model.size(), n);
            break;
          }
          for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], model[i]);
          model.erase(model.begin(), model.begin() + n);
          moved += n;
        }
      }
    }
    EXPECT_GT(moved, 50u * 100);  // round the ring many times
  }
}

// Keeps the three numbers of a call and returns 7, a value the caller can recognise on the write
// end.
uint32_t Recorder(kit::ByteStream* self, uint32_t offset, uint32_t code, void*, uint32_t size) {
  auto* seen = static_cast<std::vector<uint32_t>*>(self->driveContext);
  seen->insert(seen->end(), {offset, code, size});
  return 7;
}

TEST(FifoStream, WriteSideControlReachesTheReadSidesConsumer) {
  FifoGuard g{kit::OpenFifoBufstream(64, 8)};
  kit::ByteStream* w = &g.fifo->write;
  EXPECT_EQ(w->control(w, 1, 0x100, nullptr, 0), 0u);
  std::vector<uint32_t> seen;
  // Recorder finds its vector through self->driveContext, which is set on the read stream alone,
  // so the call must arrive with that stream as self.
  g.fifo->read.control = &Recorder;
  g.fifo->read.driveContext = &seen;
  EXPECT_EQ(w->control(w, 5, 0x1B3, nullptr, 4), 7u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{5, 0x1B3, 4}));
}

}  // namespace
