#include <gtest/gtest.h>

#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

using namespace ovxftptest;

TEST(OvxFtpClipRead, ThirtyBlocksForwardDeliverEveryFieldAsWritten) {
  ClipSpec spec;  // 30 blocks of 2 MB, 40 fields each
  SideFile side;
  side.offsetTc = 90000;
  side.in = 1000;
  side.out = 1000 + 30 * 40 - 10;  // OUT inside the last block
  ServedClip served(spec, side, Welcome("2", "7.07"));
  qvn::testsupport::ScopedRoot root;
  TestReader reader(served.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_DOUBLE_EQ(reader.ServerVersion(), 7.07);
  EXPECT_EQ(reader.ReaderBlockSize(), 0x200000u);
  EXPECT_EQ(reader.FieldsPerFrame(), 1);
  EXPECT_EQ(reader.ElementsPerFrame(), 1);
  EXPECT_EQ(reader.Camera(), 'B');
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &vs), 0);
  EXPECT_EQ(in, served.clip.First() + 90000);
  EXPECT_EQ(out, served.clip.End() - 10 + 90000);
  EXPECT_EQ(vs, 3);

  uint32_t field = served.clip.First();
  for (;; ++field) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    double t = -1;
    int r = reader.GetNextData(&p, 0, &n, &t);
    if (r != 0) {
      EXPECT_EQ(r, -2);  // the end of the clip
      break;
    }
    ASSERT_EQ(n, served.clip.fields.at(field).size()) << "field " << field;
    ASSERT_EQ(Bytes(p, p + n), served.clip.fields.at(field)) << "field " << field;
    EXPECT_NEAR(t, (field - served.clip.First()) * 0.02, 1e-6);
  }
  EXPECT_EQ(field, served.clip.End() - 10);
  EXPECT_TRUE(reader.IsEndOfData());
  // Preloading kept ahead of the reader: only the first block may have been read live.
  EXPECT_LE(reader.LiveReads(), 1u);
  EXPECT_EQ(reader.ServerReads(), 30u);
}

}  // namespace
