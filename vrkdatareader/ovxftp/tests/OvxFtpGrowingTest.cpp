#include <gtest/gtest.h>

#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

using namespace ovxftptest;

using ovxtest::SimCommand;

// Reads forward until the reader stops; checks each field against the clip, from `field` on.
uint32_t FollowForward(COvxFTPDataReader& r, const BuiltClip& clip, uint32_t field, int* last) {
  for (;; ++field) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    *last = r.GetNextData(&p, 0, &n, nullptr);
    if (*last != 0) return field;
    EXPECT_EQ(Bytes(p, p + n), clip.fields.at(field)) << "field " << field;
    if (Bytes(p, p + n) != clip.fields.at(field)) return field;
  }
}

TEST(OvxFtpTrain, WithoutLimitsTheTrainIsRefused) {
  ClipSpec spec;
  spec.blocks = 2;
  SideFile side;
  side.in = 0;
  side.out = 0;
  qvn::testsupport::TempDir dir;
  BuiltClip clip = BuildClip(dir.File("blocks"), spec);
  qvn::testsupport::WriteFile(dir.File("side.xml"), side.Text());
  ovxtest::OvxSim sim({"--welcome", Welcome("2", "7.07"), "--block-clip", "/trains/T1.TRN=" + clip.folder.string(),
                       "--put", "/trains/T1.XML=" + dir.File("side.xml").string()});
  qvn::testsupport::ScopedRoot root;
  TestReader reader(sim.Server() + "/trains/T1.TRN");
  EXPECT_EQ(reader.Initialize(std::string()), -4);
  EXPECT_TRUE(reader.IsTrain());
}

TEST(OvxFtpTrain, OpenedAThousandFieldsBeforeItsEndAndFollowedWhileItGrows) {
  ClipSpec spec;  // 30 blocks of 40 fields: 1000 .. 2200
  SideFile side;
  side.in = 1000;
  side.out = 1000 + 26 * 40;  // 26 blocks recorded when opened
  side.seq = 7;
  struct {
    qvn::testsupport::TempDir dir;
    BuiltClip clip;
  } served;
  served.clip = BuildClip(served.dir.File("blocks"), spec);
  qvn::testsupport::WriteFile(served.dir.File("train.xml"), side.Text());
  // Only the first 26 blocks are recorded yet.
  ovxtest::OvxSim sim({"--welcome", Welcome("2", "7.07"), "--block-clip",
                       "/trains/T2.TRN=" + served.clip.folder.string() + ",visible=26,seq=7", "--put",
                       "/trains/T2.XML=" + served.dir.File("train.xml").string()});
  qvn::testsupport::ScopedRoot root;
  TestReader reader(sim.Server() + "/trains/T2.TRN");
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  EXPECT_TRUE(reader.IsTrain());
  EXPECT_EQ(reader.TcOut(), 2040 - 600);
  int last = 0;
  // From 1000 fields before the end, up to the block that reaches 100 fields past the limit.
  uint32_t reached = FollowForward(reader, served.clip, 2040 - 1000, &last);
  EXPECT_EQ(last, -200);
  EXPECT_EQ(reached, 1560u);
  // The train grows by four blocks; the new limits come over the RPC connection.
  SimCommand(sim, "SITE SIMGROW T2.TRN 4");
  uint32_t in = 0, out = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, nullptr), 0);
  EXPECT_EQ(in, 1000u);
  EXPECT_EQ(out, 2200u);
  reached = FollowForward(reader, served.clip, reached, &last);
  EXPECT_EQ(last, -200);
  EXPECT_EQ(reached, 1720u);
}

// An older server gives no growing flag: an OUT unchanged for 10 s means the clip stopped.
struct FakeClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
};

TEST(OvxFtpGrowing, OnOlderServersTwoClipsKeepTheirOwnTimers) {
  ClipSpec spec;
  spec.blocks = 8;
  qvn::testsupport::TempDir dir;
  BuiltClip clip = BuildClip(dir.File("blocks"), spec);
  SideFile a, b;
  a.offsetTc = b.offsetTc = 50000;
  a.in = b.in = 1000;
  a.out = b.out = 1000 + 4 * 40;
  a.seq = 7;
  b.seq = 8;
  qvn::testsupport::WriteFile(dir.File("a.xml"), a.Text());
  qvn::testsupport::WriteFile(dir.File("b.xml"), b.Text());
  ovxtest::OvxSim sim({"--welcome", Welcome("2", "7.00"), "--block-clip",
                       "/clips/110A.MXF=" + clip.folder.string() + ",visible=4,seq=7", "--block-clip",
                       "/clips/111A.MXF=" + clip.folder.string() + ",visible=4,seq=8", "--put",
                       "/clips/110A.XML=" + dir.File("a.xml").string(), "--put",
                       "/clips/111A.XML=" + dir.File("b.xml").string()});
  qvn::testsupport::ScopedRoot root;
  FakeClock clock;
  TestReader ra(sim.Server() + "/clips/110A.MXF"), rb(sim.Server() + "/clips/111A.MXF");
  for (TestReader* r : {&ra, &rb}) {
    r->SetGrowthClock([&clock] { return clock.now; });
    ASSERT_EQ(r->Initialize(std::string("-refresh_limits")), 0);
    EXPECT_TRUE(r->RefreshesLimits());
    EXPECT_DOUBLE_EQ(r->ServerVersion(), 7.0);
  }
  uint32_t in = 0, out = 0;
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(ra.GetInOut(&in, &out, nullptr), 0);
    EXPECT_EQ(in, 51000u);
    EXPECT_EQ(out, 51000u + 4 * 40);  // clip A does not grow
    ASSERT_EQ(rb.GetInOut(&in, &out, nullptr), 0);
    EXPECT_EQ(out, 51000u + (4 + round) * 40);  // clip B grows by a block each round
    EXPECT_EQ(ra.growingStopped, round == 3 ? 1 : 0) << round;
    EXPECT_EQ(rb.growingStopped, 0);
    SimCommand(sim, "SITE SIMGROW 111A.MXF 1");
    clock.now += std::chrono::seconds(4);
  }
}

}  // namespace
