#include <gtest/gtest.h>

#include <string>

#include "testsupport/SdiFile.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "tools/fluxbench/sourceplugins/SourcePlugins.h"

using qvn::media::MediaFile;
using qvn::media::VideoDataType;
using qvn::media::VideoDataTypeOf;

namespace qvn::sourceplugins {
namespace {

TEST(SourcePlugins, ByTypeElseByExtension) {
  struct Case {
    MediaFileType type;
    const char* path;
    const char* plugin;
    MediaFileType chosen;
  } cases[] = {
      {MediaFile::kSdi, "/media/clip.bin", "vsrc_sdi", MediaFile::kSdi},
      {MediaFile::kUnknown, "/media/clip.sdi", "vsrc_sdi", MediaFile::kSdi},
      {MediaFile::kUnknown, "/media/CLIP.SDI", "vsrc_sdi", MediaFile::kSdi},
      {MediaFile::kRawDv, "/media/clip.sdi", "vsrc_dv",
       MediaFile::kRawDv},  // a DV file is not an SDI file, whatever its name
      {MediaFile::kUnknown, "/media/clip.DV", "vsrc_dv", MediaFile::kRawDv},
      {MediaFile::kP2, "/media/CONTENTS/CLIP/0001AB.XML", "vsrc_p2", MediaFile::kP2},
      {MediaFile::kP2Video, "/media/CONTENTS/VIDEO/0001AB.MXF", "vsrc_p2", MediaFile::kP2Video},
      {MediaFile::kQtDv, "/media/clip.mov", "vsrc_dv", MediaFile::kQtDv},
      {MediaFile::kUnknown, "/media/clip.mov", "", MediaFile::kUnknown},
      {MediaFile::kMxfOp1aDnxhd, "/media/clip.mxf", "vsrc_dnxhd", MediaFile::kMxfOp1aDnxhd},
      {MediaFile::kQtProRes, "/media/clip.mov", "vsrc_prores",
       MediaFile::kQtProRes},  // QuickTime of any codec: only its type names the plug-in
      {MediaFile::kUnknown, "/media/clip.bin", "", MediaFile::kUnknown},
      {MediaFile::kUnknown, "/media/sdi", "", MediaFile::kUnknown},
      {MediaFile::kImx, "/media/clip.mxf", "vsrc_imx", MediaFile::kImx},
      {MediaFile::kVrkImx, "/media/clip.mxf", "vsrc_imx", MediaFile::kVrkImx},
      {MediaFile::kQtImx, "/media/clip.mov", "vsrc_imx", MediaFile::kQtImx},
      {MediaFile::kRawImx, "/media/clip.bin", "vsrc_imx", MediaFile::kRawImx},
      {MediaFile::kMjpeg, "/media/clip.mxf", "vsrc_mjpeg", MediaFile::kMjpeg},
      {MediaFile::kQtJpg, "/media/clip.mov", "vsrc_mjpeg", MediaFile::kQtJpg},
      // Transport, program and elementary MPEG streams.
      {MediaFile::kTs, "/media/clip.bin", "vsrc_mpeg", MediaFile::kTs},
      {MediaFile::kTs204, "/media/clip.bin", "vsrc_mpeg", MediaFile::kTs204},
      {MediaFile::kPsMpeg1, "/media/clip.bin", "vsrc_mpeg", MediaFile::kPsMpeg1},
      {MediaFile::kPsMpeg2, "/media/clip.bin", "vsrc_mpeg", MediaFile::kPsMpeg2},
      {MediaFile::kEsVideo, "/media/clip.bin", "vsrc_mpeg", MediaFile::kEsVideo},
      {MediaFile::kUnknown, "/media/clip.TS", "vsrc_mpeg", MediaFile::kTs},
      {MediaFile::kEsAudio, "/media/clip.ts", "", MediaFile::kUnknown},  // MPEG audio is no video
      {MediaFile::kQtH264, "/media/clip.mov", "vsrc_h264", MediaFile::kQtH264},
      {MediaFile::kMp4, "/media/clip.mp4", "vsrc_h264", MediaFile::kMp4},
      {MediaFile::kUnknown, "/media/clip.H264", "vsrc_h264", MediaFile::kUnknown},
      {MediaFile::kUnknown, "/media/clip.264", "vsrc_h264", MediaFile::kUnknown},
  };
  for (const Case& c : cases) {
    const SourcePluginChoice choice = ChooseSourcePlugin(c.type, c.path);
    EXPECT_EQ(choice.plugin, c.plugin) << c.type << " " << c.path;
    EXPECT_EQ(choice.type, c.chosen) << c.path;
  }
}

// A gateway clip's plug-in is its codec's; a codec no plug-in reads, none.
TEST(SourcePlugins, GatewayClipsByTheirVideoDataType) {
  struct Case {
    MediaFileType type;
    int32_t video;
    const char* plugin;
  } cases[] = {
      {MediaFile::kOvxLink, 14, "vsrc_dnxhd"},
      {MediaFile::kOvxXmlLink, 27, "vsrc_dnxhd"},
      {MediaFile::kOvxLink, 5, "vsrc_dv"},
      {MediaFile::kOvxXmlLink, 10, "vsrc_dv"},
      {MediaFile::kOvxLink, 23, "vsrc_dv"},
      {MediaFile::kOvxLink, 8, "vsrc_imx"},
      {MediaFile::kOvxLink, 9, "vsrc_mjpeg"},
      {MediaFile::kOvxXmlLink, 21, "vsrc_mjpeg"},
      {MediaFile::kOvxLink, 20, "vsrc_prores"},
      {MediaFile::kOvxLink, 0, ""},
      {MediaFile::kOvxXmlLink, 16, ""},
      // Other types keep their rows whatever the video data type.
      {MediaFile::kRawDv, 14, "vsrc_dv"},
      // P2 clips and essence: DV by the P2 plug-in, high definition and
      // AVC-Intra by the DV family's.
      {MediaFile::kP2, 3, "vsrc_p2"},
      {MediaFile::kP2, 4, "vsrc_p2"},
      {MediaFile::kP2Video, 5, "vsrc_p2"},
      {MediaFile::kP2, 0, "vsrc_p2"},
      {MediaFile::kP2, 10, "vsrc_dv"},
      {MediaFile::kP2Video, 11, "vsrc_dv"},
      {MediaFile::kP2, 23, "vsrc_dv"},
      {MediaFile::kP2, 31, "vsrc_dv"},
  };
  for (const Case& c : cases) {
    const SourcePluginChoice choice = ChooseSourcePlugin(c.type, VideoDataTypeOf(c.video), "/media/link.xml");
    EXPECT_EQ(choice.plugin, c.plugin) << c.type << " " << c.video;
    EXPECT_EQ(choice.type, *c.plugin ? c.type : MediaFile::kUnknown) << c.type << " " << c.video;
  }
}

TEST(SourcePlugins, IdentifiedFiles) {
  testsupport::TempDir dir;
  const auto sdi = dir.File("take.sdi");
  testsupport::WriteSdiFile(sdi, 2);
  EXPECT_EQ(ChooseSourcePlugin(sdi.string()).plugin, "vsrc_sdi");

  // ffmpeg's DV is identified as DV and gets the DV plug-in under an SDI name.
  const auto dv = dir.FileString("dv.sdi");
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -c:v dvvideo -pix_fmt yuv420p -f dv " + dv);
  EXPECT_EQ(ChooseSourcePlugin(dv).plugin, "vsrc_dv");
  const auto mov = dir.FileString("dv.mov");
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -c:v dvvideo -pix_fmt yuv420p " + mov);
  EXPECT_EQ(ChooseSourcePlugin(mov).plugin, "vsrc_dv");
  // ffmpeg's D-10 MXF.
  const auto d10 = dir.FileString("d10.mxf");
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x608:rate=25 -frames:v 2 " + qvn::testsupport::Mpeg2CbrVideo() +
                      "-pix_fmt yuv422p -g 1 "
                      "-b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 "
                      "-non_linear_quant 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -f mxf_d10 " + d10);
  EXPECT_EQ(ChooseSourcePlugin(d10).plugin, "vsrc_imx");
  const auto mjpeg = dir.FileString("mjpeg.mov");
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -c:v mjpeg -pix_fmt yuvj422p " + mjpeg);
  EXPECT_EQ(ChooseSourcePlugin(mjpeg).plugin, "vsrc_mjpeg");
  EXPECT_EQ(ChooseSourcePlugin(dir.WriteFile("noise.bin", std::string(5000, 'q')).string()).plugin, "");

  // ffmpeg's MPEG-2 streams, whatever their names.
  const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 30 -c:v mpeg2video ";
  const auto ts = dir.FileString("clip.bin");
  testsupport::Ffmpeg(video + "-f mpegts " + ts);
  EXPECT_EQ(ChooseSourcePlugin(ts).plugin, "vsrc_mpeg");
  EXPECT_EQ(ChooseSourcePlugin(ts).type, MediaFile::kTs);
  const auto ps = dir.FileString("clip.dat");
  testsupport::Ffmpeg(video + "-f dvd " + ps);
  EXPECT_EQ(ChooseSourcePlugin(ps).plugin, "vsrc_mpeg");

  // ffmpeg's H.264 elementary stream: identified as nothing, chosen by its name.
  const auto es = dir.FileString("clip.h264");
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 4 -c:v libx264 -preset ultrafast -f h264 " + es);
  EXPECT_EQ(ChooseSourcePlugin(es).plugin, "vsrc_h264");
  EXPECT_EQ(ChooseSourcePlugin(es).type, MediaFile::kUnknown);
}

}  // namespace
}  // namespace qvn::sourceplugins

namespace qvn::sourceplugins {
namespace {

TEST(SourcePlugins, StillPicturesByExtension) {
  for (const char* path : {"/m/a.png", "/m/a.JPG", "/m/a.jpeg", "/m/a.tif", "/m/a.TIFF", "/m/a.bmp", "/m/a.tga"})
    EXPECT_EQ(ChooseSourcePlugin(MediaFile::kUnknown, path).plugin, "vsrc_bitmap") << path;
  EXPECT_EQ(ChooseSourcePlugin(MediaFile::kSdi, "/m/a.png").plugin, "vsrc_sdi");
}

TEST(SourcePlugins, MpegFourProxiesByType) {
  for (MediaFileType type : {MediaFile::kImxProxy, MediaFile::kP2Proxy, MediaFile::kMxfOp1aMpeg4}) {
    const SourcePluginChoice choice = ChooseSourcePlugin(type, "/m/proxy.mp4");
    EXPECT_EQ(choice.plugin, "vsrc_mp4") << type;
    EXPECT_EQ(choice.type, type);
  }
}

}  // namespace
}  // namespace qvn::sourceplugins

namespace qvn::sourceplugins {
namespace {

// Long-GOP MPEG-2 HD in every media it comes in, and the gateway's clips of it.
TEST(SourcePlugins, XdcamHdByTypeAndGatewayClip) {
  for (MediaFileType type :
       {MediaFile::kHdXdcam, MediaFile::kVrkMpegHd, MediaFile::kHdXdcamEx, MediaFile::kXdcamSxs, MediaFile::kQtHdv}) {
    const SourcePluginChoice choice = ChooseSourcePlugin(type, "/m/clip.mxf");
    EXPECT_EQ(choice.plugin, "vsrc_xdcamhd") << type;
    EXPECT_EQ(choice.type, type);
  }
  for (MediaFileType type : {MediaFile::kOvxLink, MediaFile::kOvxXmlLink})
    EXPECT_EQ(ChooseSourcePlugin(type, VideoDataType::kHdv, "/m/link.xml").plugin, "vsrc_xdcamhd");

  testsupport::TempDir dir;
  const auto mxf = dir.FileString("xdcamhd.mxf");
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 4 " + qvn::testsupport::Mpeg2CbrVideo() +
                      "-pix_fmt yuv422p "
                      "-b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 -flags +ilme+ildct -top 1 "
                      "-f mxf " + mxf);
  EXPECT_EQ(ChooseSourcePlugin(mxf).plugin, "vsrc_xdcamhd");
}

}  // namespace
}  // namespace qvn::sourceplugins
