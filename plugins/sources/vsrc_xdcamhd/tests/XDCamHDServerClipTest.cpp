// The XDCAM HD source on a server clip growing on the Ovx server simulator:
// ffmpeg's 1080i long-GOP pictures laid into 8 MB blocks as GOP records. Its
// range grows between two queries, and play gives every picture as ffmpeg
// decodes it, those recorded first and then the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ftp/tests/OvxSimPeer.h"
#include "mxfmeta/block/Bavd.h"
#include "plugins/sources/vsrc_xdcamhd/XDCamHDSource.h"
#include "plugins/sources/vsrc_xdcamhd/tests/xdcamhd_fixture.h"
#include "sim/ovxftp/OvxFtpClipMaker.h"
#include "sim/ovxftp/OvxFtpGopClipMaker.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using namespace xdcamhdtest;
using qvn::testsupport::TempDir;

// Four GOPs of 12 frames, which have to fill at least two blocks for the clip to have something to
// grow by.
constexpr int kFrames = 48;
// A start other than 0 shows up any mix of field counts and offsets from the clip's start.
constexpr uint32_t kFirst = 1000;

// Opens the clip while only its first block is visible, plays the frames that are whole there,
// lets the simulator reveal the rest, then checks the new end and plays on from the first frame
// not yet seen.
TEST(XDCamHDServerClip, AGrowingClipExtendsItsRangeAndPlaysEveryPicture) {
  TempDir dir("qvn-xdcamhd-clip-");
  const std::string mxf = dir.FileString("clip.mxf"), es = dir.FileString("clip.m2v");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
                           " " + qvn::testsupport::Mpeg2CbrVideo() +
                           "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 "
                           "-g 12 -bf 2 -flags +ildct+ilme -top 1 -f mxf '" + mxf + "'");
  // A stream copy, so the blocks hold the very pictures that the reference decode is made from.
  qvn::testsupport::Ffmpeg("-i '" + mxf + "' -map 0:v -c copy -f mpeg2video '" + es + "'");
  qvn::testsupport::Ffmpeg("-i '" + mxf + "' -f rawvideo -pix_fmt yuv422p '" + dir.FileString("clip.yuv") + "'");
  const std::string yuv = qvn::testsupport::ReadFile(dir.File("clip.yuv"));
  // 4:2:2 planar at 8 bits takes two bytes per pixel, so a frame is 4147200 bytes; a short file
  // would make the comparison read past its end.
  ASSERT_EQ(yuv.size(), size_t(kFrames) * 1920 * 1080 * 2);
  const auto ranges = ovxftp::WriteGopClipBlocks(dir.FileString("blocks"), ovxftp::GopClipLayout{kFirst},
                                                 ovxftp::SplitMpeg2Pictures(qvn::testsupport::ReadFile(es)));
  ASSERT_GE(ranges.size(), 2u);
  // The first block's last GOP goes on into the second: the frames before it are recorded whole.
  const std::string first = qvn::testsupport::ReadFile(dir.File("blocks/b0000.blk"));
  Bavd bavd;
  ASSERT_EQ(bavd.LoadFromBuffer(reinterpret_cast<const uint8_t*>(first.data()), 32768), 0);
  const BavdGopRecord* split = bavd.GetGopRecord(bavd.GetRecordCount() - 1);
  ASSERT_NE(split, nullptr);
  ASSERT_GT(split->m_dwPart2Size, 0u);
  // Two fields per frame: a split GOP that starts at field 1024 leaves (1024 - 1000) / 2 = 12
  // whole frames before it.
  const int recorded = static_cast<int>(split->m_dwFirstField - kFirst) / 2;
  ASSERT_GT(recorded, 0);

  ovxftp::ClipTable table;
  table.in = kFirst;
  // The side table announces the end of the first block only, in step with the one block visible
  // at the start.
  table.out = ranges[0].second;
  dir.WriteFile("side.xml", ovxftp::ClipTableText(table));
  ovxtest::OvxSim sim({"--welcome", "220 Vrk FTP Server B: 8 (v) 7.07 (tv) 12", "--block-clip",
                       "/Seq/000110A.CLP=" + dir.FileString("blocks") + ",visible=1,seq=5", "--put",
                       "/Seq/000110A.XML=" + dir.FileString("side.xml")});
  qvn::testsupport::ScopedRoot root;
  CHDXDCamBufferizedDecoder source{""};
  // The range is queried twice below, and the second query has to see the growth; the option asks
  // for limits that are read again.
  ASSERT_TRUE(source.Open(("ftp://" + sim.Server() + "/Seq/000110A.CLP").c_str(), "-refresh_limits"));
  CTimeCode in, out;
  ASSERT_EQ(source.GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in.GetFieldCount(), kFirst);
  EXPECT_EQ(out.GetFieldCount(), ranges[0].second);
  // Frame k starts at field 1000 + 2k, so frame 3 is at 1006.
  auto frame = [&](int k) { return CTimeCode(kFirst + 2u * static_cast<uint32_t>(k), in.GetVideoSystem()); };
  // Waits for the first field of frame k and compares it with the reference decode.
  // LockWhenBuffered hands the target over locked, hence the unlocking at the end.
  auto expectFrame = [&](int k) {
    SCOPED_TRACE(testing::Message() << "frame " << k);
    CVideoTarget* t = LockWhenBuffered(source, frame(k), std::chrono::seconds(30));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, frame(k));
    ASSERT_NE(t->GetFrame(), nullptr);
    // One field of a 1080-line picture, with the extra coded lines gone.
    EXPECT_EQ(t->GetFrame()->height, 540);
    EXPECT_GE(FieldLumaPsnr(yuv, k, 0, *t->GetFrame()), 40.0);
    source.UnlockVideoTargetsBefore(&t->timeCode);
  };

  CTimeCode start;
  ASSERT_EQ(source.GotoStart(&start), 0);
  EXPECT_EQ(start, in);
  for (int k = 0; k < recorded; ++k) expectFrame(k);

  // Reveals all the blocks after the first, and the next command ends the recording.
  ovxtest::SimCommand(sim, "SITE SIMGROW 000110A.CLP " + std::to_string(ranges.size() - 1));
  ovxtest::SimCommand(sim, "SITE SIMSTOP 000110A.CLP");
  ASSERT_EQ(source.GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(out.GetFieldCount(), ranges.back().second);
  const CTimeCode next = frame(recorded);
  // Seeks to the first frame of the GOP that was cut at the block's end, which can be played whole
  // only now.
  ASSERT_EQ(source.GotoTC(&next, nullptr), 0);
  for (int k = recorded; k < kFrames; ++k) expectFrame(k);
}

}  // namespace
