// P2 cards through the running program: a clip of DV (which no format
// handler opens) is decoded by the P2 source plug-in, found through its clip
// XML in the card's CONTENTS tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

constexpr int kFrames = 20;

// The luma (studio range) of frame N of the card's video.
int FrameLuma(int frame) { return 40 + 8 * frame; }

// A P2 card holding clip 0001AB: its video (PAL DV 4:2:0, flat frames whose
// luma tells the frame) and two mono sound files as ffmpeg writes OP-Atom
// MXF, and the clip XML naming them, starting at 10:00:00:00.
fs::path MakeCard(const fs::path& root) {
  const fs::path contents = root / "CONTENTS";
  for (const char* folder : {"CLIP", "VIDEO", "AUDIO", "ICON", "PROXY", "VOICE"})
    fs::create_directories(contents / folder);
  ts::Ffmpeg("-f lavfi -i color=c=black:size=720x576:rate=25 -frames:v " + std::to_string(kFrames) +
             " -vf format=yuv420p,geq=lum='40+8*N':cb=128:cr=128 -c:v dvvideo -f mxf_opatom '" +
             (contents / "VIDEO" / "0001AB.MXF").string() + "'");
  for (int channel = 0; channel < 2; ++channel) {
    const fs::path sound = contents / "AUDIO" / ("0001AB0" + std::to_string(channel) + ".MXF");
    ts::Ffmpeg("-f lavfi -i sine=r=48000:f=" + std::to_string(440 * (channel + 1)) + " -t 0.8 -ac 1 -c:a pcm_s16le "
               "-f mxf_opatom '" + sound.string() + "'");
  }
  const fs::path xml = contents / "CLIP" / "0001AB.XML";
  ts::WriteFile(xml,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\"><ClipContent>"
                "<ClipName>0001AB</ClipName><Duration>" + std::to_string(kFrames) +
                "</Duration><EditUnit>1/25</EditUnit><EssenceList><Video><Codec>DV25_420</Codec>"
                "<FrameRate>50i</FrameRate><StartTimecode>10:00:00:00</StartTimecode><AspectRatio>4:3</AspectRatio>"
                "</Video><Audio><SamplingRate>48000</SamplingRate><BitsPerSample>16</BitsPerSample></Audio>"
                "<Audio><SamplingRate>48000</SamplingRate><BitsPerSample>16</BitsPerSample></Audio>"
                "</EssenceList></ClipContent></P2Main>\n");
  return xml;
}

// ffprobe's size and mean luma (full range) of a still.
struct StillFacts {
  int width = 0;
  int height = 0;
  double meanLuma = -1;
};

StillFacts ProbeStill(const fs::path& picture) {
  StillFacts facts;
  const ts::CommandResult size = ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "stream=width,height", "-of", "csv=p=0", picture.string()});
  EXPECT_TRUE(size.Ok()) << size.err;
  char comma = 0;
  std::istringstream(size.out) >> facts.width >> comma >> facts.height;
  const ts::CommandResult luma =
      ts::RunCommand({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie='" + picture.string() + "',signalstats",
                      "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  EXPECT_TRUE(luma.Ok()) << luma.err;
  if (!luma.out.empty()) facts.meanLuma = std::atof(luma.out.c_str());
  return facts;
}

TEST_F(E2eCase, GrabOfAP2ClipIsTheFrameAskedThroughTheP2Source) {
  const fs::path card = program.Mapped("C:\\e2e\\card");
  const fs::path xml = MakeCard(card);
  const std::string folder = "C:\\e2e\\grab-p2\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Windows(xml)), "10:00:00:12", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "GrabField");
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).videoCodec, "mjpeg");
  const StillFacts facts = ProbeStill(written[0]);
  EXPECT_EQ(facts.width, 720);
  EXPECT_EQ(facts.height, 576);
  // The neighbours lie 8 away (studio range): the frame asked, not another.
  EXPECT_NEAR(facts.meanLuma, (FrameLuma(12) - 16) * 255.0 / 219.0, 3.0) << Report();
  EXPECT_NE(program.LogText().find("vsrc_p2"), std::string::npos) << program.LogText();
  EXPECT_NE(program.LogText().find("P2 Video File ["), std::string::npos);
}

}  // namespace
