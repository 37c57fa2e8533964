// The transcode re-typing on real files: the readers' probe tells the essence
// type of what is at the source path.
#include <gtest/gtest.h>

#include <string>

#include "jobs/handler/JobHandler.h"
#include "jobs/handler/ReaderTranscodeProbe.h"
#include "jobs/model/QvnJob.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

TEST(ReaderTranscodeProbe, RetypesByWhatTheFileHolds) {
  qvn::testsupport::TempDir dir;
  const std::string dv = dir.FileString("a.dv");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -pix_fmt yuv422p -f dv '" + dv + "'");
  const std::string mp4 = dir.FileString("b.mp4");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 0.2 -c:v mpeg4 '" + mp4 + "'");
  // A DNxHD clip through the gateway, its link telling all: no format
  // handler reads it, so it is never rewrapped.
  const std::string link = dir.FileString("clip.xml");
  qvn::testsupport::WriteFile(link,
                              "<?xml version=\"1.0\"?><OvxLink><UmID>U1</UmID><IPAddress>127.0.0.1:9</IPAddress>"
                              "<OvxNumber>1</OvxNumber><ClipNumber>600</ClipNumber><CameraId>A</CameraId><InTC>0</InTC>"
                              "<OutTC>20</OutTC><ShortInTC>0</ShortInTC><ShortOutTC>20</ShortOutTC><OffsetTC>0</OffsetTC>"
                              "<NbVideoChannels>1</NbVideoChannels><VideoCodec>8</VideoCodec><VideoFormat>0</VideoFormat>"
                              "<NbAudioChannels>0</NbAudioChannels></OvxLink>");
  ASSERT_FALSE(::testing::Test::HasFailure());
  JobHandlerOptions options;
  options.transcodeProbe = MakeReaderTranscodeProbe();
  COvxGbJobHandler h(nullptr, {}, options);
  struct Case {
    std::string src;
    int expect;
  } cases[] = {
      {"ftp://user:pw@127.0.0.1/Seq/000123A.CLP", 1},     // a server clip: backed up
      {"ftp://user:pw@127.0.0.1/Seq/000123A.DAT", 11},    // a server data file is no clip
      {dv, 9},                                            // DVCPRO 50 rewraps
      {mp4, 11},                                          // MPEG-4 is transcoded
      {link, 11},                                         // so is a gateway clip
      {dir.FileString("missing.mxf"), 11},                // nothing to identify: stays
  };
  for (const Case& c : cases) {
    QUORVANE_JOB job;
    job.jobType = QvnJobType::kTranscode;
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(c.src));
    QUORVANE_DESTINATION d;
    job.AddDestination(d);
    h.RetypeTranscodeJob(&job);
    EXPECT_EQ(job.jobType, QvnJobTypeOf(c.expect)) << c.src;
  }
}

}  // namespace
