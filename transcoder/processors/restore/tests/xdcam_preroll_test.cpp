// An interlaced XDCAM HD source is read from four fields before the IN
// point, never from before the start of the file.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "transcoder/processors/restore/tests/RestoreFixture.h"

namespace {

using namespace restoretest;

TEST(RestoreXdcamHd, InterlacedSourceStartsFourFieldsEarlyButNeverBeforeTheFile) {
  RestoreRun run;
  const std::string src = run.dir.FileString("xdcamhd.mxf");
  const VrkMXFInfoEx base = MakeXdcamHd(src, 10, 1);
  const std::vector<std::string> source = FrameMd5s(src);
  ASSERT_EQ(source.size(), 10u);
  ASSERT_EQ(qvn::media::Code(base.m_nVideoCodec), 31);
  ASSERT_EQ(base.m_nProgressive, 0);
  ASSERT_EQ(base.m_nFileFirstField, 0);

  struct Case {
    int in;          // field
    size_t firstFrame;  // of the source, the first one stored
  } cases[] = {{10, 3}, {12, 4}, {2, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string out = run.dir.FileString("out" + std::to_string(c.in));
    std::filesystem::create_directories(out);
    const int code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) {
      VrkMXFInfoEx info = base;
      info.m_nIn = c.in;
      info.GetClipInfo()->m_nShortIn = c.in;
      j.metaDataHandler.SetClipInfo(info);
      RestoreRun::AddFile(j, out, "clip", "mov");
    });
    ASSERT_EQ(code, 0) << run.initiator.message;
    ASSERT_EQ(run.initiator.written.size(), 1u);
    // The file holds the source from the pre-roll to its end; it shows the
    // source from the IN to its end.
    const std::vector<std::string> stored = FrameMd5s(run.initiator.written[0], true);
    EXPECT_EQ(stored, std::vector<std::string>(source.begin() + static_cast<long>(c.firstFrame), source.end()));
    const std::vector<std::string> shown = FrameMd5s(run.initiator.written[0]);
    EXPECT_EQ(shown, std::vector<std::string>(source.begin() + c.in / 2, source.end()));
    // Its timecode names the IN.
    char tc[32];
    std::snprintf(tc, sizeof tc, "00:00:00:%02d", c.in / 2);
    EXPECT_EQ(Probe(run.initiator.written[0], "stream_tags=timecode"), tc);
  }
}

// A source whose timecode starts at 10:00:00:00: its first field is that
// timecode, and an IN two frames later reads from the pre-roll before it.
TEST(RestoreXdcamHd, SourceWithAStartTimecodeIsReadFromItsInPoint) {
  RestoreRun run;
  const std::string src = run.dir.FileString("xdcamhd10.mxf");
  const VrkMXFInfoEx base = MakeXdcamHd(src, 10, 1, "10:00:00:00");
  const std::vector<std::string> source = FrameMd5s(src);
  ASSERT_EQ(source.size(), 10u);
  constexpr int kStart = 10 * 3600 * 25 * 2;
  ASSERT_EQ(base.m_nIn, kStart);
  ASSERT_EQ(base.m_nFileFirstField, kStart);

  const std::string out = run.dir.FileString("out10");
  std::filesystem::create_directories(out);
  const int code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) {
    VrkMXFInfoEx info = base;
    info.m_nIn = kStart + 4;
    info.GetClipInfo()->m_nShortIn = kStart + 4;
    j.metaDataHandler.SetClipInfo(info);
    RestoreRun::AddFile(j, out, "clip", "mov");
  });
  ASSERT_EQ(code, 0) << run.initiator.message;
  ASSERT_EQ(run.initiator.written.size(), 1u);
  EXPECT_EQ(FrameMd5s(run.initiator.written[0], true), std::vector<std::string>(source.begin(), source.end()));
  EXPECT_EQ(FrameMd5s(run.initiator.written[0]), std::vector<std::string>(source.begin() + 2, source.end()));
  EXPECT_EQ(Probe(run.initiator.written[0], "stream_tags=timecode"), "10:00:00:02");
}

}  // namespace
