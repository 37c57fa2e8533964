/*
 * Checks the QuickTime option mask and the writer type grouping from WriterFlags.h against fixed
 * expectations. One test builds a configuration per table row and compares the mask; the other
 * walks the type numbers on both sides of the group.
 */
#include <gtest/gtest.h>

#include "vrkdatareader/base/WriterFlags.h"

namespace {

struct FlagCase {
  const char* name;
  int32_t writerType;
  int audioBits;  // -1: left at its default
  uint8_t audioBitsDefault;
  uint8_t bigEndian, single, async;
  int32_t want;
};

TEST(WriterFlags, QuickTimeOptionMask) {
  // The masks are sums of bits: the first row is 0x01 for type 2, 0x02 for 24-bit audio and 0x04
  // for little-endian, so 0x07. A single audio file adds 0x08 and async 0x10.
  const FlagCase cases[] = {
      {"movie, 24-bit little-endian", 2, 24, 16, 0, 0, 0, 0x07},
      {"reference, default 16, big-endian, single, async", 6, -1, 16, 1, 1, 1, 0x18},
      {"movie with single audio file", 2, 16, 16, 1, 1, 0, 0x09},
      {"set 16", 6, 16, 16, 1, 0, 0, 0x00},
      {"set 20", 6, 20, 16, 1, 0, 0, 0x00},
      {"set 32", 6, 32, 16, 1, 0, 0, 0x00},
      {"default 24 while at default", 6, -1, 24, 1, 0, 0, 0x02},
      {"set 16 over a default of 24", 6, 16, 24, 1, 0, 0, 0x00},
      {"everything", 2, 24, 16, 0, 1, 1, 0x1f},
      {"none", -1, -1, 16, 1, 0, 0, 0x00},
  };
  for (const FlagCase& c : cases) {
    FormatWriterConfigFields cfg;
    cfg.writerType = c.writerType;
    cfg.audioBitsDefault = c.audioBitsDefault;
    // Skipped for -1, so that the row's default decides the depth.
    if (c.audioBits >= 0) cfg.SetAudioBits(static_cast<uint8_t>(c.audioBits));
    cfg.bigEndianAudio = c.bigEndian;
    cfg.singleAudioFile = c.single;
    cfg.asyncWrite = c.async;
    const int32_t got = GetQTWriterFlags(cfg);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(got & ~0x1f, 0) << c.name;
  }
}

TEST(WriterFlags, VrkWriterTypeGroup) {
  for (int32_t t = -1; t <= 20; ++t) EXPECT_EQ(IsVrkWriterType(t), t >= 3 && t <= 5) << t;
  EXPECT_FALSE(IsVrkWriterType(1000));
  EXPECT_FALSE(IsVrkWriterType(-5));
}

}  // namespace
