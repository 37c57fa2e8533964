// XDCAM HD rewraps to Avid OP-Atom through the program: the toolkit writer
// runs each clip in an amthost of its own (the toolkit stand-in behind it),
// and a toolkit that crashes mid-clip fails only that destination.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

// Places the clip in the program's own data root, since Windows() can only name files below it for
// a request.
fs::path XdcamHdSource(const Program& program) {
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / "xdcamhd.mxf";
  MakeXdcamHd(source, 25);
  return source;
}

TEST_F(E2eCase, XdcamHdRewrapToAvidOpAtomRunsThroughAmthost) {
  const fs::path source = XdcamHdSource(program);
  // NextId() also sets the id that Run() waits for, so the request has to be built with it.
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest::File("C:\\e2e\\avid\\", "MXF_OPAtom_Avid", "xd")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_NE(outcome.destination.find("C:\\e2e\\avid\\xd_V01.mxf"), std::string::npos)
      << "the files are named as the destination named its folder: " << outcome.destination;
  const fs::path out = program.Mapped("C:\\e2e\\avid");
  const ts::ProbeResult video = ts::Ffprobe((out / "xd_V01.mxf").string());
  EXPECT_EQ(video.Value("codec_name"), "mpeg2video") << video.out;
  EXPECT_EQ(video.Value("nb_read_packets"), ts::Ffprobe(source.string()).Value("nb_read_packets"));
  // Equal counts would also hold for two files without packets, so zero is ruled out separately.
  EXPECT_NE(video.Value("nb_read_packets"), "0");
  EXPECT_EQ(ts::DecodedVideoMd5s((out / "xd_V01.mxf").string()), ts::DecodedVideoMd5s(source.string()))
      << "the long-GOP pictures play in the source's display order";
  const auto info = ts::RunShell("mediainfo --Inform='Video;%Format%' '" + (out / "xd_V01.mxf").string() + "'");
  // Only the first line of the output counts; without a line break the whole output is compared.
  EXPECT_EQ(info.out.substr(0, info.out.find('\n')), "MPEG Video");
  // The sound lies in files of its own, xd_A01.mxf and xd_A02.mxf. Sharing the video's material
  // package id is what ties them together as one clip.
  for (int a = 1; a <= 2; ++a) {
    const ts::ProbeResult audio = ts::Ffprobe((out / ("xd_A0" + std::to_string(a) + ".mxf")).string());
    EXPECT_EQ(audio.Value("codec_name"), "pcm_s24le") << a;
    EXPECT_EQ(audio.Value("TAG:material_package_umid"), video.Value("TAG:material_package_umid")) << a;
  }
}

TEST_F(E2eCase, AToolkitCrashFailsTheDestinationAndTheNextJobCompletes) {
  const fs::path source = XdcamHdSource(program);
  // The temporary stream is closed at the end of the statement, so the instruction is on disk
  // before the job is posted.
  std::ofstream(program.Root() / "amt-standin.conf") << "WriteAmtTrackSample 30 crash\n";
  // Run() only requires that the job ends, so a failed job comes back as an outcome to check.
  const auto failed = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                           {Dest::File("C:\\e2e\\crash\\", "MXF_OPAtom_Avid", "xd")}));
  EXPECT_EQ(failed.status, "Failed") << Report();
  // Opening the file for writing already empties it, which takes the crash instruction away for
  // the next job.
  std::ofstream(program.Root() / "amt-standin.conf") << "";
  // A folder of its own, so that nothing left by the failed job can pass for this one's output.
  const auto next = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest::File("C:\\e2e\\after\\", "MXF_OPAtom_Avid", "xd")}));
  ASSERT_TRUE(next.Done()) << Report();
  EXPECT_EQ(ts::Ffprobe((program.Mapped("C:\\e2e\\after") / "xd_V01.mxf").string()).Value("nb_read_packets"),
            ts::Ffprobe(source.string()).Value("nb_read_packets"));
  EXPECT_TRUE(fs::exists(source)) << "the source is untouched";
}

}  // namespace
