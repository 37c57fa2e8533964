/*
 * Runs the media_probe program once over a table of small files and compares its output with the
 * line expected for each. Most files are made on the spot by ffmpeg, and three are written as
 * plain bytes by the test itself. The table drives everything: one pass over it creates the media,
 * the argument list and the expected text, and a second pass compares the lines in the same order.
 * A separate test runs the program without a path to check its usage message and exit status.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::TempDir;

// One row per path given to the probe; the row order is both the argument order and the order of
// the output lines. In the rows that open, out is twice the frame count: 0.4 s at 25 fps is 10
// frames and out=20, 1 s is 25 frames and out=50.
struct Fixture {
  // File name inside the temporary directory. Where the arguments carry no -f, ffmpeg picks the
  // container by this extension, so renaming such a row changes what is tested.
  const char* name;
  std::string ffmpeg;  // arguments before the output path; empty: written by the test
  // The whole output line without its newline. A path that gives no reader still has its type and
  // video fields checked, ahead of the error code.
  const char* expected;
};

// What the factory makes of the media the readers are tested with, opened
// for video. ffmpeg's OP-Atom files label their clip-wrapped essence as
// frame-wrapped, which no OP-Atom entry of the label table matches: they
// are MXF files of unknown essence.
const Fixture kFixtures[] = {
    {"d10.mxf",
     "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 0.4 " + qvn::testsupport::Mpeg2CbrVideo() +
     "-pix_fmt yuv422p "
     "-g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 "
     "-non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10",
     "type=12 IMX_File video=8 IMX50_Video in=0 out=20 system=3"},
    {"op1a_dnxhd.mxf", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf",
     "type=61 MXF OP1A DNxHD File video=14 DNxHD_Video in=0 out=20 system=3"},
    {"longgop.mxf", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 1 -c:v mpeg2video -b:v 35M -g 12 -bf 2 -f mxf",
     "type=29 HDXDCAM_File video=13 HDV_Video in=0 out=50 system=3"},
    {"dv50.mxf", "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v dvvideo -pix_fmt yuv422p -f mxf",
     "type=21 MXFDVFrame_File video=5 DVCPro50_Video in=0 out=20 system=3"},
    {"opatom.mxf", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf_opatom",
     "type=0 Unknown_File video=0 Unknown_Video error=1"},
    {"tone.wav", "-f lavfi -i sine=r=48000 -t 0.4 -c:a pcm_s16le",
     "type=1 WAVE_File video=0 Unknown_Video error=1"},
    {"dv.avi", "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v dvvideo -pix_fmt yuv420p -f avi",
     "type=23 AVIDV_File video=3 DV25_Video in=0 out=20 system=3"},
    {"raw.dv", "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v dvvideo -pix_fmt yuv420p -f dv",
     "type=16 RawDV_File video=4 DVCPro25_Video in=0 out=20 system=3"},
    {"dv.mov", "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v dvvideo -pix_fmt yuv420p",
     "type=25 QTDV_File video=3 DV25_Video in=0 out=20 system=3"},
    {"prores.mov", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v prores_ks -profile:v 2",
     "type=42 QTProRes_File video=19 ProRes_Video in=0 out=20 system=3"},
    {"h264.mp4", "-f lavfi -i testsrc=size=320x240:rate=25 -t 0.4 -c:v libx264 -pix_fmt yuv420p",
     "type=76 Mp4 File video=28 H264/AVC/MPEG4-10 Video in=0 out=20 system=3"},
    {"h264.mov", "-f lavfi -i testsrc=size=320x240:rate=25 -t 0.4 -c:v libx264 -pix_fmt yuv420p",
     "type=62 QT H264 File video=28 H264/AVC/MPEG4-10 Video in=0 out=20 system=3"},
    {"xdcamex.mp4", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v mpeg2video -brand mp42 -f mp4",
     "type=57 HDXDCAMEX_File video=16 MPEG2_Video in=0 out=20 system=3"},
    {"proxy.mp4", "-f lavfi -i testsrc=size=352x288:rate=25 -t 0.4 -c:v mpeg4 -brand mp42 -f mp4",
     "type=19 P2Proxy_File video=12 MP4ART_Video in=0 out=20 system=3"},
    {"stream.ts", "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg2video -f mpegts",
     "type=2 TS_File video=0 Unknown_Video error=1"},
    {"program.mpeg", "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg2video -f vob",
     "type=5 PSMPEG2_File video=0 Unknown_Video error=1"},
    {"video.es", "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg2video -f mpeg2video",
     "type=6 ESVideo_File video=0 Unknown_Video error=1"},
    {"audio.m2a", "-f lavfi -i sine=r=48000 -t 1 -c:a mp2 -f mp2", "type=7 ESAudio_File video=0 Unknown_Video error=1"},
    {"audio.ac3", "-f lavfi -i sine=r=48000 -t 1 -c:a ac3 -f ac3", "type=8 ESAC3_File video=0 Unknown_Video error=1"},
    {"0001AB.XML", "", "type=13 P2_File video=5 DVCPro50_Video error=1"},
    {"link.xml", "", "type=38 Ovx_XmlLink video=14 DNxHD_Video error=3"},
    {"noise.bin", "", "type=0 Unknown_File video=0 Unknown_Video error=1"},
};

TEST(MediaProbe, OneLinePerFixture) {
  qvn::testsupport::ScopedRoot root;  // no gateway address configured: the link's reader cannot reach one
  TempDir dir;
  // A clip description with no essence files beside it. The expected line shows that type 13 and
  // the DVCPro50 video type are still reported although no reader comes back.
  dir.WriteFile("0001AB.XML",
                "<?xml version=\"1.0\"?><P2Main><ClipContent><ClipName>0001AB</ClipName><EssenceList><Video>"
                "<Codec>DV50_422</Codec></Video></EssenceList></ClipContent></P2Main>");
  // VideoCodec 8 here goes with video=14 in the expected line, so the link's codec numbers are not
  // the ones the probe prints. The row ends in error=3, which the factory must have set itself,
  // since media_probe presets 1 before the call.
  dir.WriteFile("link.xml",
                "<?xml version=\"1.0\"?><OvxLink><UmID>abc</UmID><OvxNumber>3</OvxNumber><ClipNumber>12</ClipNumber>"
                "<CameraId>B</CameraId><InTC>0</InTC><OutTC>100</OutTC><ShortInTC>0</ShortInTC>"
                "<ShortOutTC>100</ShortOutTC><OffsetTC>0</OffsetTC><VideoCodec>8</VideoCodec>"
                "<NbVideoChannels>1</NbVideoChannels><VideoFormat>805306368</VideoFormat>"
                "<NbAudioChannels>4</NbAudioChannels></OvxLink>");
  // 5000 equal bytes match no known header, which exercises the case where nothing is recognised:
  // type 0, video 0, error 1.
  dir.WriteFile("noise.bin", std::string(5000, 'q'));
  std::vector<std::string> argv{QVN_MEDIA_PROBE};
  std::string expected;
  // Arguments and expected lines grow in the same pass, so line n of the output belongs to row n.
  // Rows with empty arguments rely on the files written above under the same names.
  for (const Fixture& f : kFixtures) {
    if (!f.ffmpeg.empty()) qvn::testsupport::Ffmpeg(f.ffmpeg + " '" + dir.FileString(f.name) + "'");
    argv.push_back(dir.FileString(f.name));
    expected += std::string(f.expected) + "\n";
  }
  const auto r = qvn::testsupport::RunCommand(argv, "");
  // One unopened path is enough for status 1 and the probe carries on after it, so the status
  // cannot tell which paths opened; the comparison below does.
  EXPECT_EQ(r.status, 1);  // some paths give no video reader
  // Line by line, to name the fixture that differs.
  std::istringstream got(r.out), want(expected);
  for (const Fixture& f : kFixtures) {
    std::string a, b;
    // Past the end of the output getline leaves the string empty, so a probe that stops early
    // fails here once for each row it did not reach.
    std::getline(got, a);
    std::getline(want, b);
    EXPECT_EQ(a, b) << f.name;
  }
}

// With the program name alone argc is 1, below the 2 that main requires. The message goes to
// stderr, hence the look at r.err.
TEST(MediaProbe, Usage) {
  const auto r = qvn::testsupport::RunCommand({QVN_MEDIA_PROBE}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: media_probe PATH..."), std::string::npos);
}

}  // namespace
