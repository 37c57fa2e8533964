// GrabField jobs of media files: the field asked for, as a JPEG.
#include <filesystem>
#include <memory>
#include <vector>

#include "formathandlers/handlers/FormatHandler.h"
#include "transcoder/processors/grabfield/GrabFieldProcessor.h"
#include "toolbox/datetime/TcDate.h"
#include "transcoder/processors/grabfield/tests/GrabFixture.h"

namespace {

using namespace grabtest;

// Every case runs a new job on the one 12-frame source, whose grey level tells the frames apart,
// so the mean luma of the JPEG shows which frame was grabbed.
TEST(FileGrab, EachWayOfAskingGrabsItsFrameAsAJpegOfTheStandardSize) {
  GrabRun run;
  const std::string src = run.dir.FileString("steps.mxf");
  qvn::testsupport::Ffmpeg(StepsD10Args(12) + " '" + src + "'");
  struct Case {
    const char* name;
    // Either a kShort or kUndefined marker or a plain field count. Two fields make a frame, so
    // field 10 gives 10 / 2 = 5, and the odd field 9 lies in frame 4, rounded down.
    int32_t field;
    int frame;
  } cases[] = {
      {"short IN", QvnJob::Timecode::kShortIn, 0},
      {"short OUT", QvnJob::Timecode::kShortOut, 11},
      {"short REF", QvnJob::Timecode::kShortRef, 6},
      {"nothing asked", QvnJob::Timecode::kUndefined, 6},
      {"time of day", 10, 5},
      {"odd field", 9, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int code = run.Run(src, [&](QUORVANE_JOB& j) {
      j.boundaries.fieldTc.SetFieldCount(c.field);
      GrabRun::AddDest(j, run.out, std::string("g") + std::to_string(c.frame), "png");
    });
    ASSERT_EQ(code, 0) << run.initiator.message;
    // Holds for each pass of the loop, so the list has to start afresh with each run; names left
    // from an earlier case would break it.
    ASSERT_EQ(run.initiator.written.size(), 1u);
    const std::string jpg = run.initiator.written[0];
    // The destination asked for "png", yet the picture is expected under the extension .jpg.
    EXPECT_EQ(std::filesystem::path(jpg).extension(), ".jpg") << jpg;
    EXPECT_EQ(ProbeSize(jpg), "720x576");
    EXPECT_EQ(FrameOfLuma(MeanLuma(jpg)), c.frame) << MeanLuma(jpg);
  }
}

// The file's own date (its creation day, UTC) with the timecode of frame 4.
TEST(FileGrab, ADateTimecodeOnTheFilesDayGrabsThatFrame) {
  GrabRun run;
  const std::string src = run.dir.FileString("steps.mxf");
  qvn::testsupport::Ffmpeg(StepsD10Args(12) + " '" + src + "'");
  // The date is read from the file and not from the clock, so the test does not depend on the day
  // it runs.
  std::tm day{};
  ASSERT_TRUE(GetFileCreationDate(src, day));
  const int code = run.Run(src, [&](QUORVANE_JOB& j) {
    // std::tm counts years from 1900 and months from 0, hence the two additions. The time is
    // 00:00:00 plus 4 frames, which lands on frame 4 when the file starts at midnight.
    j.boundaries.fieldTc.SetDate(TcDate(0, static_cast<uint16_t>(day.tm_year + 1900),
                                        static_cast<uint8_t>(day.tm_mon + 1), static_cast<uint8_t>(day.tm_mday), 0, 0,
                                        0, 4, 0));
    GrabRun::AddDest(j, run.out, "dated", "jpg");
  });
  ASSERT_EQ(code, 0) << run.initiator.message;
  EXPECT_EQ(FrameOfLuma(MeanLuma(run.initiator.written[0])), 4);
}

// Both refusals share one code, so the message is what tells a position before the clip from one
// after it.
TEST(FileGrab, PositionsOutsideTheFileFailWith8025) {
  GrabRun run;
  const std::string src = run.dir.FileString("steps.mxf");
  qvn::testsupport::Ffmpeg(StepsD10Args(12) + " '" + src + "'");
  // A date the day before the file's own date, and a field past its end.
  const int before = run.Run(src, [&](QUORVANE_JOB& j) {
    // A fixed day in 2001, which is earlier than the creation day of a file made just now.
    TcDate date(0, 2001, 3, 4, 10, 0, 0, 0, 0);
    j.boundaries.fieldTc.SetDate(date);
    GrabRun::AddDest(j, run.out, "early", "jpg");
  });
  EXPECT_EQ(before, 8025);
  EXPECT_NE(run.initiator.message.find(" Requested TC < TCIn !"), std::string::npos) << run.initiator.message;
  const int after = run.Run(src, [&](QUORVANE_JOB& j) {
    // Twelve frames hold fields 0 to 23, so 400 is far outside.
    j.boundaries.fieldTc.SetFieldCount(400);
    GrabRun::AddDest(j, run.out, "late", "jpg");
  });
  EXPECT_EQ(after, 8025);
  EXPECT_NE(run.initiator.message.find("Invalid field to grab, outside Clip In-Out."), std::string::npos);
  // One event for each failed run: the observer is shared by both and keeps counting.
  EXPECT_EQ(run.observer.CountEvent(102), 2);
  EXPECT_FALSE(std::filesystem::exists(run.out + "/early.jpg"));
}

// A file no format handler opens: the media tool's source plug-in decodes it.
TEST(FileGrab, AFileWithoutHandlerIsGrabbedThroughItsSourcePlugIn) {
  GrabFieldOptions options;
  options.sourceDecoders = std::make_shared<CBitmapExtractor::CCodecLoader>(
      std::vector<std::filesystem::path>{QVN_TEST_PLUGIN_DIR});
  // Stands in for the media tool's answer about the file. The job sets no field, so the position
  // comes from these bounds: the middle of 0 and 6 is field 3, and 3 / 2 gives picture 1 counted
  // from 0.
  options.mediaInfo = [](const std::string&, BitmapMediaInfo& info) {
    info.videoCodec = "rawsource";
    info.tcIn = 0;
    info.tcOut = 6;  // the middle: the second picture
    info.system = VrkTbx::VS_PAL;
    return true;
  };
  GrabRun run(options);
  const std::string picture = run.dir.FileString("picture.yuv");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x486 -frames:v 1 -pix_fmt yuyv422 -f rawvideo '" + picture + "'");
  // A text line with the size comes first, then the raw pictures follow without separators. At two
  // bytes a pixel each takes 720 * 486 * 2 = 699840 bytes.
  std::string bytes = "720 486 0\n";
  const std::string raw = qvn::testsupport::ReadFile(picture);
  // Four identical pictures keep the middle position inside the file. The test therefore shows
  // that the plug-in's output becomes a JPEG, not which of the pictures was taken.
  for (int i = 0; i < 4; ++i) bytes += raw;
  const std::string src = run.dir.WriteFile("still.raw", bytes).string();
  const int code = run.Run(src, [&](QUORVANE_JOB& j) { GrabRun::AddDest(j, run.out, "still", "png"); });
  ASSERT_EQ(code, 0) << run.initiator.message;
  const std::string jpg = run.initiator.written[0];
  EXPECT_EQ(std::filesystem::path(jpg).extension(), ".jpg") << jpg;
  // The source has 486 lines, but the grab comes out at the 576 lines of the PAL system given
  // above.
  EXPECT_EQ(ProbeSize(jpg), "720x576");
  EXPECT_EQ(run.observer.CountEvent(100), 1);
}

}  // namespace
