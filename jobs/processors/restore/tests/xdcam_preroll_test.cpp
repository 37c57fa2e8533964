// An interlaced XDCAM HD source is read from four fields before the IN
// point, never from before the start of the file.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "jobs/processors/restore/tests/RestoreFixture.h"

namespace {

using namespace restoretest;

TEST(RestoreXdcamHd, InterlacedSourceStartsFourFieldsEarlyButNeverBeforeTheFile) {
  RestoreRun run;
  const std::string src = run.dir.FileString("xdcamhd.mxf");
  qvn::testsupport::Ffmpeg(
      "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 400ms -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 50M"
      " -minrate 50M -maxrate 50M -bufsize 17825792 -flags +ildct+ilme -top 1 -f mxf '" + src + "'");
  const std::vector<std::string> source = FrameMd5s(src);
  ASSERT_EQ(source.size(), 10u);

  VrkMXFInfoEx base;
  {
    std::unique_ptr<CFormatHandler> h(CreateFormatHandler(src.c_str(), 3));
    ASSERT_TRUE(h);
    int fields = 0;
    ASSERT_EQ(h->InitVrkDataEx(&base, &fields, 0, 1, nullptr), 0);
  }
  ASSERT_EQ(base.m_nVideoCodec, 31);
  ASSERT_EQ(base.m_nProgressive, 0);
  ASSERT_EQ(base.m_nFileFirstField, 0);

  struct Case {
    int in;          // field
    size_t firstFrame;  // of the source, the first one written
  } cases[] = {{10, 3}, {12, 4}, {2, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string out = run.dir.FileString("out" + std::to_string(c.in));
    std::filesystem::create_directories(out);
    const int code = run.Run(kJobRewrap, src, [&](QUORVANE_JOB& j) {
      VrkMXFInfoEx info = base;
      info.m_nIn = c.in;
      info.GetClipInfo()->m_nShortIn = c.in;
      j.metaDataHandler.SetClipInfo(info);
      RestoreRun::AddFile(j, out, "clip", "mov");
    });
    ASSERT_EQ(code, 0) << run.initiator.message;
    ASSERT_EQ(run.initiator.written.size(), 1u);
    const std::vector<std::string> written = FrameMd5s(run.initiator.written[0]);
    ASSERT_FALSE(written.empty());
    const auto at = std::find(source.begin(), source.end(), written.front());
    ASSERT_NE(at, source.end());
    EXPECT_EQ(static_cast<size_t>(at - source.begin()), c.firstFrame);
    // What follows is the source in order, up to its end.
    ASSERT_LE(c.firstFrame + written.size(), source.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), at));
  }
}

}  // namespace
