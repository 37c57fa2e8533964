// Picture indices and structures of the recording modes, and which mode the
// factory makes.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "mediavocab/vrkcommon/RecordingMode.h"

namespace {

struct Case {
  uint8_t sslm;
  int32_t fieldMode;
  int32_t frameCoded;
  uint8_t record;
  int64_t field;
  uint8_t index;
  int32_t structure;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "sslm " << int(c.sslm) << " mode " << c.fieldMode << " frame-coded " << c.frameCoded << " record "
      << int(c.record) << " field " << c.field;
}

class RecordingModes : public ::testing::TestWithParam<Case> {};

TEST_P(RecordingModes, IndexAndStructureOfARecord) {
  const Case c = GetParam();
  const auto mode = CreateRecordingMode(c.sslm, c.fieldMode, c.frameCoded);
  EXPECT_EQ(mode->GetPictureIndex(c.record, c.field), c.index);
  EXPECT_EQ(mode->GetPictureStructure(c.record, c.field), c.structure);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordingModes,
    ::testing::Values(
        // Frame-coded: the record index, whole frames, whatever the field.
        Case{1, 1, 1, 0, 0, 0, 3}, Case{3, 1, 1, 2, 7, 2, 3}, Case{2, 2, 1, 1, 1, 1, 3},
        // Field records, SSLM 1: even record 0 top; odd record 0 index 1/2 = 0, bottom.
        Case{1, 1, 0, 0, 10, 0, 1}, Case{1, 1, 0, 0, 11, 0, 2},
        // Field records, SSLM 2: the 4 records of a field pair make 2 frames.
        Case{2, 1, 0, 0, 0, 0, 1}, Case{2, 1, 0, 1, 0, 0, 2}, Case{2, 1, 0, 0, 1, 1, 1}, Case{2, 1, 0, 1, 1, 1, 2},
        // Frame-accessible records (mode 2): index unchanged, frames.
        Case{3, 2, 0, 2, 0, 2, 3}, Case{1, 2, 0, 0, 1, 0, 3},
        // The raised index wraps at 256 before it is halved.
        Case{2, 1, 0, 255, 1, 0, 2},
        // SSLM 3 with field records: even 0 0 1 top bottom top; odd 1 2 2 bottom top bottom.
        Case{3, 1, 0, 0, 0, 0, 1}, Case{3, 1, 0, 1, 0, 0, 2}, Case{3, 1, 0, 2, 0, 1, 1},
        Case{3, 1, 0, 0, 1, 1, 2}, Case{3, 1, 0, 1, 1, 2, 1}, Case{3, 1, 0, 2, 1, 2, 2},
        Case{3, 1, 0, 3, 0, 0, 2},
        // Parity of a negative field number.
        Case{3, 1, 0, 0, -1, 1, 2}),
    [](const ::testing::TestParamInfo<Case>& info) {
      const Case& c = info.param;
      return "sslm" + std::to_string(c.sslm) + "_mode" + std::to_string(c.fieldMode) + "_framecoded" +
             std::to_string(c.frameCoded) + "_record" + std::to_string(c.record) + "_field" +
             (c.field < 0 ? "minus" + std::to_string(-c.field) : std::to_string(c.field));
    });

TEST(RecordingModeFactory, ChoosesByFrameCodedThenSslmAndMode) {
  EXPECT_NE(dynamic_cast<GenericCodecFrameRecordingMode*>(CreateRecordingMode(3, 1, 1).get()), nullptr);
  EXPECT_NE(dynamic_cast<Sslm3xInterlacedCodecFieldRecordingMode*>(CreateRecordingMode(3, 1, 0).get()), nullptr);
  EXPECT_NE(dynamic_cast<GenericCodecFieldRecordingMode*>(CreateRecordingMode(3, 2, 0).get()), nullptr);
  EXPECT_NE(dynamic_cast<GenericCodecFieldRecordingMode*>(CreateRecordingMode(2, 1, 0).get()), nullptr);
}

}  // namespace
