#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "vrkdatareader/base/FrameHelpers.h"
#include "imaging/frame/FourCC.h"
#include "platform/plugin/Plugin.h"
#include "ftp/tests/OvxSimPeer.h"
#include "platform/registry/registry.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "plugins/encoders/enc_dv/tests/dv_test_support.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "plugins/encoders/enc_dv/DVEncoder.h"
#include "vrktranscoder/encoder/tests/EncoderTestSupport.h"

using qvn::media::MediaFile;

using qvn::testsupport::TempDir;

namespace {

// Frames of a moving luma ramp with two channels of tone-like ramps.
struct Source {
  int width, height;
  std::vector<std::uint8_t> picture;
  std::vector<float> left, right;
  Source(int w, int h) : width(w), height(h), picture(std::size_t(w) * h * 2), left(1920), right(1920) {}
  void Make(int index) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &picture[(std::size_t(y) * width + x) * 2];
        p[0] = static_cast<std::uint8_t>(16 + (x + 8 * index + y / 4) % 200);
        p[1] = static_cast<std::uint8_t>(x % 2 ? 160 : 100);
      }
    for (int i = 0; i < 1920; ++i) {
      left[std::size_t(i)] = 0.25f * static_cast<float>((i + index) % 100) / 100.0f;
      right[std::size_t(i)] = -left[std::size_t(i)];
    }
  }
};

std::string Probe(const std::string& path, const std::string& entries, const std::string& stream = "v:0") {
  const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                               "-show_entries", entries, "-of", "csv=p=0", path});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ',')) out.pop_back();
  return out;
}

using dvtest::Bytes;

class EncDvTest : public ::testing::Test {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }

  // Encodes `frames` 1080i25 frames through the module into `name`.
  int Encode(const std::string& name, const std::string& tags, int frames = 5, int system = 3, int w = 1920,
             int h = 1080, int channels = 2) {
    CMMETranscoderModule m;
    EXPECT_EQ(m.LoadEncoder("enc_dv.dll", "", nullptr, 0), 0);
    const std::string target = dir.FileString(name);
    EXPECT_EQ(m.Config(target.c_str(), ("<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>").c_str()), 0);
    EXPECT_EQ(m.Initialize(system, 0, frames * 2, 3, channels), 0);
    Source s(w, h);
    int rc = 0;
    for (int i = 0; i < frames && rc == 0; ++i) {
      s.Make(i);
      float* audio[] = {s.left.data(), s.right.data()};
      rc = m.PushRawFrame(s.picture.data(), w, h, 2, fourcc::YUY2, audio, VrkEncoder::CVrkEncoder::AudioSamplesPerFrame(system, i),
                          channels);
    }
    std::string error;
    m.GetLastErrorMsg(&error);
    lastError = error;
    const int closed = m.Close();
    return rc != 0 ? rc : closed;
  }

  InstallationRoot install_{"qvn-encdv-root-"};
  TempDir dir{"qvn-encdv-"};
  std::string lastError;
};

TEST_F(EncDvTest, WritesEachFileTypeAndStreamKind) {
  struct Case {
    const char* name;
    const char* tags;
    const char* codec;  // codec_name,width,height
    int frames;
    const char* audio;  // codec of the first audio stream
    const char* packet;  // bytes of one DIF frame: the stream's bit rate
    const char* mxfOrder;  // MXF only: the field order the file declares (DV 625 bottom first, HD top first)
  } cases[] = {
      {"dv25.dv", "<FType>DV</FType>", "dvvideo,720,576", 5, "pcm_s16le", "144000", nullptr},
      {"dvcpro50.avi", "<FType>AVI</FType><VType>DVCPro50</VType>", "dvvideo,720,576", 5, "pcm_s16le", "288000", nullptr},
      {"dvcpro25.mov", "<FType>QT</FType><VType>DVCPro</VType>", "dvvideo,720,576", 5, "pcm_s24le", "144000", nullptr},
      {"dv50rate.mov", "<FType>MOV</FType><VRate>50000000</VRate>", "dvvideo,720,576", 5, "pcm_s24le", "288000", nullptr},
      {"dv50op1a.mxf", "<FType>MXFOP1a</FType><VType>DVCPro50</VType>", "dvvideo,720,576", 5, "pcm_s24le", "288000", "bb"},
      {"dvcprohd.mxf", "<FType>MXF</FType><VType>DVCProHD</VType>", "dvvideo,1440,1080", 5, "pcm_s24le", "576000", "tt"},
      {"dvhdop1a.mxf", "<FType>MXFOP1a</FType><VType>DVCProHD</VType>", "dvvideo,1440,1080", 5, "pcm_s24le", "576000", "tt"},
      // DVCPRO HD has no AVI writer: it goes to QuickTime.
      {"dvcprohd.avi", "<FType>AVI</FType><VType>DVCProHD</VType>", "dvvideo,1440,1080", 5, "pcm_s24le", "576000", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(Encode(k.name, k.tags, k.frames), 0) << lastError;
    const std::string path = dir.FileString(k.name);
    EXPECT_EQ(Probe(path, "stream=codec_name,width,height"), k.codec);
    EXPECT_EQ(Probe(path, "stream=nb_read_frames"), std::to_string(k.frames));
    EXPECT_EQ(Probe(path, "stream=codec_name", "a:0"), k.audio);
    const auto r = qvn::testsupport::RunCommand(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0", path});
    ASSERT_TRUE(r.Ok()) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), k.packet);
    if (k.mxfOrder) {
      EXPECT_EQ(Probe(path, "stream=field_order"), k.mxfOrder);
      const auto info = qvn::testsupport::RunCommand({"mediainfo", "--Inform=Video;%ScanOrder%", path});
      ASSERT_TRUE(info.Ok()) << info.err;
      EXPECT_EQ(info.out.substr(0, info.out.find('\n')), std::string(k.mxfOrder) == "bb" ? "BFF" : "TFF");
    }
  }
  EXPECT_EQ(Bytes(dir.FileString("dv25.dv")).size(), 5u * 144000u);  // bare DIF frames

  // A reference movie keeps its DV frames in a side file beside it.
  ASSERT_EQ(Encode("dvref.mov", "<FType>QTRef</FType>", 5), 0) << lastError;
  EXPECT_EQ(Bytes(dir.FileString("dvref.dv")).size(), 5u * 144000u);
  EXPECT_EQ(Probe(dir.FileString("dvref.dv"), "stream=codec_name,width,height"), "dvvideo,720,576");
}

// The field order every writer declares is the order of the pictures it
// writes: DV 625 bottom field first, DVCPRO HD 1080i top field first.
// One channel of sound under the stereo default is written as one mono
// stream, not dropped for want of a pair.
TEST_F(EncDvTest, ASingleChannelIsWrittenMono) {
  for (const char* file : {"mono.avi", "mono.mov"}) {
    SCOPED_TRACE(file);
    const std::string type = std::string(file).ends_with(".avi") ? "AVI" : "QT";
    ASSERT_EQ(Encode(file, "<FType>" + type + "</FType>", 5, 3, 1920, 1080, 1), 0) << lastError;
    EXPECT_EQ(Probe(dir.FileString(file), "stream=codec_name,channels", "a"), type == "AVI" ? "pcm_s16le,1" : "pcm_s24le,1");
  }
}

TEST_F(EncDvTest, EveryWriterDeclaresTheFieldOrderOfItsPictures) {
  const std::string templates = "<MXFSamplesPath>" + std::string(QVN_DVCAM_TEMPLATES) + "</MXFSamplesPath>";
  const struct {
    const char* target;
    std::string tags;
    const char* video;  // the file holding the pictures
    int width, height;
    const char* order;  // ffprobe; mediainfo says BFF for DV, TFF for HD
  } cases[] = {
      {"op1a50.mxf", "<FType>MXFOP1a</FType><VType>DVCPro50</VType>", "op1a50.mxf", 720, 576, "bb"},
      {"op1ahd.mxf", "<FType>MXFOP1a</FType><VType>DVCProHD</VType>", "op1ahd.mxf", 1920, 1080, "tt"},
      {"op1a25.mxf", "<FType>MXFOP1a</FType><VType>DVCPro</VType>" + templates, "op1a25.mxf", 720, 576, "bb"},
      {"dvcam.mxf", "<FType>XDCam</FType>" + templates, "dvcam.mxf", 720, 576, "bb"},
      {"atom25.mxf", "<FType>OPAtom</FType>", "atom25_V01.mxf", 720, 576, "bb"},
      {"atom50.mxf", "<FType>OPAtom</FType><VType>DVCPro50</VType>", "atom50_V01.mxf", 720, 576, "bb"},
      {"atomhd.mxf", "<FType>OPAtom</FType><VType>DVCProHD</VType>", "atomhd_V01.mxf", 1920, 1080, "tt"},
      {"0001AB.MXF", "<FType>P2</FType><VType>DVCPro50</VType>", "CONTENTS/VIDEO/0001AB.MXF", 720, 576, "bb"},
      {"0001HD.MXF", "<FType>P2</FType><VType>DVCProHD</VType>", "CONTENTS/VIDEO/0001HD.MXF", 1920, 1080, "tt"},
      // QuickTime marks interleaved frames by the field of the first line:
      // late (14, "bt" to ffprobe) for DV, early (9, "tb") for HD.
      {"qt50.mov", "<FType>QT</FType><VType>DVCPro50</VType>", "qt50.mov", 720, 576, "bt"},
      {"qthd.mov", "<FType>QT</FType><VType>DVCProHD</VType>", "qthd.mov", 1920, 1080, "tb"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.target);
    ASSERT_EQ(Encode(k.target, k.tags, 3, 3, k.width, k.height), 0) << lastError;
    const std::string video = dir.FileString(k.video);
    EXPECT_EQ(Probe(video, "stream=field_order"), k.order);
    const auto info = qvn::testsupport::RunCommand({"mediainfo", "--Inform=Video;%ScanOrder%", video});
    ASSERT_TRUE(info.Ok()) << info.err;
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')), k.height == 576 ? "BFF" : "TFF");
  }
}

// Avid OP-Atom: one file per track, named after the target, the video
// packets one DIF frame each.
TEST_F(EncDvTest, AvidOpAtomWritesOneFilePerTrack) {
  const struct {
    const char* tags;
    const char* packet;
    const char* audio;
  } cases[] = {{"<FType>OPAtom</FType><AudioBits>16</AudioBits>", "144000", "pcm_s16le"},
               {"<FType>MXFOPAtomAvid</FType><VType>DVCPro50</VType>", "288000", "pcm_s24le"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tags);
    ASSERT_EQ(Encode("atom.mxf", k.tags, 5), 0) << lastError;
    const std::string video = dir.FileString("atom_V01.mxf");
    EXPECT_EQ(Probe(video, "stream=codec_name,width,height"), "dvvideo,720,576");
    EXPECT_EQ(Probe(video, "stream=nb_read_frames"), "5");
    const auto r = qvn::testsupport::RunCommand(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0", video});
    ASSERT_TRUE(r.Ok()) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), k.packet);
    for (const char* a : {"atom_A01.mxf", "atom_A02.mxf"})
      EXPECT_EQ(Probe(dir.FileString(a), "stream=codec_name", "a:0"), k.audio) << a;
    EXPECT_FALSE(std::filesystem::exists(dir.File("atom.mxf")));
  }
}

// 25 Mb/s DV in the DVCAM template MXF: DV and four 16-bit sound tracks, the
// 29.97 units carrying 1602 and 1601 samples in turn, the header's duration.
TEST_F(EncDvTest, DvcamMxfFromTemplates) {
  const std::string tags = "<FType>MXF</FType><VType>DVCPro</VType><MXFSamplesPath>" +
                           std::string(QVN_DVCAM_TEMPLATES) + "</MXFSamplesPath>";
  ASSERT_EQ(Encode("ntsc.mxf", tags, 5, 5), 0) << lastError;
  const std::string path = dir.FileString("ntsc.mxf");
  EXPECT_EQ(Probe(path, "stream=codec_name,width,height,nb_read_frames"), "dvvideo,720,480,5");
  const auto audio = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                                   "stream=codec_name", "-of", "csv=p=0", path});
  EXPECT_EQ(audio.out, "pcm_s16le\npcm_s16le\npcm_s16le\npcm_s16le\n");
  const auto sizes = qvn::testsupport::RunCommand(
      {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=size", "-of", "csv=p=0", path});
  EXPECT_EQ(sizes.out, "3204\n3202\n3204\n3202\n3204\n");
  EXPECT_EQ(Probe(path, "stream=duration_ts"), "5");

  ASSERT_EQ(Encode("pal.mxf", "<FType>XDCam</FType><MXFSamplesPath>" + std::string(QVN_DVCAM_TEMPLATES) +
                                  "</MXFSamplesPath>", 5),
            0)
      << lastError;
  EXPECT_EQ(Probe(dir.FileString("pal.mxf"), "stream=codec_name,width,height,nb_read_frames"), "dvvideo,720,576,5");

  // OP1a of the 25 Mb/s kinds goes to the same templates.
  for (const char* kind : {"DVCPro", "DVCPro25"}) {
    SCOPED_TRACE(kind);
    const std::string name = std::string("op1a-") + kind + ".mxf";
    ASSERT_EQ(Encode(name, "<FType>MXFOP1a</FType><VType>" + std::string(kind) + "</VType><MXFSamplesPath>" +
                               std::string(QVN_DVCAM_TEMPLATES) + "</MXFSamplesPath>", 5),
              0)
        << lastError;
    const std::string op1a = dir.FileString(name);
    EXPECT_EQ(Probe(op1a, "stream=codec_name,width,height,nb_read_frames"), "dvvideo,720,576,5");
    const auto tracks = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                                      "stream=codec_name", "-of", "csv=p=0", op1a});
    EXPECT_EQ(tracks.out, "pcm_s16le\npcm_s16le\npcm_s16le\npcm_s16le\n");
    const auto packets = qvn::testsupport::RunCommand(
        {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=size", "-of", "csv=p=0", op1a});
    EXPECT_EQ(packets.out, "144000\n144000\n144000\n144000\n144000\n");
  }
}

// The maker's block MXF ("Vrk"): read back by the block reader, its positions'
// server-layout pictures, restored to DIF frames, decode to the pictures of a
// movie encode of the same frames.
TEST_F(EncDvTest, BlockMxfHoldsThePicturesOfTheMovieEncode) {
  const struct {
    const char* kind;
    std::uint32_t frameBytes;
    int compression, width;
  } cases[] = {{"DVCPro50", 288000, 9, 720}, {"DVCProHD", 576000, 8, 1440}};
  constexpr int kFrames = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string vtype = std::string("<VType>") + c.kind + "</VType>";
    // DVCPRO HD has no bare DIF writer: the movie's frames, copied out by ffmpeg.
    ASSERT_EQ(Encode("plain.mov", "<FType>QT</FType>" + vtype, kFrames), 0) << lastError;
    ASSERT_EQ(Encode("block.mxf", "<FType>Vrk</FType>" + vtype, kFrames), 0) << lastError;
    const auto copied = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", dir.FileString("plain.mov"),
                                                      "-map", "0:v", "-c", "copy", "-f", "rawvideo",
                                                      dir.FileString("plain.dif")});
    ASSERT_TRUE(copied.Ok()) << copied.err;
    ASSERT_EQ(Bytes(dir.FileString("plain.dif")).size(), kFrames * c.frameBytes);

    CFormatVrkHandler h(MediaFile::kVrkImx, 2);
    h.SetWriterProbe([](const std::string&) { return false; });
    ASSERT_EQ(h.OpenSrc(dir.FileString("block.mxf").c_str()), 0);
    VrkMXFInfoEx info;
    int fieldsPerFrame = 0;
    ASSERT_EQ(h.InitVrkData(&info, &fieldsPerFrame, nullptr, true, nullptr), 0);
    EXPECT_EQ(info.m_nCompressionType, c.compression);
    EXPECT_EQ(info.m_nStoredWidth, c.width);
    CFormatFrameHelpers helpers;
    std::vector<std::uint8_t> standard(c.frameBytes);
    std::string rebuilt;
    for (int f = 0; f < kFrames; ++f) {
      SCOPED_TRACE(f);
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      std::uint8_t* data = nullptr;
      ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
      ASSERT_EQ(count, 1);
      const auto size = static_cast<std::uint32_t>(vi[0].nSize);
      ASSERT_EQ(helpers.AnalyseDVCProFrameSize(data, size, 3, 0), c.frameBytes);
      ASSERT_TRUE(helpers.ReorderDIFBlocks(data, size, 3, 0, standard.data(), c.frameBytes));
      rebuilt.append(reinterpret_cast<const char*>(standard.data()), standard.size());
    }
    qvn::testsupport::WriteFile(dir.File("rebuilt.dif"), rebuilt);
    const std::string want = qvn::testsupport::DecodedVideoMd5s(dir.FileString("plain.dif"), "dv");
    EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), kFrames);
    EXPECT_EQ(qvn::testsupport::DecodedVideoMd5s(dir.FileString("rebuilt.dif"), "dv"), want);
  }
}

// DVCPRO 50 onto the server simulator: the clip's essence arrives over FTP.
TEST_F(EncDvTest, Dvcpro50ServerClip) {
  ovxtest::OvxSim sim;
  CMMETranscoderModule m;
  ASSERT_EQ(m.LoadEncoder("enc_dv.dll", "", nullptr, 0), 0);
  const std::string target = "ftp://" + sim.Server() + "/Seq/000111A.CLP";
  ASSERT_EQ(m.Config(target.c_str(), "<VrkEncoderCfg><VType>DVCPro50</VType></VrkEncoderCfg>"), 0);
  ASSERT_EQ(m.Initialize(3, 1800000, 10, 3, 2), 0);
  Source s(1920, 1080);
  for (int i = 0; i < 5; ++i) {
    s.Make(i);
    float* audio[] = {s.left.data(), s.right.data()};
    ASSERT_EQ(m.PushRawFrame(s.picture.data(), 1920, 1080, 2, fourcc::YUY2, audio, 1920, 2), 0) << i;
  }
  std::string error;
  m.GetLastErrorMsg(&error);
  ASSERT_EQ(m.Close(), 0) << error;
  const std::string clip = ovxtest::LastStoredClip(sim);
  ASSERT_FALSE(clip.empty());
  // Read back through the program's FTP client as its readers do.
  const std::string data = ovxtest::ReadSeqClip(sim, clip);
  // Five DVCPRO 50 frames of video DIF blocks at least.
  EXPECT_GT(data.size(), 5u * 240000u) << clip;
}

// The sixth encoded frame (grab offset 5) becomes the P2 clip's thumbnail,
// and no later one replaces it.
TEST_F(EncDvTest, GrabOffsetMakesTheThumbnailOnce) {
  const std::string target = dir.FileString("0001AB.MXF");
  CMMETranscoderModule m;
  ASSERT_EQ(m.LoadEncoder("enc_dv.dll", "", nullptr, 0), 0);
  ASSERT_EQ(m.Config(target.c_str(), "<VrkEncoderCfg><FType>P2</FType><VType>DVCPro50</VType><GrabOffset>5</GrabOffset>"
                                     "</VrkEncoderCfg>"),
            0);
  ASSERT_EQ(m.Initialize(3, 1800000, 16, 2, 2), 0);
  std::vector<std::uint8_t> picture(720 * 576 * 2);
  std::vector<float> left(1920, 0.0f), right(1920, 0.0f);
  for (int i = 0; i < 8; ++i) {
    for (std::size_t p = 0; p < picture.size(); p += 2) {
      picture[p] = static_cast<std::uint8_t>(30 + 20 * i);  // grey of frame i
      picture[p + 1] = 128;
    }
    float* audio[] = {left.data(), right.data()};
    ASSERT_EQ(m.PushRawFrame(picture.data(), 720, 576, 2, fourcc::YUY2, audio, 1920, 2), 0) << i;
  }
  ASSERT_EQ(m.Close(), 0);
  const std::string bmp = Bytes(dir.FileString("CONTENTS/ICON/0001AB.bmp"));
  ASSERT_EQ(bmp.size(), 54u + 80u * 60u * 3u);
  // Full-range grey of frame 5's luma 130: (130 - 16) x 1.164.
  const int grey = static_cast<unsigned char>(bmp[54 + (30 * 80 + 40) * 3]);
  EXPECT_NEAR(grey, 133, 2);
  EXPECT_EQ(Probe(dir.FileString("CONTENTS/VIDEO/0001AB.MXF"), "stream=codec_name,width,height"), "dvvideo,720,576");
}

TEST_F(EncDvTest, FileTypeAndKindRules) {
  struct Case {
    const char* tags;
    int kind, fileType;
  } cases[] = {
      {"<FType>MXF</FType><VType>DVCPro</VType>", 0, VrkEncoder::kDVMxf},
      {"<FType>QTRef</FType>", 0, VrkEncoder::kDVQuickTimeRef},
      {"<FType>MXFOP1a</FType><VType>DVCPro50</VType>", 2, VrkEncoder::kDVMxfOP1a},
      {"<FType>AVI</FType><VType>DVCProHD</VType>", 3, VrkEncoder::kDVQuickTime},
      {"<VRate>50000000</VRate>", 2, VrkEncoder::kDVRaw},
      {"<VType>DVCPro25</VType>", 1, VrkEncoder::kDVRaw},
      {"<VType>HDV</VType>", 0, VrkEncoder::kDVRaw},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tags);
    VrkEncoder::CDVEncoder e;
    ASSERT_EQ(e.Config(dir.FileString("rules.dv").c_str(), ("<VrkEncoderCfg>" + std::string(k.tags) + "</VrkEncoderCfg>").c_str()), 0);
    e.Init(3, 0, 10, 2, 2);
    ASSERT_EQ(e.SetupTargetFormat(1920, 1080, 2), 0);
    EXPECT_EQ(e.DVKind(), k.kind);
    EXPECT_EQ(e.FileType(), k.fileType);
  }
}

// A host that gives raw frames straight to AddFrame, with no format set up
// first: the first frame opens the writer, through the plug-in's entry too.
TEST_F(EncDvTest, FramesGivenStraightToAddFrameOpenTheWriter) {
  const std::string target = dir.FileString("direct.dv");
  {
    VrkEncoder::CDVEncoder e;
    ASSERT_EQ(e.Config(target.c_str(), "<VrkEncoderCfg><FType>DV</FType></VrkEncoderCfg>"), 0);
    ASSERT_EQ(e.Init(3, 0, 10, 3, 2), 0);
    Source s(720, 576);
    for (int i = 0; i < 3; ++i) {
      s.Make(i);
      float* audio[] = {s.left.data(), s.right.data()};
      ASSERT_EQ(e.AddFrame(s.picture.data(), 720, 576, 2, fourcc::YUY2, audio, 1920, 2), 0) << i;
    }
    EXPECT_EQ(e.Close(0), 0);
  }
  EXPECT_EQ(Bytes(target).size(), 3u * 144000u);
  EXPECT_EQ(Probe(target, "stream=codec_name,width,height"), "dvvideo,720,576");

  void* lib = dlopen((std::string(QVN_PLUGIN_DIR) + "/enc_dv.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using AddFrameFn = int (*)(void*, std::uint8_t*, int, int, int, std::uint32_t, float**, int, int);
  auto add = reinterpret_cast<AddFrameFn>(dlsym(lib, "Vrk_Encoder_AddFrame"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0), -100);
  dlclose(lib);
}

TEST_F(EncDvTest, RefusedSetupsReportTheirCodes) {
  // A server clip cannot take DV 25 or DVCPRO 25.
  {
    CMMETranscoderModule m;
    ASSERT_EQ(m.LoadEncoder("enc_dv.dll", "", nullptr, 0), 0);
    ASSERT_EQ(m.Config("ftp://user:pw@127.0.0.1/CLIPS/A.CLP", "<VrkEncoderCfg><VType>DVCPro</VType></VrkEncoderCfg>"), 0);
    ASSERT_EQ(m.Initialize(3, 0, 10, 3, 2), 0);
    Source s(1920, 1080);
    s.Make(0);
    EXPECT_EQ(m.PushRawFrame(s.picture.data(), 1920, 1080, 2, fourcc::YUY2, nullptr, 0, 0), -1);
    std::string error;
    m.GetLastErrorMsg(&error);
    EXPECT_EQ(error, "Ovx DOES NOT SUPPORT DV / DVCPro-25 format !!");
    m.Close();
  }
  // DV 25 and DVCPRO 25 into the block MXF, which holds DVCPRO 50 and HD
  // only: 120 at the first frame, before any file is made, with the reason in
  // the log.
  for (const char* vtype : {"DV", "DVCPro"}) {
    SCOPED_TRACE(vtype);
    EncoderLogCapture log;
    const std::string target = dir.FileString(std::string(vtype) + ".mxf");
    CMMETranscoderModule m;
    ASSERT_EQ(m.LoadEncoder("enc_dv.dll", "", nullptr, 0), 0);
    ASSERT_EQ(m.Config(target.c_str(),
                       ("<VrkEncoderCfg><FType>Vrk</FType><VType>" + std::string(vtype) + "</VType></VrkEncoderCfg>").c_str()),
              0);
    ASSERT_EQ(m.Initialize(3, 0, 10, 3, 2), 0);
    Source s(1920, 1080);
    s.Make(0);
    EXPECT_EQ(m.PushRawFrame(s.picture.data(), 1920, 1080, 2, fourcc::YUY2, nullptr, 0, 0), -1);
    std::string error;
    m.GetLastErrorMsg(&error);
    EXPECT_EQ(error, "Failed to Create Writer !!");
    m.Close();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(log.Has("holds DVCPRO 50 and DVCPRO HD only"));
  }
  // Passwords of a target never reach the log.
  {
    EncoderLogCapture log;
    VrkEncoder::CDVEncoder e;
    ASSERT_EQ(e.Config("ftp://user:s3cret@127.0.0.1/CLIPS/B.CLP",
                       "<VrkEncoderCfg><ExternalPath>ftp://u:hidden@host/x</ExternalPath></VrkEncoderCfg>"),
              0);
    ASSERT_FALSE(log.Lines().empty());
    for (const auto& line : log.Lines()) {
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
      EXPECT_EQ(line.find("hidden"), std::string::npos) << line;
    }
  }
  // Configuration that is not a document.
  VrkEncoder::CDVEncoder e;
  EXPECT_EQ(e.Config("x.dv", "<VrkEncoderCfg>"), 101);
  EXPECT_EQ(e.GetLastErrorMsg(), "FAILED to Initialize !");
  EXPECT_EQ(e.Config("x.dv", "<Other><A/></Other>"), 101);
  EXPECT_EQ(e.GetLastErrorMsg(), "FAILED to CheckXMLConfig !");
}

TEST_F(EncDvTest, WorkerThreadsWriteTheBytesOfTheSingleEncoder) {
  ASSERT_EQ(Encode("single.mov", "<VType>DVCProHD</VType><FType>QT</FType><TargetRes>HD720p</TargetRes>", 8), 0)
      << lastError;
  qvn::testsupport::ScopedRoot root;
  const qvn::platform::Registry registry;
  auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetDword("DVHDThreads", 4));
  VrkEncoder::CDVEncoder probe;
  ASSERT_EQ(probe.WorkerCount(), 4);
  ASSERT_EQ(Encode("threads.mov", "<VType>DVCProHD</VType><FType>QT</FType><TargetRes>HD720p</TargetRes>", 8), 0)
      << lastError;
  // The movies differ in their creation times only: compare the coded frames.
  const auto frames = [this](const char* name) {
    const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-i", dir.FileString(name), "-map", "0:v",
                                                 "-c", "copy", "-f", "framemd5", "-"});
    EXPECT_TRUE(r.Ok()) << r.err;
    std::string lines;
    for (std::size_t at = 0; at < r.out.size();) {
      const auto end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end - at);
      if (!line.empty() && line[0] != '#') lines += line + "\n";
      at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return lines;
  };
  const std::string one = frames("single.mov");
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 16);  // 1080i25 split into 720p50 pictures
  EXPECT_EQ(one, frames("threads.mov"));
}

}  // namespace
