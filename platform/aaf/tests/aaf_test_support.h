#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/aaf/File.h"

namespace aaf_test {

// Saves and closes the file, then reads its whole image back.
inline std::vector<uint8_t> Saved(aaf::File& f) {
  EXPECT_EQ(f.Save(), aaf::res::kSuccess);
  EXPECT_EQ(f.Close(), aaf::res::kSuccess);
  uint64_t size = 0;
  EXPECT_EQ(f.GetSize(size), aaf::res::kSuccess);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(f.ReadAt(bytes.data(), size, 0), aaf::res::kSuccess);
  return bytes;
}

}  // namespace aaf_test
