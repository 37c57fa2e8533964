// Transcode jobs on the real encoders: an ffmpeg-made DV file rendered into
// several destinations at once, and inline-EDL renders whose destination
// carries the Vrk EDL editing system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 25;

// A destination in C:\e2e\out named NAME through the encoder DLL; its side
// file beside it. CFG goes to the profile and to the encoder.
std::string Profile(const std::string& name, const std::string& dll, const std::string& ext, const std::string& cfg,
                    const std::string& attributes = "") {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name + "\"" + attributes +
         "><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll +
         "</DllName><Extension>" + ext + "</Extension>" + cfg + "<ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" +
         cfg + "</VrkEncoderCfg></VrkEncoder></Profile></Format><MetadataOutputFile/></Dest>";
}

const std::string kH264 = "<VPreset>H264_MAIN</VPreset><VRate>4000000</VRate><FType>MP4</FType><MoovFirst>1</MoovFirst>";

// The transfer of SOURCE to DESTS, with room for all of them to transcode.
std::string Transcode(int64_t id, const std::string& source, const std::vector<std::string>& dests) {
  std::string all;
  for (const auto& d : dests) all += d;
  const std::string n = std::to_string(dests.size());
  return JobEnvelope("Transfer", "qvn:TransferJob", source + "<Dests>" + all + "</Dests>", id,
                     "<qs:maxRunningDestinations>" + n + "</qs:maxRunningDestinations><qs:maxTranscodingDestinations>" +
                         n + "</qs:maxTranscodingDestinations>");
}

std::string FileSource(const std::string& windowsPath) {
  return "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" location=\"" +
         windowsPath + "\"/></Source>";
}

double Seconds(const fs::path& file) {
  return std::stod(ProbeCsv(file, "v:0", "stream=duration"));
}

class TranscodeJobCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    for (const char* plugin : {QVN_ENC_H264, QVN_ENC_HDV, QVN_ENC_VC1}) {
      fs::path from(plugin);
      fs::copy_file(from, program.Root() / "plugins" / from.filename().replace_extension(".so"));
    }
  }
};

// H.264 in MP4 and XDCAM HD in MXF from one render; the VC-1 destination
// (no such encoder here) fails alone and leaves no file.
TEST_F(TranscodeJobCase, DvFileToH264AndXdcamHdWhileVc1FailsAlone) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const auto outcome = Run(Transcode(
      NextId(), FileSource(Windows(source)),
      {Profile("h264", "enc_h264.dll", ".mp4", kH264),
       Profile("hd", "enc_hdv.dll", ".mxf", "<FType>XDCamHD</FType><VRate>50000000</VRate>"),
       Profile("vc1", "enc_vc1.dll", ".wmv", "<VPreset>VC1_MAIN</VPreset>", " failureMode=\"ContinueOnError\"")}));
  EXPECT_EQ(outcome.statusCode, 1) << outcome.line << Report();
  EXPECT_EQ(outcome.jobType, "Transcode") << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out");
  ASSERT_TRUE(fs::exists(out / "h264.mp4")) << Report();
  ASSERT_TRUE(fs::exists(out / "hd.mxf")) << Report();
  EXPECT_EQ(ProbeCsv(out / "h264.mp4", "v:0", "stream=codec_name,nb_read_frames"), "h264," + std::to_string(kFrames));
  EXPECT_EQ(ProbeCsv(out / "hd.mxf", "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "mpeg2video,1920,1080," + std::to_string(kFrames));
  EXPECT_NEAR(Seconds(out / "h264.mp4"), kFrames / 25.0, 0.05);
  EXPECT_TRUE(fs::exists(out / "h264.vrk.xml")) << Report();
  EXPECT_TRUE(fs::exists(out / "hd.vrk.xml")) << Report();
  EXPECT_FALSE(fs::exists(out / "vc1.wmv"));
  EXPECT_NE(program.LogText().find(" Render ended: 25 frames, 100 %"), std::string::npos) << Report();
}

}  // namespace
}  // namespace qvn::e2e
