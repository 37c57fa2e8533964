// EDLs of two server clips, rendered: the edit transcoder fills the edit
// mixer, whose sources read the clips through the gateway simulator (an
// auxiliary XDCAM HD stream, a main M-JPEG stream), serving flat pictures
// ffmpeg made.

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/model/QvnJob.h"
#include "mmemixer/editreaders/tests/EdlFixtures.h"
#include "mmemixer/playlist/MMEEditMixer.h"
#include "platform/plugin/Plugin.h"
#include "platform/registry/registry.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "transcoder/transcoders/edit/EditTranscoder.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "testsupport/LoggedLine.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kFrames = 8;  // of each clip
constexpr const char* kPassword = "s3cret-pw";
constexpr int kMjpegClip = 110;

// Every message of every logger while alive.
class AllLogs : public log4cxx::AppenderSkeleton {
 public:
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    std::lock_guard lock(m_mutex);
    messages.push_back(qvn::testsupport::AsLogged(e));
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
  std::vector<std::string> Messages() {
    std::lock_guard lock(m_mutex);
    return messages;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> messages;
};

int Luma(int clip, int frame) { return clip == 0 ? 40 + 12 * frame : 150 + 10 * frame; }

// The luma at the middle of a line of the mixer's picture, inside the first
// field's plane whatever the layout.
int CentreLuma(CVideoTarget* out) {
  const CYUVFrame& f = *out->GetFrame();
  return f.buffer[static_cast<size_t>(f.height / 4) * f.width + f.width / 2];
}

class ServerClipEdl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string scenario = "gop_length: 1\n";
    for (int clip = 0; clip < 2; ++clip) {
      const int number = 630 + clip;
      scenario += ClipText(number) + "stored { clip_number: " + std::to_string(number) + " fields_per_file: 2" +
                  Stored(clip) + " }\n";
    }
    scenario += MjpegClipText(kMjpegClip) + "stored { clip_number: " + std::to_string(kMjpegClip) +
                " fields_per_file: 1" + MjpegStored() + " }\n";
    const fs::path file = m_dir.WriteFile("scenario.txt", scenario);
    qvn::testpeers::PeerProcess::Options options({QVN_OVXGW_SIM, "--scenario", file.string()});
    options.logFile = m_dir.File("sim.out");
    m_gateway = qvn::testpeers::PeerProcess::StartAnnouncing(options);
    {
      qvn::platform::Registry reg;
      auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
      ASSERT_TRUE(key && key->SetString("Ovx Gateway IP", "127.0.0.1:" + std::to_string(m_gateway.Port())));
    }
    const fs::path plugins = m_dir.MakeDir("plugins");
    fs::create_symlink(QVN_SPLICER, plugins / "Splicer.so");
    fs::create_symlink(QVN_VSRC_COLOR, plugins / "vsrc_color.so");
    fs::create_symlink(QVN_VSRC_XDCAMHD, plugins / "vsrc_xdcamhd.so");
    fs::create_symlink(QVN_VSRC_MJPEG, plugins / "vsrc_mjpeg.so");
    qvn::platform::plugin::SetPluginFolder(plugins);
    m_logs = std::make_shared<AllLogs>();
    log4cxx::Logger::getRootLogger()->addAppender(m_logs);
  }
  void TearDown() override {
    log4cxx::Logger::getRootLogger()->removeAppender(m_logs);
    qvn::platform::plugin::SetPluginFolder({});
  }

  // The clip's frames: flat pictures of rising luma, intra-coded, each in the
  // server's stored form. Returns the scenario's gop starts and folder.
  std::string Stored(int clip) {
    const std::string name = "clip" + std::to_string(clip);
    const std::string m2v = m_dir.File(name + ".m2v").string();
    qvn::testsupport::Ffmpeg("-f lavfi -i color=c=black:s=1920x1080:r=25 -vf \"format=yuv422p,geq=lum='" +
                             std::to_string(Luma(clip, 0)) + "+" + std::to_string(Luma(clip, 1) - Luma(clip, 0)) +
                             "*N':cb=128:cr=128\" -frames:v " + std::to_string(kFrames) +
                             " -c:v mpeg2video -b:v 50M -g 1 -bf 0 -pix_fmt yuv422p -f mpeg2video '" + m2v + "'");
    const fs::path split = m_dir.MakeDir(name + "-frames");
    qvn::testsupport::Ffmpeg("-f mpegvideo -i '" + m2v + "' -c copy -f image2 -update 0 '" + split.string() +
                             "/%03d.m2v'");
    const fs::path stored = m_dir.MakeDir(name + "-stored");
    std::string text;
    for (int i = 0; i < kFrames; ++i) {
      char in[16], out[16];
      std::snprintf(in, sizeof in, "%03d.m2v", i + 1);
      std::snprintf(out, sizeof out, "%04d.fld", i);
      const std::string frame = qvn::testsupport::ReadFile(split / in);
      EXPECT_FALSE(frame.empty()) << in;
      const Bytes wrapped = WrapKlvFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
      qvn::testsupport::WriteFile(stored / out, std::string(wrapped.begin(), wrapped.end()));
      text += " gop_start: " + std::to_string(i);
    }
    return text + " channel_folder: \"" + stored.string() + "\"";
  }

  // Clip 110A: M-JPEG fields of clip 1's lumas (both fields of a frame
  // alike), each in the server's stored form. Returns the scenario's folder.
  std::string MjpegStored() {
    const fs::path jpegs = m_dir.MakeDir("mjpeg");
    qvn::testsupport::Ffmpeg("-f lavfi -i color=c=black:s=720x288:r=25 -vf \"format=yuvj422p,geq=lum='" +
                             std::to_string(Luma(1, 0)) + "+" + std::to_string(Luma(1, 1) - Luma(1, 0)) +
                             "*N':cb=128:cr=128\" -frames:v " + std::to_string(kFrames) +
                             " -c:v mjpeg -q:v 2 -f image2 '" + jpegs.string() + "/%03d.jpg'");
    const fs::path stored = m_dir.MakeDir("mjpeg-stored");
    for (int i = 0; i < kFrames; ++i) {
      char in[16];
      std::snprintf(in, sizeof in, "%03d.jpg", i + 1);
      std::string unit = qvn::testsupport::ReadFile(jpegs / in);
      EXPECT_GT(unit.size(), 4u) << in;
      // As the server stores them: the SOI marker straight before the tables.
      size_t at = 2;
      while (at + 4 <= unit.size() && uint8_t(unit[at]) == 0xFF &&
             ((uint8_t(unit[at + 1]) >= 0xE0 && uint8_t(unit[at + 1]) <= 0xEF) || uint8_t(unit[at + 1]) == 0xFE))
        at += 2 + (size_t(uint8_t(unit[at + 2])) << 8 | uint8_t(unit[at + 3]));
      if (unit.size() > 4) unit.erase(2, at - 2);
      unit.resize((unit.size() + 7) / 8 * 8, '\xEE');  // pictures are kept in units of 8 bytes
      for (int field = 0; field < 2; ++field) {
        char out[16];
        std::snprintf(out, sizeof out, "%04d.fld", 2 * i + field);
        qvn::testsupport::WriteFile(stored / out, unit);
      }
    }
    return " channel_folder: \"" + stored.string() + "\"";
  }

  // Renders JOB's EDL; the centre luma of every frame after the first.
  std::vector<int> Render(QUORVANE_JOB& job) {
    CQvnEditTranscoder transcoder(qvn::media::EditPictureFormat::kHd1080i);
    EXPECT_EQ(transcoder.Initialize(job, nullptr), 0) << job.xStatus.GetMessage();
    std::vector<int> lumas;
    CMMEEditMixer* mixer = transcoder.Mixer();
    if (mixer == nullptr || mixer->GotoStart() != 0) return lumas;
    mixer->SetSpeed(0.0);
    mixer->SetState(kStateDump);
    const double step = mixer->GetFrameDuration_ms();
    for (int frame = 1; frame < 2 * kFrames; ++frame) {
      mixer->Process();
      EXPECT_DOUBLE_EQ(mixer->GetMixerTime(), frame * step);
      CVideoTarget* out = mixer->LockVideoOutput();
      if (out == nullptr) break;
      lumas.push_back(CentreLuma(out));
      mixer->UnlockVideoOutput();
    }
    return lumas;
  }

  // An XDCAM HD 1080i clip of the gateway's table, starting at field 1000.
  static std::string ClipText(int number) {
    return ClipText(number, "codec: 31 aspectRatio: VideoAspectRatio_16_9 interlaced: true "
                            "standard: VideoStandard_HD_1080 system: VideoSystem_25");
  }
  // An M-JPEG 625-line clip, the same way.
  static std::string MjpegClipText(int number) {
    return ClipText(number, "codec: 1 aspectRatio: VideoAspectRatio_4_3 interlaced: true "
                            "standard: VideoStandard_SD_625 system: VideoSystem_25");
  }
  static std::string ClipText(int number, const std::string& video) {
    return "clip { videoMetadata { " + video + " } nbVideo: 1 nbAudio: 0"
           " limits { tcType: TimecodeType_HANC_LTC TODTimeCode: 1024753900320000 userTimeCode: 1024753900320000"
           " in: 0 shortIn: 0 out: " +
           std::to_string(2 * kFrames) + " shortOut: " + std::to_string(2 * kFrames) +
           " finalOut: " + std::to_string(2 * kFrames) +
           " offsetTC: 1000 } growingMode: 0 ovxIdentifier { userNumber: 1 serialNumber: 77 }"
           " clipIdentifier { clipNumber: " +
           std::to_string(number) + " camera: 65 umid: \"UMID" + std::to_string(number) + "\" } }\n";
  }

  // The EDL's element of a server clip: its auxiliary stream on the server
  // whose FTP login the address carries, its metadata naming the clip.
  static std::string Element(int clip, int insertion, bool aux = true, int number = 0, int codec = 31) {
    if (number == 0) number = 630 + clip;
    const std::string location = std::string("vrkftp://ingest:") + kPassword + "@127.0.0.1,127.0.0.1;sn=77;numid=1;" +
                                 (aux ? "essences=LongGOP" : "essences=Intra") + "/clips/C" + std::to_string(number);
    const std::string metadata =
        "<Vrk_Metadatas><General_Infos><File_Format_HiRes>0</File_Format_HiRes><Tarro_File_Infos><Ovx_IN>1000"
        "</Ovx_IN><Ovx_OUT>" +
        std::to_string(1000 + 2 * kFrames) +
        "</Ovx_OUT><Ovx_Video_System>3</Ovx_Video_System><Ovx_Video_Codec>" +
        std::to_string(codec) + "</Ovx_Video_Codec></Tarro_File_Infos>"
        "</General_Infos><Clips_Infos><Clip><Tarro_Clip_Infos><Ovx_UmID>UMID" +
        std::to_string(number) + "</Ovx_UmID><Ovx_NumClip>" + std::to_string(number) +
        "</Ovx_NumClip><Ovx_Camera>A</Ovx_Camera><Ovx_Limit_IN>1000</Ovx_Limit_IN><Ovx_Short_IN>1000</Ovx_Short_IN>"
        "<Ovx_Short_OUT>" +
        std::to_string(1000 + 2 * kFrames) + "</Ovx_Short_OUT></Tarro_Clip_Infos></Clip></Clips_Infos></Vrk_Metadatas>";
    return edlfixture::ServerClip(location, insertion, 2 * kFrames, metadata);
  }

  qvn::testsupport::ScopedRoot m_root;
  qvn::testsupport::TempDir m_dir{"qvn-edlsrv-"};
  qvn::testpeers::PeerProcess m_gateway;
  std::shared_ptr<AllLogs> m_logs;
};

TEST_F(ServerClipEdl, TwoServerClipsPlayThroughTheEditMixerFramesInOrder) {
  QUORVANE_JOB job;
  job.edlText = edlfixture::Timeline(edlfixture::Track("video", Element(0, 0) + Element(1, 2 * kFrames)));
  // The picture out at mixer time T is the timeline's frame T: clip 0's
  // frames from the second on, then every frame of clip 1.
  const std::vector<int> lumas = Render(job);
  ASSERT_EQ(lumas.size(), static_cast<size_t>(2 * kFrames - 1));
  for (int frame = 1; frame < 2 * kFrames; ++frame)
    EXPECT_NEAR(lumas[static_cast<size_t>(frame - 1)], Luma(frame / kFrames, frame % kFrames), 3) << frame;

  const std::vector<std::string> messages = m_logs->Messages();
  ASSERT_FALSE(messages.empty());
  bool masked = false;  // the sources log the address they open, its password hidden
  for (const std::string& m : messages) {
    EXPECT_EQ(m.find(kPassword), std::string::npos) << m;
    masked = masked || m.find("OvxFtp=ingest:*") != std::string::npos;
  }
  EXPECT_TRUE(masked);
}

// The second clip names the server's FTP login and its main stream; with the
// host's gateway entry (set as the program sets it) every clip address of an
// edit is read through the gateway.
TEST_F(ServerClipEdl, AGatewayClipThenAnFtpClipPlayFramesInOrder) {
  QUORVANE_JOB job;
  job.edlText = edlfixture::Timeline(
      edlfixture::Track("video", Element(0, 0) + Element(1, 2 * kFrames, false, kMjpegClip, 1)));
  const std::vector<int> lumas = Render(job);
  ASSERT_EQ(lumas.size(), static_cast<size_t>(2 * kFrames - 1));
  // The gateway clip's frames as ffmpeg coded them; the M-JPEG source gives
  // the server's samples stretched (studio to full swing), so the M-JPEG clip's
  // frames are told by their rising lumas, each near its own.
  for (int frame = 1; frame < 2 * kFrames; ++frame) {
    SCOPED_TRACE(frame);
    const int luma = lumas[static_cast<size_t>(frame - 1)];
    const int expected = Luma(frame / kFrames, frame % kFrames);
    if (frame < kFrames) {
      EXPECT_NEAR(luma, expected, 3);
    } else {
      EXPECT_NEAR(luma, expected, expected / 10);
      EXPECT_GE(luma - lumas[static_cast<size_t>(frame - 2)], 8);
    }
  }
  for (const std::string& m : m_logs->Messages()) EXPECT_EQ(m.find(kPassword), std::string::npos) << m;
}

}  // namespace

