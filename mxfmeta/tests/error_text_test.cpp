/*
 * Checks the lookup of error texts and the conversions between numberings of video types and video
 * standards. The expected values are written out as tables, and ranges are swept past both ends so
 * that unknown input is covered as well as known input.
 */
#include <gtest/gtest.h>

#include <string>

#include "mediavocab/clipmeta/common/VideoStandard.h"
#include "mediavocab/clipmeta/common/VideoType.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"

namespace {

TEST(VrkMXFErrorText, KnownCodesAndTheirNeighbours) {
  // Known codes end at 0x84000025, so 0x84000026 must already be unknown. 0x85000001, 0x04000001
  // and 0x84100001 keep the low part of a known code but differ higher up, which proves that the
  // whole value is compared and not just its low bits.
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0, "Successful"},
      {0x84000000, "Unknown VrkMXF error"},
      {0x84000001, "Unsuccessful"},
      {0x84000005, "Insufficient buffer size"},
      {VRKMXFERR_NOT_SUPPORTED, "Not supported"},
      {VRKMXFERR_INVALID_PARAMETER, "Invalid parameter"},
      {0x8400000D, "Incomplete config"},
      {0x84000011, "Maximum picture size exceeded"},
      {0x84000012, "No data available (wait)"},
      {0x84000013, "Invalid field number"},
      {VRKMXFERR_REGISTRY_ACCESS_FAILED, "Registry access failed"},
      {VRKMXFERR_MUTEX_ACCESS_FAILED, "Mutex access failed"},
      {VRKMXFERR_INVALID_SERIAL_NUMBER, "Invalid serial number"},
      {VRKMXFERR_SECURITY_ACCESS_FAILED, "Security access failed"},
      {0x84000023, "Ext block needed"},
      {0x84000024, "Maximum GOP size exceeded"},
      {0x84000025, "Invalid config"},
      {0x84000026, "Unknown VrkMXF error"},
      {0x85000001, "Unknown VrkMXF error"},
      {0x04000001, "Unknown VrkMXF error"},
      {0x84100001, "Unknown VrkMXF error"},
      {0xFFFFFFFF, "Unknown VrkMXF error"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(VrkMXFGetErrorText(c.code)), c.text) << std::hex << c.code;
}

TEST(VrkMXFErrorText, EveryCodeOfTheTableHasItsOwnText) {
  // 37 is 0x25, the last known number. Comparing each text with its predecessor catches an entry
  // repeated by a slip in the table; n = 1 has no predecessor to compare with.
  for (uint32_t n = 1; n <= 37; ++n) {
    const std::string text = VrkMXFGetErrorText(VRKMXFERR_BASE + n);
    EXPECT_NE(text, "Unknown VrkMXF error") << n;
    if (n > 1) {
      EXPECT_NE(text, VrkMXFGetErrorText(VRKMXFERR_BASE + n - 1)) << n;
    }
  }
  EXPECT_STREQ(VrkMXFGetErrorText(VRKMXFERR_BASE + 10), "Invalid data");
  EXPECT_STREQ(VrkMXFGetErrorText(VRKMXFERR_BASE + 31), "Invalid field parity");
}

TEST(VideoType, TwoFieldTypes) {
  // The sweep starts at -1 and runs to 70, so negative and large types must answer false too.
  for (int t = -1; t <= 70; ++t) {
    const bool expected = t == 4 || t == 8 || t == 9 || t == 11 || t == 13 || t == 16 || t == 18;
    EXPECT_EQ(IsDoubleAudioVideoType(t), expected) << t;
  }
}

TEST(VideoStandard, FourNumberingsConvertInBothDirections) {
  using namespace mxfmeta;
  // clip info, descriptor, format-word nibble
  const int table[][3] = {{1, 1, 0}, {2, 2, 1}, {3, 3, 2}, {4, 4, 3}, {6, 5, 5}};
  // The format-word nibble is one less than the descriptor standard for the first four rows, but
  // the last row breaks that pattern: 6, 5, 5. A conversion by plain subtraction would fail there.
  for (const auto& row : table) {
    EXPECT_EQ(BlockStandardFromInfo(row[0]), row[1]);
    EXPECT_EQ(InfoStandardFromBlock(row[1]), row[0]);
    EXPECT_EQ(FormatWordStandardFromInfo(row[0]), static_cast<uint32_t>(row[2]));
    EXPECT_EQ(FormatWordStandardFromBlock(row[1]), static_cast<uint32_t>(row[2]));
    EXPECT_EQ(InfoStandardFromFormatWord(static_cast<uint32_t>(row[2])), row[0]);
  }
  EXPECT_EQ(BlockStandardFromInfo(INFO_STD_PROXY), BLOCK_STD_NONE);
  EXPECT_EQ(InfoStandardFromBlock(0), 0);
  // 0 means no standard in clip info, and 0xF is its counterpart in the format word, in both
  // directions.
  EXPECT_EQ(FormatWordStandardFromInfo(0), 0xFu);
  EXPECT_EQ(InfoStandardFromFormatWord(0xF), 0);
}

}  // namespace
