// What the program does not do, as a user meets it: each row of the README's
// "What Quorvane does not do" that a job can show, posted as a client posts
// it, with the status and the text the user gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 10;

std::string Profile(const std::string& dll, const std::string& ext, const std::string& cfg) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"out\"><Format "
         "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll +
         "</DllName><Extension>" + ext + "</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

// A two-second playlist of one colour clip, with LINE after it.
std::string Playlist(const std::string& line) {
  return "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\nVIDEO vsrc_color.dll \"YUV 60 90 200\" 0 2000 0 100 1 0\r\n" + line + "\r\n";
}

std::string GraphicsEffect(int mode) {
  return "VIDEO_FX \"GfxPlayout.dll\" 0 2000 0 <config><app_mode>" + std::to_string(mode) +
         "</app_mode><pageId>1234</pageId></config>";
}

struct Row {
  const char* name;
  // The playlist's extra line; empty: the source is a DV file.
  std::string playlist;
  std::string dest;
  const char* status;  // "Done" or "Failed"
  int statusCode;      // -1: not checked
  const char* logText;
  // Makes the source instead (named "src.avi"); null: as above.
  void (*make)(const fs::path&, int, const std::string&) = nullptr;
};

// A DVCPRO 50 AVI whose sound is MPEG audio.
void MakeMpegSoundAvi(const fs::path& file, int frames, const std::string&) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 -t " +
                      std::to_string(frames / 25.0) + " -ac 2 -c:v dvvideo -pix_fmt yuv422p -vtag dv50 -c:a mp2 '" +
                      file.string() + "'");
}

class NotDone : public E2eCase, public ::testing::WithParamInterface<Row> {};

TEST_P(NotDone, UserMeetsTheRefusal) {
  const Row& row = GetParam();
  fs::path source;
  if (row.make != nullptr) {
    source = Fixture("src.avi", row.make, kFrames);
  } else if (row.playlist.empty()) {
    source = Fixture("src.dv", MakeDv, kFrames);
  } else {
    source = program.Mapped("C:\\e2e\\in") / "edit.PLST";
    fs::create_directories(source.parent_path());
    std::ofstream(source) << Playlist(row.playlist);
  }
  const JobOutcome job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{row.dest}}));
  EXPECT_EQ(job.status, row.status) << job.line << Report();
  if (row.statusCode >= 0) {
    EXPECT_EQ(job.statusCode, row.statusCode) << job.line;
  }
  EXPECT_NE(program.LogText().find(row.logText), std::string::npos) << row.logText << "\n" << Report();
}

const std::string kDv = Profile("enc_dv.dll", ".mov", "<FType>QT</FType>");

INSTANTIATE_TEST_SUITE_P(
    Entries, NotDone,
    ::testing::Values(
        Row{"Vc1Encoding", "", Profile("enc_vc1.dll", ".wmv", "<VPreset>VC1_MAIN</VPreset>"), "Failed", 6301,
            "VC1Encoder: InitVideo() - Create Video Encoder FAILED![Encoders] [1]"},
        Row{"HeAac", "",
            Profile("enc_h264.dll", ".mp4", "<VPreset>H264_MAIN</VPreset><AudioFormat>HEAAC</AudioFormat><FType>MP4</FType>"),
            "Failed", 6308, "H264Encoder: InitAudio() - Check AAC Settings FAILED![Encoders] [6]"},
        Row{"DnxhdEncoderLibrary", "", Profile("enc_dnxhd.dll", ".mxf", ""), "Failed", 6225,
            "Profile Load DLL error [ enc_dnxhd.dll ] !!"},
        Row{"DvsdEncoderLibrary", "", Profile("enc_dvsd.dll", ".dv", ""), "Failed", 6225,
            "Profile Load DLL error [ enc_dvsd.dll ] !!"},
        Row{"ImxEncoderLibrary", "", Profile("enc_imx.dll", ".mxf", ""), "Failed", 6225,
            "Profile Load DLL error [ enc_imx.dll ] !!"},
        Row{"VrkImxEncoderLibrary", "", Profile("vrkimxencoder.dll", ".mxf", ""), "Failed", 6225,
            "Profile Load DLL error [ vrkimxencoder.dll ] !!"},
        Row{"VrkDvEncoderLibrary", "", Profile("vrkdvencoder.dll", ".mov", "<FType>QT</FType>"), "Failed", 6225,
            "Profile Load DLL error [ vrkdvencoder.dll ] !!"},
        Row{"VrkDnxhdEncoderLibrary", "", Profile("vrkdnxhdencoder.dll", ".mxf", ""), "Failed", 6225,
            "Profile Load DLL error [ vrkdnxhdencoder.dll ] !!"},
        Row{"GraphicsLinkEffect", "VIDEO_FX \"vizlink.dll\" 0 2000 0 <config/>", kDv, "Done", 0,
            "vizlink.dll - CMMEVideoFxProxy - Failed to Load library vizlink.dll"},
        // A plug-in that gives no picture source (as one giving a stream source only).
        Row{"NoPictureSource", "VIDEO asrc_dv.dll \"clip\" 0 2000 1 100 1 0", kDv, "Failed", 6240,
            "No CreateVideoSource fonction in asrc_dv"},
        // The graphics effect renders nothing; the clip under it goes through unchanged.
        Row{"GraphicsNleMode", GraphicsEffect(0), kDv, "Done", 0,
            "GfxPlayout.dll - Some hires files or graphics are missing or cannot be reached. Please contact your "
            "administrator."},
        Row{"GraphicsRenderingMode", GraphicsEffect(1), kDv, "Done", 0,
            "GfxPlayout.dll - Some hires files or graphics are missing or cannot be reached. Please contact your "
            "administrator."},
        Row{"GraphicsDatabase", GraphicsEffect(2), kDv, "Done", 0,
            "[vrkedit.videofx.GfxPlayout] Failed to Create COM Interface"},
        Row{"AviSoundNotIntegerPcm", "", Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE").xml, "Done", 0,
            "(format 0x0050) is not integer PCM: its 2 channels are silent", MakeMpegSoundAvi}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvn::e2e
