// The XDCAM HD source over ffmpeg's own XDCAM HD 4:2:2 1080i MXF: timecodes of
// every picture of two GOPs by GotoTC and by forward play, fields of 540
// lines from 1088 coded ones, and the pictures against ffmpeg's decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/vsrc_xdcamhd/XDCamHDSource.h"
#include "plugins/sources/vsrc_xdcamhd/tests/xdcamhd_fixture.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using namespace xdcamhdtest;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::TempDir;

class XDCamHD : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir("qvn-xdcamhd-");
    Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=1.2 " + qvn::testsupport::Mpeg2CbrVideo() +
           "-pix_fmt yuv422p -b:v 50M "
           "-maxrate 50M -minrate 50M -bufsize 17825792 -g 12 -bf 2 -flags +ildct+ilme -top 1 "
           "-timecode 10:00:00:00 -f mxf " + dir->FileString("clip.mxf"));
    // ffmpeg's own decode, one yuv422p frame after the other.
    Ffmpeg("-i " + dir->FileString("clip.mxf") + " -f rawvideo -pix_fmt yuv422p " + dir->FileString("clip.yuv"));
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(source.Open(dir->FileString("clip.mxf").c_str(), ""));
    ASSERT_EQ(source.GetTcIn(&in, &out, nullptr), 0);
  }
  CTimeCode Frame(int k) const { return CTimeCode(in.GetFieldCount() + 2u * static_cast<uint32_t>(k), in.GetVideoSystem()); }

  static TempDir* dir;
  CHDXDCamBufferizedDecoder source{""};
  CTimeCode in, out;
};
TempDir* XDCamHD::dir = nullptr;

// Each frame reached by a seek is its own picture: the B pictures before an
// open GOP's anchor are decoded from the GOP before, not replaced by another.
TEST_F(XDCamHD, EveryPictureOfTwoGopsHasItsTimecodeAndActiveLines) {
  const std::string yuv = qvn::testsupport::ReadFile(dir->File("clip.yuv"));
  EXPECT_EQ(in.GetVideoSystem(), VrkTbx::VS_PAL);
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), 60u);  // 30 frames
  for (int k = 0; k < 24; ++k) {
    SCOPED_TRACE(k);
    const CTimeCode want = Frame(k);
    CTimeCode reached;
    ASSERT_EQ(source.GotoTC(&want, &reached), 0);
    EXPECT_EQ(reached, want);
    CVideoTarget* t = source.LockVideoTarget(&want, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, want);
    ASSERT_NE(t->GetFrame(), nullptr);
    EXPECT_EQ(t->GetFrame()->height, 540);  // 1088 coded lines less 8, as two fields
    EXPECT_EQ(t->GetFrame()->width, 1920);
    EXPECT_GE(FieldLumaPsnr(yuv, k, 0, *t->GetFrame()), 45.0);
    source.UnlockVideoTarget();
  }
}

// Forward play from the start: every field once, in order, as ffmpeg decodes it.
TEST_F(XDCamHD, ForwardPlayGivesFfmpegsPicturesInOrder) {
  const std::string yuv = qvn::testsupport::ReadFile(dir->File("clip.yuv"));
  ASSERT_EQ(yuv.size(), size_t(30) * 1920 * 1080 * 2);
  CTimeCode start;
  ASSERT_EQ(source.GotoStart(&start), 0);
  EXPECT_EQ(start, in);
  for (int k = 0; k < 30; ++k) {
    for (int field = 0; field < 2; ++field) {
      SCOPED_TRACE(testing::Message() << "frame " << k << " field " << field);
      const CTimeCode want(Frame(k).GetFieldCount() + static_cast<uint32_t>(field), in.GetVideoSystem());
      CVideoTarget* t = LockWhenBuffered(source, want, std::chrono::seconds(20));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->timeCode, want);
      ASSERT_EQ(t->GetFrame()->fourCC, fourcc::YYUV);
      EXPECT_GE(FieldLumaPsnr(yuv, k, field, *t->GetFrame()), 45.0);
      source.UnlockVideoTargetsBefore(&want);
    }
  }
}

TEST_F(XDCamHD, FetchBeforeTheInLimitLandsOnTheInLimit) {
  const CTimeCode limitIn = Frame(5), limitOut = Frame(20);
  source.SetLimits(&limitIn, &limitOut);
  const CTimeCode early = Frame(1);
  CTimeCode reached;
  ASSERT_EQ(source.FetchTC(&early, &reached), 0);
  EXPECT_EQ(reached, limitIn);
  CVideoTarget* t = source.LockVideoTarget(&limitIn, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->timeCode, limitIn);
  source.UnlockVideoTarget();
}

TEST_F(XDCamHD, BackwardPlayFromTheEndGivesEveryPictureAndEndsAtTheStart) {
  const CTimeCode last = Frame(29);
  ASSERT_EQ(source.GotoTC(&last, nullptr), 0);
  source.SetDirection(AVSource::Backward);
  for (int k = 29; k >= 0; --k) {
    SCOPED_TRACE(k);
    const CTimeCode want = Frame(k);
    CVideoTarget* t = LockWhenBuffered(source, want, std::chrono::seconds(20));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, want);
    source.UnlockVideoTargetsBefore(&want);
  }
  EXPECT_TRUE(source.IsBof(&in));
}

}  // namespace
