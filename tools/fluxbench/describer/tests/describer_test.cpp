/*
 * Runs the describer on real media that ffmpeg makes in a temporary folder, then compares the
 * description, and in places its XML, with what the ffmpeg arguments imply. The file type codes
 * and the sequence names are checked without real media. The MPEG stream tests share one piece of
 * process-wide state, the plug-in folder: each sets it before its first Describe, since one of
 * them leaves it on a folder that holds no plug-ins. The P2 tests build a small CONTENTS tree by
 * hand and describe it through its clip XML.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/plugin/Plugin.h"

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "tools/fluxbench/describer/MediaDescription.h"

namespace {

using namespace qvn::fluxbench;

// The groups the transcoders choose their sources by.
TEST(FileTypeCodes, MediaFallInTheTranscodersGroups) {
  // A still is given with media file type 0, so the still kind and the key alone choose the code:
  // TIFF is 74 without a key and 76 with one. Type 0 with no still stays 0, while type 16, a known
  // type outside the groups, gives 1.
  struct Case {
    int32_t mediaFileType;
    StillKind still;
    bool key;
    int32_t code;
  } cases[] = {
      {1, StillKind::kNone, false, 60},     // WAV
      {7, StillKind::kNone, false, 65},     // MPEG audio
      {37, StillKind::kNone, false, 110},   // server-clip link
      {44, StillKind::kNone, false, 110},
      {59, StillKind::kNone, false, 78},    // graphical QuickTime
      {16, StillKind::kNone, false, 1},     // raw DV: no group
      {0, StillKind::kNone, false, 0},
      {0, StillKind::kBmp, false, 71},
      {0, StillKind::kJpeg, false, 72},
      {0, StillKind::kTiff, false, 74},
      {0, StillKind::kTiff, true, 76},
      {0, StillKind::kTga, false, 75},
      {0, StillKind::kTga, true, 77},
      {0, StillKind::kPng, false, 170},
      {0, StillKind::kPng, true, 171},
      {0, StillKind::kMovie, false, 78},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileTypeCode(qvn::media::MediaFileOf(c.mediaFileType), c.still, c.key), c.code)
        << c.mediaFileType << " " << int(c.still);
}

// The pixel format handed to ffmpeg decides whether the picture carries a key: bgra and rgba have
// an alpha channel, the other formats have none.
TEST(StillBytes, KindSizeAndKeyOfEachPicture) {
  qvn::testsupport::TempDir dir("qvn-stills-");
  struct Case {
    const char* name;
    const char* pixels;
    StillKind kind;
    bool key;
  } cases[] = {
      {"a.tga", "bgra", StillKind::kTga, true},  {"b.tga", "bgr24", StillKind::kTga, false},
      {"c.bmp", "bgr24", StillKind::kBmp, false}, {"d.jpg", "yuvj420p", StillKind::kJpeg, false},
      {"e.tif", "rgba", StillKind::kTiff, true},  {"f.png", "rgb24", StillKind::kPng, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.FileString(c.name);
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=64x48 -frames:v 1 -pix_fmt " + std::string(c.pixels) + " \"" +
                             path + "\"");
    const std::string text = qvn::testsupport::ReadFile(path);
    // DescribeStillBytes takes a span of uint8_t, so the text read from the file is copied into a
    // byte vector first.
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    StillKind kind = StillKind::kNone;
    int32_t w = 0, h = 0;
    // Starts as the opposite of the expected answer, so a call that left the key unwritten would
    // fail the check below.
    bool key = !c.key;
    ASSERT_TRUE(DescribeStillBytes(bytes, c.name, kind, w, h, key));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(key, c.key);
    // Its first bytes alone are no picture.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 16);
    EXPECT_FALSE(DescribeStillBytes(cut, c.name, kind, w, h, key));
  }
}

// The files hold a single "x", which is no picture, so the result can rest on the names alone.
TEST(Sequences, ANumberedNameAloneIsOnePicture) {
  qvn::testsupport::TempDir dir("qvn-seq-");
  qvn::testsupport::WriteFile(dir.FileString("shot_0007.png"), "x");
  // Both names carry the number 7, but with four digits against three, so this file must not join
  // the sequence of shot_0007.png.
  qvn::testsupport::WriteFile(dir.FileString("shot_007.png"), "x");  // another length
  qvn::testsupport::WriteFile(dir.FileString("plain.png"), "x");
  EXPECT_EQ(SequenceFrom(dir.FileString("shot_0007.png")), std::vector<std::string>{dir.FileString("shot_0007.png")});
  EXPECT_EQ(SequenceFrom(dir.FileString("plain.png")), std::vector<std::string>{dir.FileString("plain.png")});
}

// The audio of MPEG stream files, which no data reader reads, as the audio
// source plug-in takes it: a track per channel, numbered by its stream.
TEST(MpegStreamAudio, TracksOfEveryStreamAsTheAudioSourceReadsThem) {
  // The macro names the plug-in file itself; the folder that holds it is what the process
  // searches.
  qvn::platform::plugin::SetPluginFolder(std::filesystem::path(QVN_VSRC_MPEG).parent_path());
  qvn::testsupport::TempDir dir("qvn-mpegaudio-");
  const std::string video = "-f lavfi -i testsrc=size=720x576:rate=25:d=1 ";
  const std::string encode = "-c:v mpeg2video -b:v 4M -c:a mp2 -b:a 192k ";
  struct Case {
    const char* name;
    const char* inputsAndMaps;
    const char* format;
    // One entry per expected track, that is per channel. In two.ts the first stream is stereo and
    // the second mono, which gives streams 0, 0, 1 and rates 48000, 48000, 44100.
    std::vector<int32_t> streams;
    std::vector<int32_t> rates;
  } cases[] = {
      {"two.ts",
       "-f lavfi -i sine=f=440:r=48000:d=1 -f lavfi -i sine=f=660:r=44100:d=1 -map 0 -map 1 -map 2 -ac:a:0 2 "
       "-ac:a:1 1 ",
       "mpegts", {0, 0, 1}, {48000, 48000, 44100}},
      {"one.mpg", "-f lavfi -i sine=f=440:r=48000:d=1 -map 0 -map 1 -ac 2 ", "mpeg", {0, 0}, {48000, 48000}},
      {"silent.ts", "-map 0 ", "mpegts", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.FileString(c.name);
    // The order of the parts counts, as ffmpeg applies options to the next file named: the inputs
    // come first, then the maps and encoder settings for the output. Input 0 is the picture, so
    // the sine inputs are 1 and 2. In silent.ts only the picture is mapped and the audio settings
    // have nothing to act on.
    qvn::testsupport::Ffmpeg(video + c.inputsAndMaps + encode + "-f " + c.format + " \"" + path + "\"");
    MediaDescription d;
    ASSERT_EQ(Describe(path, d), kDescribed);
    EXPECT_EQ(d.videoCodec, "vsrc_mpeg");
    std::vector<int32_t> streams, rates;
    for (const AudioTrackDescription& a : d.audio) {
      streams.push_back(a.stream);
      rates.push_back(a.sampleRate);
      EXPECT_EQ(a.codec, "asrc_dv.dll");
      EXPECT_NE(a.codecType, 1000);  // coded, not PCM
    }
    // Comparing whole vectors checks the number and the order of the tracks too, and for silent.ts
    // that there are none.
    EXPECT_EQ(streams, c.streams);
    EXPECT_EQ(rates, c.rates);
    const std::string xml = DescriptionXml(d);
    // nbaudio counts channels, not streams: two.ts has two audio streams but must show 3.
    EXPECT_NE(xml.find("<nbaudio>" + std::to_string(c.streams.size()) + "</nbaudio>"), std::string::npos) << xml;
    if (!c.streams.empty()) {
      EXPECT_NE(xml.find("<audiocodec>asrc_dv.dll</audiocodec>"), std::string::npos) << xml;
    }
  }
}

// The video source that times a stream file comes from the caller's folders,
// not the process's.
TEST(MpegStreamAudio, TheVideoSourceComesFromTheGivenFolders) {
  const std::filesystem::path plugins = std::filesystem::path(QVN_VSRC_MPEG).parent_path();
  qvn::platform::plugin::SetPluginFolder(plugins);
  qvn::testsupport::TempDir dir("qvn-mpegvideo-");
  const std::string path = dir.FileString("mute.ts");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25:d=1 -map 0 -c:v mpeg2video -b:v 4M -f mpegts \"" +
                           path + "\"");
  MediaDescription d;
  // The process's folder holds the plug-in at this point, so success here would mean that the
  // given list had not replaced it.
  EXPECT_NE(Describe(path, d, {dir.File("none")}), kDescribed);
  // Now the other way round: the process's folder is of no use and the plug-in can come only from
  // the list. Its first entry has no plug-in, so the search must go on to the second.
  qvn::platform::plugin::SetPluginFolder(dir.File("none"));
  ASSERT_EQ(Describe(path, d, {dir.File("none"), plugins}), kDescribed);
  EXPECT_EQ(d.videoCodec, "vsrc_mpeg");
  // System 3 is the one the library's GetInfo reports as 25 frames a second, the rate given to
  // testsrc.
  EXPECT_EQ(d.system, 3);
  EXPECT_GT(d.tcDuration, 0u);
}

// An MPEG audio elementary stream alone: its tracks and its length are the
// audio source's, on a PAL count of fields.
TEST(MpegStreamAudio, AnElementaryStreamAloneHasTheSourcesLength) {
  qvn::platform::plugin::SetPluginFolder(std::filesystem::path(QVN_VSRC_MPEG).parent_path());
  qvn::testsupport::TempDir dir("qvn-mpegaudio-");
  struct Case {
    const char* name;
    const char* encode;
    // Compared as fields, 50 to the second: 2.0 becomes 100 and 6.0 becomes 300. The two fields of
    // slack are 40 ms, more than one audio frame at either sample rate.
    double seconds;
    int32_t rate;
    size_t channels;
  } cases[] = {
      {"two.mp2", "-f lavfi -i sine=f=440:r=48000:d=2 -ac 2 -c:a mp2 -b:a 192k -f mp2", 2.0, 48000, 2},
      {"long.mp2", "-f lavfi -i sine=f=440:r=44100:d=6 -ac 1 -c:a mp2 -b:a 128k -f mp2", 6.0, 44100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.FileString(c.name);
    qvn::testsupport::Ffmpeg(std::string(c.encode) + " \"" + path + "\"");
    MediaDescription d;
    ASSERT_EQ(Describe(path, d), kDescribed);
    EXPECT_EQ(d.videoCodec, "none");
    EXPECT_EQ(d.system, 3);
    EXPECT_EQ(d.tcIn, 0u);
    // The span between the first and last frame starts: one frame (24 ms) short at most.
    EXPECT_NEAR(double(d.tcDuration), c.seconds * 50, 2.0);
    // One track per channel here as well: two for the stereo file, one for the mono file.
    ASSERT_EQ(d.audio.size(), c.channels);
    for (const AudioTrackDescription& a : d.audio) {
      EXPECT_EQ(a.sampleRate, c.rate);
      EXPECT_EQ(a.codec, "asrc_dv.dll");
    }
  }
  // Bytes that only look like a stream file are no media.
  const std::string noise = dir.FileString("noise.mp2");
  // The name ends in .mp2, but no byte is 0xFF, with which an MPEG audio frame header begins. The
  // extension alone must not make the file media.
  qvn::testsupport::WriteFile(noise, std::string(64 * 1024, '\x5a'));
  MediaDescription d;
  EXPECT_NE(Describe(noise, d), kDescribed);
}

// Sound the data readers read is the audio source plug-in's: a DV file's
// stereo and a QuickTime movie's PCM name it, as the transcoders open it.
TEST(ReaderAudio, TracksNameTheAudioSource) {
  qvn::testsupport::TempDir dir("qvn-readeraudio-");
  const std::string sound = "-f lavfi -i sine=f=440:r=48000:d=1 ";
  struct Case {
    const char* name;
    std::string ffmpeg;
    // The DV file's stereo pair counts as two tracks. The sine source is mono and clip.mov keeps
    // it so, which gives one track there.
    size_t tracks;
  } cases[] = {
      {"clip.dv", "-f lavfi -i testsrc=size=720x576:rate=25:d=1 " + sound + "-ac 2 -target pal-dv", 2},
      {"clip.mov", "-f lavfi -i testsrc=size=720x576:rate=25:d=1 " + sound + "-c:v mjpeg -c:a pcm_s16le", 1},
      {"mute.dv", "-f lavfi -i testsrc=size=720x576:rate=25:d=1 -an -target pal-dv", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.FileString(c.name);
    qvn::testsupport::Ffmpeg(c.ffmpeg + " \"" + path + "\"");
    MediaDescription d;
    ASSERT_EQ(Describe(path, d), kDescribed);
    ASSERT_EQ(d.audio.size(), c.tracks);
    for (const AudioTrackDescription& a : d.audio) {
      EXPECT_EQ(a.codec, "asrc_dv.dll");
      // 1000 is PCM. The MPEG tests above expect the same codec name with another type, so the
      // name alone does not tell coded sound from PCM.
      EXPECT_EQ(a.codecType, 1000);
      EXPECT_EQ(a.sampleRate, 48000);
    }
    // The XML has an audiocodec element only when there is a track, so mute.dv is left out.
    if (c.tracks > 0) {
      const std::string xml = DescriptionXml(d);
      EXPECT_NE(xml.find("<audiocodec>asrc_dv.dll</audiocodec>"), std::string::npos) << xml;
    }
  }
}

// A P2 clip's sound is in channel files that no data reader opens through
// the clip XML: the audio source reads them, one track each.
TEST(ReaderAudio, P2ClipChannelFilesAreTheAudioSources) {
  qvn::testsupport::TempDir dir("qvn-p2audio-");
  // Parents stand before their children in the list, so CONTENTS exists when the folders inside it
  // are made.
  for (const char* f : {"CONTENTS", "CONTENTS/CLIP", "CONTENTS/VIDEO", "CONTENTS/AUDIO"}) dir.MakeDir(f);
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v dvvideo -pix_fmt yuv422p -f mxf_opatom \"" +
                           dir.FileString("CONTENTS/VIDEO/0001AB.MXF") + "\"");
  // Makes 0001AB00.MXF and 0001AB01.MXF: the clip name followed by a two-digit channel number.
  for (int i = 0; i < 2; ++i)
    qvn::testsupport::Ffmpeg("-f lavfi -i sine=f=440:r=48000 -t 1 -c:a pcm_s16le -f mxf_opatom \"" +
                             dir.FileString("CONTENTS/AUDIO/0001AB0" + std::to_string(i) + ".MXF") + "\"");
  // ClipName is the link to the essence files and must match their base name, 0001AB. A Duration
  // of 25 units of 1/25 second is the one second that ffmpeg encodes.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:"
                    "ClipMetadata:v3.1\"><ClipContent><ClipName>0001AB</ClipName><Duration>25</Duration><EditUnit>1/25"
                    "</EditUnit><EssenceList><Video><VideoFormat>MXF</VideoFormat><Codec Class=\"50\">DVCPRO50_422</Codec>"
                    "<FrameRate>50i</FrameRate><StartTimecode>10:00:00:00</StartTimecode><AspectRatio>4:3</AspectRatio>"
                    "</Video>";
  // One Audio element for each channel file written above; the two loops must keep the same count.
  for (int i = 0; i < 2; ++i)
    xml += "<Audio><AudioFormat>MXF</AudioFormat><SamplingRate>48000</SamplingRate><BitsPerSample>16</BitsPerSample></Audio>";
  dir.WriteFile("CONTENTS/CLIP/0001AB.XML", xml + "</EssenceList></ClipContent></P2Main>\n");
  MediaDescription d;
  ASSERT_EQ(Describe(dir.FileString("CONTENTS/CLIP/0001AB.XML"), d), kDescribed);
  EXPECT_EQ(d.fileTypeId, qvn::media::MediaFile::kP2);
  ASSERT_EQ(d.audio.size(), 2u);
  for (size_t i = 0; i < d.audio.size(); ++i) {
    EXPECT_EQ(d.audio[i].codec, "asrc_dv.dll");
    // Each channel file is a stream of its own, so the tracks are numbered 0 and 1, unlike the two
    // channels of one MPEG stream, which share a number.
    EXPECT_EQ(d.audio[i].stream, static_cast<int32_t>(i));
    EXPECT_EQ(d.audio[i].sampleRate, 48000);
  }
}

// A P2 clip of DV: the P2 source plug-in, and the clip's own timecodes from
// its clip XML rather than the essence file's.
TEST(ReaderVideo, AP2ClipHasItsClipXmlsRange) {
  qvn::testsupport::TempDir dir("qvn-p2clip-");
  const std::filesystem::path contents = dir.File("CONTENTS");
  std::filesystem::create_directories(contents / "CLIP");
  std::filesystem::create_directories(contents / "VIDEO");
  // No timecode is given to ffmpeg, so the ten-hour start expected below can come only from the
  // clip XML.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 10 -c:v dvvideo -pix_fmt yuv420p "
                           "-f mxf_opatom \"" + (contents / "VIDEO" / "0001AB.MXF").string() + "\"");
  const std::string xml = (contents / "CLIP" / "0001AB.XML").string();
  qvn::testsupport::WriteFile(xml, "<?xml version=\"1.0\"?><P2Main><ClipContent><ClipName>0001AB</ClipName>"
                                   "<Duration>10</Duration><EssenceList><Video><Codec>DV25_420</Codec>"
                                   "<FrameRate>50i</FrameRate><StartTimecode>10:00:00:00</StartTimecode></Video>"
                                   "</EssenceList></ClipContent></P2Main>");
  MediaDescription d;
  ASSERT_EQ(Describe(xml, d), kDescribed);
  EXPECT_EQ(d.videoCodec, "vsrc_p2");
  EXPECT_EQ(d.system, 3);
  // Timecodes count fields: 10 hours of 3600 seconds at 50 fields a second are 1800000.
  EXPECT_EQ(d.tcIn, 10u * 3600u * 50u);
  // The clip's 10 frames are 20 fields.
  EXPECT_EQ(d.tcDuration, 20u);
}

}  // namespace
