/*
 * Draws 200 strings from qvn::MakeUuidString and checks each for length 36, hyphens at positions 8
 * and 23, a '1' at position 14 and upper-case hex digits, then that none repeats.
 */
#include "mediavocab/clipinfo/Uuid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

TEST(UuidTest, UpperCaseHyphenatedAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = qvn::MakeUuidString();
    ASSERT_EQ(u.size(), 36u);
    EXPECT_EQ(u[8], '-');
    EXPECT_EQ(u[23], '-');
    EXPECT_EQ(u[14], '1') << "time-based version";
    for (char c : u) EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
