/*
 * Switches one codec family off and on again, checking that another stays available and that Count
 * is reported unavailable; the last switch restores the state for later tests.
 */
#include <gtest/gtest.h>

#include "platform/codec/CodecLock.h"

namespace qc = qvn::platform::codec;

TEST(CodecLayer, FamiliesCanBeSwitchedOffOneByOne) {
  ASSERT_TRUE(qc::IsCodecAvailable(qc::CodecFamily::H264));
  qc::SetCodecAvailable(qc::CodecFamily::H264, false);
  EXPECT_FALSE(qc::IsCodecAvailable(qc::CodecFamily::H264));
  EXPECT_TRUE(qc::IsCodecAvailable(qc::CodecFamily::Dv));
  EXPECT_FALSE(qc::IsCodecAvailable(qc::CodecFamily::Count));
  qc::SetCodecAvailable(qc::CodecFamily::H264, true);
  EXPECT_TRUE(qc::IsCodecAvailable(qc::CodecFamily::H264));
}
