// Ovx clips through the gateway (the simulator) as job sources: a grab of a
// clip-link file decoded by the source plug-in of the clip's codec, and a
// gateway that stops answering.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/essence/EssenceHelpers.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 10;

// Frame N's flat luma (studio range), and the same as a JPEG holds it.
int FrameLuma(int n) { return 40 + 8 * n; }
double FullRange(int studio) { return (studio - 16) * 255.0 / 219.0; }

// ffprobe's width, height and mean luma of a still.
std::string StillFacts(const fs::path& picture) {
  const auto size = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=codec_name,width,height", "-of", "csv=p=0", picture.string()});
  EXPECT_TRUE(size.Ok()) << size.err;
  return size.out;
}
double MeanLuma(const fs::path& picture) {
  const auto luma =
      testsupport::RunCommand({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie='" + picture.string() + "',signalstats",
                               "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  EXPECT_TRUE(luma.Ok()) << luma.err;
  return std::atof(luma.out.c_str());
}

// Interlaced DNxHD 1080i 25 stored as the server keeps it, one trimmed field
// unit per file in FOLDER; the scenario of the gateway that serves it as
// clip 600, with FAULTS after it.
std::string DnxhdClip(const fs::path& folder, const std::string& faults) {
  const fs::path raw = folder.parent_path() / "clip.dnxhd";
  testsupport::Ffmpeg("-f lavfi -i color=c=black:size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
                      " -vf format=yuv422p,geq=lum='40+8*N':cb=128:cr=128,setfield=tff -flags +ildct -c:v dnxhd"
                      " -b:v 120M -pix_fmt yuv422p -f rawvideo '" + raw.string() + "'");
  const std::string stream = testsupport::ReadFile(raw);
  const size_t fieldSize = stream.size() / (2 * kFrames);
  fs::create_directories(folder);
  for (size_t i = 0; i < 2 * kFrames; ++i) {
    std::vector<uint8_t> field(stream.begin() + static_cast<long>(i * fieldSize),
                               stream.begin() + static_cast<long>((i + 1) * fieldSize));
    CDNxHDFieldPadding trim;
    field.resize(trim.TrimField(field.data(), field.size()));
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.fld", i);
    testsupport::WriteFile(folder / name, std::string(field.begin(), field.end()));
  }
  std::ostringstream s;
  s << "clip { videoMetadata { codec: VideoCodec_HD_VC3_8BIT_LOW aspectRatio: VideoAspectRatio_16_9 interlaced: true"
    << " standard: VideoStandard_HD_1080 system: VideoSystem_25 } nbVideo: 1 audioCodec: AudioCodec_PCM24 nbAudio: 0"
    << " limits { tcType: TimecodeType_HANC_LTC TODTimeCode: 1024753900320000 userTimeCode: 1024753900320000"
    << " in: 0 shortIn: 0 out: " << 2 * kFrames << " shortOut: " << 2 * kFrames << " finalOut: " << 2 * kFrames
    << " offsetTC: 0 } growingMode: 0 ovxIdentifier { userNumber: 1 serialNumber: 77 }"
    << " clipIdentifier { clipNumber: 600 camera: 65 umid: \"UMID600\" } varId: \"VAR-600\" }\n"
    << "stored { clip_number: 600 channel_folder: \"" << folder.string() << "\" }\n"
    << faults;
  return s.str();
}

// The clip-link file of clip 600 on the gateway at PORT; with FTPPORT, the
// server's own FTP port too (where the clip's record is read).
std::string LinkFile(uint16_t port, uint16_t ftpPort = 0) {
  const std::string ftp = ftpPort == 0 ? std::string()
                                       : "<OvxGbe login=\"ovx\" password=\"ovx\" port=\"" + std::to_string(ftpPort) +
                                             "\"><Interface>127.0.0.1</Interface></OvxGbe>";
  return "<?xml version=\"1.0\"?>\n<OvxLink><UmID>UMID600</UmID><IPAddress>127.0.0.1:" + std::to_string(port) +
         "</IPAddress><OvxNumber>1</OvxNumber>" + ftp + "<ClipNumber>600</ClipNumber><CameraId>A</CameraId></OvxLink>\n";
}

class GatewayCase : public E2eCase {
 protected:
  // Each answer is waited for 2 seconds at most.
  GatewayCase() : E2eCase(Options()) {}
  static ProgramOptions Options() {
    ProgramOptions options;
    options.settings = {{"Ovx Gateway TimeOut", 2}};
    return options;
  }
  // The link file of a gateway serving the clip with FAULTS, in the input
  // folder; with FTPPORT the server's FTP port too.
  std::string Link(const std::string& faults, uint16_t ftpPort = 0) {
    gateway.emplace(program.Scratch().Path(), DnxhdClip(program.Scratch().Path() / "fields", faults));
    const fs::path link = program.Mapped("C:\\e2e\\in") / "clip600.xml";
    fs::create_directories(link.parent_path());
    testsupport::WriteFile(link, LinkFile(gateway->Port(), ftpPort));
    return Windows(link);
  }
  // The Ovx server (FTP) holding the clip's record, which a transcode reads;
  // the encoder plug-in installed.
  OvxServer ServerWithTheClipsRecord() {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_PRORES, program.Root() / "plugins" / "enc_prores.so", fs::copy_options::skip_existing);
    const fs::path record = program.Scratch().Path() / "record.xml";
    testsupport::WriteFile(record, "<?xml version=\"1.0\"?>\n<DADEVIVAVOD Version=\"12\"><OFFSETTC>0</OFFSETTC>"
                                   "<CLIPNAME>GATEWAYCLIP</CLIPNAME><IN>0</IN><OUT>" + std::to_string(2 * kFrames) +
                                   "</OUT></DADEVIVAVOD>\n");
    return OvxServer(program.Scratch().Path() / "ftp", {"--put", "/Seq/000600A.XML=" + record.string()});
  }
  static Dest ProResDest(const std::string& name) {
    return Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name +
                "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_prores.dll"
                "</DllName><Extension>.mov</Extension><VrkEncoderCfg><FType>QT</FType><VType>PRORES_422HQ"
                "</VType></VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>"};
  }
  std::optional<OvxGateway> gateway;
};

TEST_F(GatewayCase, GrabOfAGatewayClipIsTheFrameAskedDecodedByItsCodecsPlugIn) {
  const std::string folder = "C:\\e2e\\grab-gw\\";
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(Link("")), "00:00:00:05", folder, "still.jpg"));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "GrabField");
  const auto written = FilesIn(folder);
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(StillFacts(written[0]), "mjpeg,1920,1080\n");
  EXPECT_NEAR(MeanLuma(written[0]), FullRange(FrameLuma(5)), 2.0) << Report();
  EXPECT_NE(program.LogText().find("vsrc_dnxhd"), std::string::npos);
}

TEST_F(GatewayCase, AGatewayThatStopsAnsweringFailsTheGrabAfterTheTimeOut) {
  // No field request is ever answered; the clip's description still is.
  const std::string link = Link("fault { operation: 6 nth: 0 kind: SILENT }\n");
  const std::string folder = "C:\\e2e\\grab-stalled\\";
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = Run(GrabEnvelope(NextId(), Source::File(link), "00:00:00:05", folder, "still.jpg"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.status, "Failed") << Report();
  // The plug-in cannot read the clip's first frame: the source is unreadable.
  EXPECT_EQ(outcome.statusCode, 6025) << outcome.line;
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_NE(program.LogText().find("OvxGateway error (trying again ...): Timeout"), std::string::npos) << Report();
  EXPECT_TRUE(FilesIn(folder).empty()) << Report();
}

// The server's record of the clip (read over FTP by the transcode), and its
// pictures through the gateway, played by the DNxHD plug-in into ProRes.
TEST_F(GatewayCase, TranscodeOfAGatewayClipLinkEncodesEveryFrame) {
  OvxServer server = ServerWithTheClipsRecord();
  const std::string link = Link("", server.Port());
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(link), {ProResDest("gw")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Transcode") << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out") / "gw.mov";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(ProbeCsv(out, "v:0", "stream=codec_name,profile,width,height"), "prores,HQ,1920,1080");
  // The profile names no target resolution: the 1080i25 clip stays 1080i25,
  // one picture per clip frame.
  const auto stream = testsupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                               "-show_entries", "stream=field_order,r_frame_rate,nb_read_frames",
                                               "-of", "csv=p=0", out.string()});
  ASSERT_TRUE(stream.Ok()) << stream.err;
  EXPECT_EQ(stream.out, "tb,25/1," + std::to_string(kFrames) + "\n");
  // Every frame of the clip, in order, and the clip's length.
  const auto lumas = testsupport::RunCommand({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                                              "movie='" + out.string() + "',signalstats", "-show_entries",
                                              "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  ASSERT_TRUE(lumas.Ok()) << lumas.err;
  std::vector<double> frames;
  std::istringstream in(lumas.out);
  // The movie's samples are 10-bit.
  for (std::string line; std::getline(in, line);) frames.push_back(std::atof(line.c_str()) / 4);
  ASSERT_FALSE(frames.empty());
  EXPECT_NEAR(frames.front(), FrameLuma(0), 2.0);
  EXPECT_NEAR(frames.back(), FrameLuma(kFrames - 1), 2.0);
  std::vector<int> seen;
  for (double luma : frames) seen.push_back(static_cast<int>(std::lround((luma - FrameLuma(0)) / 8)));
  // Frame n, then frame n + 1.
  std::vector<int> all(kFrames);
  for (int i = 0; i < kFrames; ++i) all[static_cast<size_t>(i)] = i;
  EXPECT_EQ(seen, all);
  const auto duration = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "format=duration", "-of", "csv=p=0", out.string()});
  EXPECT_NEAR(std::atof(duration.out.c_str()), kFrames / 25.0, 1e-3) << duration.out;
}

// The gateway stops answering after the clip's first frames: the render
// fails after the time-out and no movie is left under its name.
TEST_F(GatewayCase, AGatewayThatStopsAnsweringMidClipFailsTheTranscode) {
  OvxServer server = ServerWithTheClipsRecord();
  const std::string link = Link("fault { operation: 6 nth: 8 kind: SILENT }\n", server.Port());
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(link), {ProResDest("stalled")}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.status, "Failed") << Report();
  EXPECT_EQ(outcome.jobType, "Transcode") << outcome.line;
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_NE(program.LogText().find("OvxGateway error (trying again ...): Timeout"), std::string::npos) << Report();
  EXPECT_EQ(outcome.statusCode, 6240) << outcome.line;
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Report();
}

}  // namespace
}  // namespace qvn::e2e
