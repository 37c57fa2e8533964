/*
 * Checks the bitmap extractor at two levels. Tables of plain numbers go through its static
 * position and size calculations, then whole extractions run a test plug-in over raw files written
 * to a temporary folder, and the resulting JPEG or error is inspected. Expected failures are
 * compared as a pair of code and text, and the fixture's codec loader is shared by the extractors
 * of a test.
 */
#include "transcoder/grabs/BitmapExtractor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "GrabsTestSupport.h"
#include "ftp/jobio/QvnError.h"
#include "platform/plugin/Plugin.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using namespace grabstest;

// Positions count fields, 50 a second in PAL, so a minute is 3000 and the midnight case starts at
// kDay - 3000.
const uint32_t kDay = TcGetFieldsPerDay(VrkTbx::VS_PAL);

// The code and text of the CQvnError f throws (0 when none).
std::pair<int, std::string> ErrorOf(const std::function<void()>& f) {
  // Only CQvnError is turned into a pair; another exception type leaves this helper and fails the
  // test.
  try {
    f();
  } catch (const CQvnError& e) {
    return {e.GetCode(), e.GetMessage()};
  }
  return {0, ""};
}

TEST(BitmapExtractorTest, GrabPositionFromTheRequestAndTheClipsMarks) {
  // The expected values fit mark + offset - c. Short in gives 1100 + 100 - 0 = 1200, and the
  // reference mark gives 1200 + 100 - 50 = 1250. Short out lands two fields, one PAL frame, before
  // the end: 1900 + 100 - 2 = 1998.
  BitmapGrabClip clip;
  clip.shortIn = 1100;
  clip.shortOut = 1900;
  clip.shortRef = 1200;
  clip.offset = 100;
  struct Case {
    const char* name;
    int64_t request;
    bool withClip, marks;
    uint32_t i, o, c;
    uint8_t tcSystem;
    uint32_t want;
  } cases[] = {
      {"middle", kGrabNone, false, false, 1000, 2000, 0, 0, 1500},
      {"no room", kGrabNone, false, false, 2000, 2000, 0, 0, 2000},
      {"reference mark", kGrabShortRef, true, true, 1000, 2000, 50, 0, 1250},
      {"marks off", kGrabNone, true, false, 1000, 2000, 0, 0, 1500},
      {"short in", kGrabShortIn, true, false, 1000, 2000, 0, 0, 1200},
      {"short in without clip", kGrabShortIn, false, false, 1000, 2000, 0, 0, 1000},
      {"short out", kGrabShortOut, true, false, 1000, 2000, 0, 0, 1998},
      {"short out without clip", kGrabShortOut, false, false, 1000, 2000, 0, 0, 1998},
      {"field offset", 1600, false, false, 1000, 2000, 100, 0, 1500},
      {"timecode", 1500, false, false, 1000, 2000, 0, VrkTbx::VS_PAL, 1500},
      // 23:59:00:00 to 00:01:00:00: 00:00:10:00 is on the second day.
      {"midnight", 500, false, false, kDay - 3000, 3000, 0, 0, kDay + 500},
  };
  for (const Case& k : cases) {
    // A fresh job for each case, because the call writes the resolved position into it.
    BitmapGrabJob job;
    job.request = k.request;
    if (k.withClip) job.clip = clip;
    job.clipMarks = k.marks;
    job.grabTcSystem = k.tcSystem;
    EXPECT_EQ(CBitmapExtractor::GetGrabPosition(k.i, k.o, job, VrkTbx::VS_PAL, k.c), k.want) << k.name;
    // The resolved position still includes c: the reference mark case returns 1250 and stores 50 +
    // 1250 = 1300.
    EXPECT_EQ(job.resolvedGrabPosition, int64_t{k.c} + k.want) << k.name;
  }
}

TEST(BitmapExtractorTest, GrabPositionFailures) {
  // One job serves the whole test, so the request, clip and dates set for one check are still
  // there in the next.
  BitmapGrabJob job;
  job.jobId = 7;
  job.request = 2500;
  EXPECT_EQ(ErrorOf([&] { CBitmapExtractor::GetGrabPosition(1000, 2000, job, VrkTbx::VS_PAL, 0); }),
            std::make_pair(8025, std::string("[7]Requested GrabTC [2500] outside source clip [1000 - 2000]")));
  // A system without fields per day fails instead of looping.
  job.request = 10;
  EXPECT_EQ(ErrorOf([&] { CBitmapExtractor::GetGrabPosition(1000, 2000, job, VrkTbx::VS_NONE, 0); }).first, 8025);

  // Dated requests against the clip's start date.
  BitmapGrabClip clip;
  // The two start dates lie an hour apart, so the checks below can tell which of them dateMode
  // selects.
  clip.startDate[0] = TcDate(0, 2020, 1, 1, 10, 0, 0, 0, 0);
  clip.startDate[1] = TcDate(0, 2020, 1, 1, 11, 0, 0, 0, 0);
  job.clip = clip;
  job.sourceIn[0] = 0;
  // Two seconds after the first start date are 100 fields, hence 1000 + 100 = 1100. The request
  // still holds 10, so the result can only come from the date.
  job.requestDate = TcDate(0, 2020, 1, 1, 10, 0, 2, 0, 0);
  EXPECT_EQ(CBitmapExtractor::GetGrabPosition(1000, 2000, job, VrkTbx::VS_PAL, 0), 1100u);
  // Mode 1 measures from the 11:00 start date, and the 10:00:02 request lies before it.
  job.dateMode = 1;
  EXPECT_EQ(ErrorOf([&] { CBitmapExtractor::GetGrabPosition(1000, 2000, job, VrkTbx::VS_PAL, 0); }),
            std::make_pair(8025, std::string("[7]Requested TC < TCIn !")));
  job.dateMode = 0;
  // A minute after the start is 3000 fields: 1000 + 3000 = 4000, past the out point 2000.
  job.requestDate = TcDate(0, 2020, 1, 1, 10, 1, 0, 0, 0);
  EXPECT_EQ(ErrorOf([&] { CBitmapExtractor::GetGrabPosition(1000, 2000, job, VrkTbx::VS_PAL, 0); }),
            std::make_pair(8025, std::string("[7]Requested field offset [4000] out of file ! [2000]")));
}

// Progressive SD and 1080p pictures keep their standard size: only a proxy
// is grabbed at the CIF size, only 720p at 1280 x 720.
TEST(BitmapExtractorTest, StandardSizesByPictureAndScan) {
  // Input width, height and scan, then the expected size. With scan 0, a 720-wide picture of 486
  // lines is expected at 576 and one of 243 lines at 480; 540 lines become 1080. A 1440-wide
  // picture is widened to 1920.
  struct Case {
    uint32_t pw, h;
    int scan;
    uint32_t w, sh;
  } cases[] = {{720, 486, 0, 720, 576},     {720, 243, 0, 720, 480},     {1920, 1080, 0, 1920, 1080},
               {1920, 540, 0, 1920, 1080},  {352, 288, 1, 352, 288},     {352, 240, 1, 352, 240},
               {720, 576, 1, 720, 576},     {720, 480, 1, 720, 480},     {1280, 720, 1, 1280, 720},
               {1920, 1080, 1, 1920, 1080}, {1440, 1080, 1, 1920, 1080}};
  for (const Case& c : cases) {
    // Both start at 0, so a size the call leaves unset fails the comparison.
    uint32_t w = 0;
    uint32_t h = 0;
    CBitmapExtractor::StandardSize(c.pw, c.h, c.scan, w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.sh)) << c.pw << "x" << c.h << " " << c.scan;
  }
}

// Supplies what a whole extraction needs: a source file, a job, the media information and the
// decoders.
class BitmapExtractTest : public ::testing::Test {
 protected:

  // A raw source file of `frames` pictures of 720 x lines for the test plug-in.
  std::string RawSourceFile(int lines, int frames) {
    // The file is a text line with the size, then the same picture repeated, so the grabbed
    // content does not depend on the position.
    const std::string raw = TestPicture(720, lines, "yuyv422", "-frames:v 1");
    std::string bytes = "720 " + std::to_string(lines) + " 0\n";
    for (int i = 0; i < frames; ++i) bytes += raw;
    return dir_.WriteFile("src" + std::to_string(lines) + ".raw", bytes).string();
  }
  BitmapGrabJob Job(const std::string& source, const std::string& out) {
    BitmapGrabJob job;
    job.jobId = 3;
    job.sourcePath = source;
    job.destinationOutput = out;
    // The job only points at the fixture's status, which lets a test read the code after the job
    // is gone.
    job.status = &status_;
    return job;
  }
  static BitmapMediaInfoProvider Infos(const std::string& codec) {
    // The codec name is captured by value because the provider outlives the argument. It ignores
    // the path and reports the range 0 - 100 for any file, even an absent one.
    return [codec](const std::string&, BitmapMediaInfo& info) {
      info.videoCodec = codec;
      info.tcIn = 0;
      info.tcOut = 100;
      info.system = VrkTbx::VS_PAL;
      return true;
    };
  }

  // Declared before the loader, whose initializer uses it; destruction runs the other way, so the
  // folder outlives the loader.
  qvn::testsupport::TempDir dir_{"qvn-bmp-"};
  XStatus status_;
  CBitmapExtractor::CCodecLoader decoders_{{dir_.File("none"), QVN_TEST_PLUGIN_DIR}};
};

TEST_F(BitmapExtractTest, FieldOfThePlugInsPictureIsSavedAtTheStandardSize) {
  int started = 0;
  for (auto [lines, height] : {std::pair{486, 576}, std::pair{243, 480}}) {
    // A new extractor for each pass, so the single load checked at the end belongs to the shared
    // loader and not to an extractor.
    CBitmapExtractor extractor(&decoders_);
    BitmapGrabJob job = Job(RawSourceFile(lines, 30), dir_.FileString("out" + std::to_string(lines) + ".jpg"));
    extractor.ProcessBitmapExtract(job, Infos("rawsource"), [&] { ++started; });
    EXPECT_EQ(job.destinationExtension, ".jpg");
    EXPECT_EQ(job.resolvedGrabPosition, 50);  // the middle of 0 - 100
    const JpegFacts facts = InspectJpeg(qvn::testsupport::ReadFile(job.destinationOutput));
    EXPECT_EQ(facts.width, 720) << lines;
    EXPECT_EQ(facts.height, height) << lines;
    // Rules out a black or nearly black picture, which would still have the right size.
    EXPECT_GT(facts.meanLuma, 60.0);
  }
  EXPECT_EQ(started, 2);
  // Both grabs used one load of the plug-in.
  EXPECT_EQ(decoders_.LoadedCount(), 1u);
}

TEST_F(BitmapExtractTest, FailuresEndTheGrabWithTheirCodes) {
  const std::string source = RawSourceFile(243, 60);
  LogCapture log;
  CBitmapExtractor extractor(&decoders_);
  auto run = [&](const BitmapMediaInfoProvider& infos, const std::string& src, const std::string& out) {
    // The job number 3 set by the fixture is the [3] in front of the expected messages.
    BitmapGrabJob job = Job(src, out);
    return ErrorOf([&] { extractor.ProcessBitmapExtract(job, infos, [] {}); });
  };
  const std::string out = dir_.FileString("o.jpg");
  EXPECT_EQ(run([](const std::string&, BitmapMediaInfo&) { return false; }, source, out),
            std::make_pair(6000, std::string("[3]TimeCodeExtract FAILED !!")));
  EXPECT_EQ(run(Infos(""), source, out).second,
            "[3]Failed to get codec for " + source + "Input file is not recognized as a compatible media.");
  // Only bare names of installed plug-ins are loaded.
  const std::string installed = std::string(QVN_TEST_PLUGIN_DIR) + "/rawsource.so";
  // The last name is the full path of a plug-in that exists, so its refusal is about the form of
  // the name and not about a missing file.
  for (const std::string& name : {std::string("missing"), std::string("../plugins/rawsource.so"), installed}) {
    EXPECT_EQ(run(Infos(name), source, out),
              std::make_pair(6000, std::string("[3]Failed to create Video Source from codec.")))
        << name;
  }
  // One line for each of the three names; the earlier failures end before a plug-in is looked for.
  EXPECT_EQ(log.Count("Failed to load codec DLL ["), 3u);
  EXPECT_EQ(run(Infos("rawsource"), dir_.FileString("absent.raw"), out),
            std::make_pair(6025, std::string("[3]can't open file")));
  EXPECT_EQ(run(Infos("rawsource"), source, "/nonexistent-folder/o.jpg"),
            std::make_pair(6015, std::string("[3]Can't create jpeg")));
  // The runs share one status, which holds the code of the latest failure.
  EXPECT_EQ(status_.GetCode(), 6015);

  // Without decoders no grab is decoded.
  CBitmapExtractor bare(nullptr);
  BitmapGrabJob none = Job(source, out);
  EXPECT_EQ(ErrorOf([&] { bare.ProcessBitmapExtract(none, Infos("rawsource"), [] {}); }),
            std::make_pair(6000, std::string("[3]Failed to create Video Source from codec.")));

  BitmapGrabJob job = Job(source, out);
  // An empty start callback is called all the same, and its exception comes out as it is, not as a
  // CQvnError. Callers must pass something callable.
  EXPECT_THROW(extractor.ProcessBitmapExtract(job, Infos("rawsource"), std::function<void()>()),
               std::bad_function_call);
}

// The decoders come from the loader's folders alone, not the process's.
TEST_F(BitmapExtractTest, TheLoaderSearchesItsOwnFolders) {
  const std::filesystem::path own = dir_.MakeDir("own");
  std::filesystem::copy_file(std::filesystem::path(QVN_TEST_PLUGIN_DIR) / "rawsource.so", own / "rawsource.so");
  // The process-wide folder does hold the plug-in, so a loader that fell back to it would find one
  // and fail the next check.
  qvn::platform::plugin::SetPluginFolder(QVN_TEST_PLUGIN_DIR);
  CBitmapExtractor::CCodecLoader elsewhere({dir_.File("none")});
  EXPECT_EQ(elsewhere.CreateVideoSource("rawsource"), nullptr);
  EXPECT_EQ(elsewhere.LoadedCount(), 0u);
  // Cleared before the second half, so the copy in the loader's own folder is the one left to
  // find. The checks above do not return on failure, so this line is still reached.
  qvn::platform::plugin::SetPluginFolder({});
  CBitmapExtractor::CCodecLoader mine({own});
  IVideoSource* source = mine.CreateVideoSource("rawsource");
  ASSERT_NE(source, nullptr);
  // The source frees itself. The loader still counts the plug-in as loaded afterwards.
  source->SelfDelete();
  ASSERT_EQ(mine.LoadedCount(), 1u);
  bool fromOwn = false;
  // Other tests in the process may have loaded the same plug-in from its usual folder, so the full
  // path is compared and one match is enough.
  for (const auto& record : qvn::platform::plugin::LoadedModules())
    fromOwn = fromOwn || record.path == own / "rawsource.so";
  EXPECT_TRUE(fromOwn);
}

}  // namespace
