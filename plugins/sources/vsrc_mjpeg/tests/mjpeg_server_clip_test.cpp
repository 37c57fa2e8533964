// A clip of the maker's server blocks served by the FTP simulator, read
// through the M-JPEG source like any other clip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/sources/vsrc_mjpeg/MJPEGSource.h"
#include "plugins/sources/vsrc_mjpeg/tests/MJPEGFixtures.h"
#include "testsupport/SourcePictures.h"
#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

using qvn::media::MediaFile;

namespace {

namespace ts = qvn::testsupport;

using qvn::testsupport::pictures::Compare;
using qvn::testsupport::pictures::Reference;

// Builds a clip of two blocks of eight fields, serves it over FTP and compares the first eight
// decoded fields with ffmpeg's decode of the same test pattern.
TEST(MJPEGServerClip, FieldsOverFtpDecodeLikeFfmpeg) {
  ovxftptest::ClipSpec spec;
  spec.blocks = 2;
  spec.fieldsPerBlock = 8;
  ts::TempDir dir;
  const ovxftptest::BuiltClip clip = ovxftptest::BuildClip(dir.File("blocks"), spec);
  ovxftptest::SideFile side;
  side.in = clip.First();
  side.out = clip.End();
  ts::WriteFile(dir.File("side.xml"), side.Text());
  // The simulator gets the same in and out points twice, in the side XML and in its --seq entry;
  // both come from side so that they cannot disagree.
  ovxtest::OvxSim sim({"--welcome", ovxftptest::Welcome("2", "7.07"), "--block-clip",
                       "/Id/Louth/110A_NEWS.CLP=" + clip.folder.string(), "--put",
                       "/Id/Louth/110A_NEWS.XML=" + dir.File("side.xml").string(), "--seq",
                       std::to_string(side.seq) + "=" + std::to_string(side.in) + "," + std::to_string(side.out) +
                           ",0,0,0"});
  qvn::testsupport::ScopedRoot root;
  const std::string url = "ftp://" + sim.Server() + "/Id/Louth/110A_NEWS.CLP";

  // ffmpeg's own pictures of the essence the blocks carry, and its decode of them.
  const std::string pattern = dir.FileString("r%03d.jpg");
  ts::Ffmpeg("-f lavfi -i testsrc=size=192x144:rate=25 -frames:v 48 -c:v mjpeg -q:v 8 '" + pattern + "'");
  // The reference is made afresh, so it is valid only if this ffmpeg codes the pattern as the
  // fixture's essence was coded. Comparing the first picture byte for byte catches a differing
  // encoder before it shows up as poor quality.
  ASSERT_EQ(mjpegtest::ReadBytes(dir.FileString("r001.jpg")), ovxftptest::Frames()[0]);
  const std::string raw = dir.FileString("r.yuv");
  ts::Ffmpeg("-i '" + pattern + "' -f rawvideo -pix_fmt yuvj422p '" + raw + "'");
  Reference ref;
  ref.width = 192;
  ref.height = 144;
  ref.bytes = ts::ReadFile(raw);
  ASSERT_EQ(ref.Frames(), 48u);

  // The pictures are not of a standard size: nothing is cropped.
  mjpegtest::Owner<CBufferizedVideoMJPEGDecoder> source{new CBufferizedVideoMJPEGDecoder("test")};
  ASSERT_TRUE(source->Open(url.c_str(), "--fullres"));
  EXPECT_EQ(source->Navigator().FileType(), MediaFile::kOvxFtp);
  EXPECT_EQ(source->Navigator().Kind(), CVideoMJPEGNavigator::DecoderKind::kSingleField);
  CTimeCode in, out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  // The out point is exclusive: out minus in is the full number of fields, as End() minus First()
  // is.
  ASSERT_EQ(out.GetFieldCount() - in.GetFieldCount(), clip.End() - clip.First());
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(8, AVSource::Forward), 0);
  for (uint32_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const CTimeCode tc(in.GetFieldCount() + k, in.GetVideoSystem());
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, tc);
    // The time codes start at the clip's in point, while the essence is numbered from First(). The
    // 48 reference pictures repeat, so a field numbered 50 is compared with picture 2.
    const uint32_t field = clip.First() + k;
    const auto q = Compare(t, ref, field % 48, 0, 1, 144, 144);
    EXPECT_GE(q.luma, 40.0);
    // The essence is 4:4:4: its chroma reaches 4:2:2 through two different filters.
    EXPECT_GE(q.chroma, 35.0);
    // Gives the target back before the next turn locks another.
    source->UnlockVideoTarget();
  }
}

}  // namespace
