// A long-GOP interlaced XDCAM HD source (GOPs of 12 with B pictures) read
// from an IN point inside a GOP: reading starts four fields early, never
// before the file, and what is written decodes without errors to the
// source's pictures.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "transcoder/processors/restore/tests/RestoreFixture.h"
#include "testsupport/media.h"

namespace {

using namespace restoretest;

TEST(RestoreXdcamHdLongGop, AnInInsideAGopIsWrittenFromFourFieldsEarlyAndDecodes) {
  RestoreRun run;
  const std::string src = run.dir.FileString("longgop.mxf");
  const VrkMXFInfoEx base = MakeXdcamHd(src, 36, 12);
  const std::vector<std::string> source = FrameMd5s(src);
  ASSERT_EQ(source.size(), 36u);
  ASSERT_EQ(qvn::media::Code(base.m_nVideoCodec), 31);
  ASSERT_EQ(base.m_nProgressive, 0);

  // Reading starts four fields (two pictures) before the IN; the handler
  // then goes back to the GOP that decodes that picture, the one before
  // for the leading B pictures of an open GOP. The cases tell the preroll
  // apart from none by the GOP the file starts with.
  struct Case {
    int in;             // field
    size_t firstFrame;  // of the source, the first one the file holds
  } cases[] = {
      {2 * 17, 12},  // from the P picture 15, in the GOP of the I 12
      {2 * 13, 0},   // from 11, a leading B of the I 12 (without preroll: 12)
      {2 * 25, 12},  // from 23, a leading B of the I 24 (without preroll: 24)
      {2, 0},        // closer to the start than the preroll
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string out = run.dir.FileString("out" + std::to_string(c.in));
    std::filesystem::create_directories(out);
    const int code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) {
      j.boundaries.protectIn.SetFieldCount(c.in);
      j.boundaries.shortIn.SetFieldCount(c.in);
      RestoreRun::AddFile(j, out, "clip", "mov");
    });
    ASSERT_EQ(code, 0) << run.initiator.message;
    ASSERT_EQ(run.initiator.written.size(), 1u);
    const std::string written = run.initiator.written[0];

    // Decodes without a single error.
    const auto decoded = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-i", written, "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "");

    // The file holds the source picture for picture from the GOP's start to
    // its end, and shows it from the IN to its end.
    const std::vector<std::string> stored = FrameMd5s(written, true);
    EXPECT_EQ(stored, std::vector<std::string>(source.begin() + static_cast<long>(c.firstFrame), source.end()));
    const std::vector<std::string> shown = FrameMd5s(written);
    EXPECT_EQ(shown, std::vector<std::string>(source.begin() + c.in / 2, source.end()));
  }
}

// ffmpeg stops a clip with sound in coded order: its last GOP lacks the B
// picture shown before the last P. Every stored picture is still read,
// written and shown, in a movie and in OP1a, and the job completes.
TEST(RestoreXdcamHdLongGop, AClipCutInCodedOrderIsWrittenWhole) {
  RestoreRun run;
  const std::string src = run.dir.FileString("cut.mxf");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000:f=440 -frames:v 25 -t 1 "
                           "-map 0:v -map 1:a " + qvn::testsupport::Mpeg2CbrVideo() +
                           "-pix_fmt yuv422p -g 12 -bf 2 -b:v 50M -minrate 50M "
                           "-maxrate 50M -bufsize 17825792 -flags +ildct+ilme -top 1 -c:a pcm_s24le -f mxf '" + src + "'");
  const std::vector<std::string> source = FrameMd5s(src);
  ASSERT_EQ(source.size(), 21u) << "ffmpeg's cut changed: the fixture no longer lacks a B picture";
  const std::string want = qvn::testsupport::DecodedVideoMd5s(src);
  const struct {
    const char* ext;
    int32_t wrapper;
  } cases[] = {{"mov", -1}, {"mxf", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string out = run.dir.FileString(std::string("out-") + c.ext);
    std::filesystem::create_directories(out);
    const int code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) {
      RestoreRun::AddFile(j, out, "clip", c.ext);
      j.Dests.back().fileSettings.targetFormat = qvn::media::WrapperTypeOf(c.wrapper);
    });
    ASSERT_EQ(code, 0) << run.initiator.message;
    ASSERT_FALSE(run.initiator.written.empty());
    const std::string written = run.initiator.written.back();
    EXPECT_EQ(qvn::testsupport::DecodedVideoMd5s(written), want);
    EXPECT_EQ(Probe(written, "stream=duration"), Probe(src, "stream=duration"));
  }
}

}  // namespace
