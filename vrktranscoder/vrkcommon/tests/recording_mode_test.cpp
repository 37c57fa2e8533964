// Time offsets and picture structures of the recording modes, and which
// mode the factory makes.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "vrktranscoder/vrkcommon/RecordingMode.h"

namespace {

struct Case {
  uint32_t sslm;
  int32_t recording;
  bool frame;
  uint32_t k, r;
  int64_t offset;
  int32_t structure;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "sslm " << c.sslm << " mode " << c.recording << (c.frame ? " frame" : " field") << " k " << c.k << " r " << c.r;
}

class RecordingModes : public ::testing::TestWithParam<Case> {};

TEST_P(RecordingModes, OffsetAndStructureOfAnElement) {
  const Case c = GetParam();
  const auto mode = CreateRecordingMode(c.sslm, c.recording, c.frame);
  EXPECT_EQ(mode->GetTimeOffset(c.k, c.r), c.offset);
  EXPECT_EQ(mode->GetPictureStructure(c.k, c.r), c.structure);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordingModes,
    ::testing::Values(
        // Frame codecs: one phase per element, whole frames.
        Case{1, 1, true, 0, 0, 0, 3}, Case{3, 1, true, 2, 0, 2, 3}, Case{2, 2, true, 1, 0, 1, 3},
        // SSLM 3 in field recording: starts +0 +0 +1, then +1 +2 +2.
        Case{3, 1, false, 0, 0, 0, 2}, Case{3, 1, false, 1, 0, 0, 2}, Case{3, 1, false, 2, 0, 1, 2},
        Case{3, 1, false, 0, 1, 1, 2}, Case{3, 1, false, 1, 1, 2, 1}, Case{3, 1, false, 2, 1, 2, 2},
        Case{3, 1, false, 3, 1, 0, 1},
        // Generic field mode, field recording: the second read is raised by
        // the SSLM factor; offset halved; the parity gives the field.
        Case{1, 1, false, 0, 0, 0, 1}, Case{1, 1, false, 0, 1, 0, 2}, Case{2, 1, false, 1, 0, 0, 2},
        Case{2, 1, false, 1, 1, 1, 2}, Case{2, 1, false, 2, 1, 2, 1},
        // Generic field mode, frame recording: offset k, whole frames.
        Case{3, 2, false, 2, 0, 2, 3}, Case{1, 2, false, 0, 1, 0, 3},
        // Only the low byte of the raised index counts.
        Case{1, 2, false, 257, 0, 1, 3}));

TEST(RecordingModeFactory, ChoosesByFrameFlagThenSslmAndMode) {
  EXPECT_NE(dynamic_cast<GenericCodecFrameRecordingMode*>(CreateRecordingMode(3, 1, true).get()), nullptr);
  EXPECT_NE(dynamic_cast<Sslm3xInterlacedCodecFieldRecordingMode*>(CreateRecordingMode(3, 1, false).get()), nullptr);
  EXPECT_NE(dynamic_cast<GenericCodecFieldRecordingMode*>(CreateRecordingMode(3, 2, false).get()), nullptr);
  EXPECT_NE(dynamic_cast<GenericCodecFieldRecordingMode*>(CreateRecordingMode(2, 1, false).get()), nullptr);
}

}  // namespace
