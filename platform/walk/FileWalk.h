#pragma once

// Walking the structure of a file (boxes, atoms, KLV, chunks, partitions)
// by offsets and lengths read from the file itself: every move is checked
// before it is made, and every walk ends within a number of steps its file's
// size bounds, whatever the bytes say.

#include <cstdint>

namespace qvn::platform {

// Moves AT on by LEN within a file of SIZE bytes; false, AT unchanged, where
// the sum would pass SIZE (or wrap).
constexpr bool AdvanceWithin(uint64_t& at, uint64_t len, uint64_t size) {
  if (at > size || len > size - at) return false;
  at += len;
  return true;
}

// AT + LEN without wrapping; false, OUT unchanged, where it would wrap.
constexpr bool AddOffset(uint64_t at, uint64_t len, uint64_t& out) {
  if (len > UINT64_MAX - at) return false;
  out = at + len;
  return true;
}

// The steps left to a walk of a file of SIZE bytes whose items take at least
// MINSTEP bytes each: once spent, the walk has stopped moving forward.
class WalkBudget {
 public:
  explicit constexpr WalkBudget(uint64_t size, uint64_t minStep = 1)
      : m_left(size / (minStep == 0 ? 1 : minStep) + 2) {}
  // One more step; false once the file's share is spent.
  constexpr bool Step() {
    if (m_left == 0) return false;
    --m_left;
    return true;
  }

 private:
  uint64_t m_left;
};

}  // namespace qvn::platform
