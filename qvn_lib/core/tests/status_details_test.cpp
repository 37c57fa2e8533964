#include <gtest/gtest.h>

#include "qvn_lib/core/StatusDetails.h"

namespace {

TEST(StatusDetails, TextsFromStatusOrBareCode) {
  auto full = qvn::MakeStatusDetails(qvn::JobStatusInfo{7, "Clip not found", "Long text", "Try again", "at 10:00"});
  EXPECT_EQ(full.title, "Status [00007] - Clip not found");
  EXPECT_EQ(full.body,
            "----- Status Details ----- \r\nLong text\r\n\r\n----- Tips ----- \r\nTry again\r\n\r\n"
            "----- Extra info ------\r\nat 10:00");
  auto bare = qvn::MakeStatusDetails(qvn::JobStatusInfo{7, "B", "L", "", ""});
  EXPECT_EQ(bare.body, "----- Status Details ----- \r\nL\r\n\r\n");

  const qvn::StatusLookup table = [](int32_t code) -> std::optional<qvn::JobStatusInfo> {
    if (code == 4030) return qvn::JobStatusInfo{0, "Stuck", "Destination stuck", "", ""};
    return std::nullopt;
  };
  auto known = qvn::MakeStatusDetails(4030, table);
  EXPECT_EQ(known.title, "Status [04030] - Stuck");
  EXPECT_EQ(known.body, "----- Status Details ----- \r\nDestination stuck\r\n\r\n");
  auto unknown = qvn::MakeStatusDetails(12, table);
  EXPECT_EQ(unknown.title, "Status [00012] - Unknown status");
  EXPECT_EQ(unknown.body, "There're no more information available for this error.");
  // Codes beyond five digits fit whole.
  EXPECT_EQ(qvn::MakeStatusDetails(-2147483647 - 1, {}).title, "Status [-2147483648] - Unknown status");
  EXPECT_EQ(qvn::MakeStatusDetails(1234567, {}).title, "Status [1234567] - Unknown status");
}

TEST(SerialNumber, RangeAndMultipleOfTen) {
  using K = qvn::SerialNumberCheck;
  struct Case {
    const char* text;
    K::Kind kind;
    uint32_t value;
  } cases[] = {
      {"15", K::kRoundDown, 10},  {"10", K::kAccepted, 10},   {"163330", K::kAccepted, 163330},
      {"9", K::kRefused, 0},      {"163340", K::kRefused, 0}, {"163329", K::kRoundDown, 163320},
      {"abc", K::kRefused, 0},    {"", K::kRefused, 0},       {"-20", K::kRefused, 0},
      {"99999999999", K::kRefused, 0}, {" 120 ", K::kAccepted, 120},
  };
  for (const auto& c : cases) {
    const auto check = qvn::CheckSerialNumber(c.text);
    EXPECT_EQ(check.kind, c.kind) << c.text;
    EXPECT_EQ(check.value, c.value) << c.text;
  }
  EXPECT_EQ(qvn::SerialRoundingQuestion(10), "Serial Number MUST be a multiple of 10 !!\n\nSelected Serial will be: 10");
}

}  // namespace
