// The Avid clip writer against ffprobe and ffmpeg: one file per track, each
// read as one stream of the right codec and length, the packets equal to the
// source's, the package UMIDs the ones defined.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/mxftk/writer/AvidClipWriter.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qvn::platform::mxftk::avid;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::Ffprobe;
using qvn::testsupport::ProbeResult;
using qvn::testsupport::VideoPacketMd5s;
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

// Runs the Avid clip writer on made-up package definitions and reads the files back with ffprobe.
// Clip builds linked material, file and tape packages whose UMIDs come from TestUmid, and UmidText
// turns those into the text the probe's tags are compared with. The parameterized test writes one
// video and two audio tracks per codec and checks streams, tags and packets. The others cover an
// abort with audio alone and definitions that must be refused.
Umid TestUmid(uint8_t tag) {
  Umid u{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x20, 0x13, 0x00, 0x00, 0x00};
  // Tag 0x10 fills the second half with 0x20 to 0x2F and tag 0x20 with 0x30 to 0x3F, so different
  // tags differ in each of these bytes.
  for (size_t i = 16; i < 32; ++i) u[i] = static_cast<uint8_t>(tag + i);
  return u;
}

// Uppercase hex behind 0x is the form in which ffprobe prints the UMID tags.
std::string UmidText(const Umid& u) {
  std::string s = "0x";
  for (const uint8_t b : u) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    s += h;
  }
  return s;
}

// A clip of one video track (when VIDEO) and AUDIO PCM tracks, as the
// OP-Atom writer defines it: material -> file -> tape packages.
AvidPackageDefinitions Clip(const TempDir& dir, bool video, EssenceKind kind, EssenceDetails details, int audio,
                            Rational rate) {
  AvidPackageDefinitions d;
  d.material.umid = TestUmid(0x10);
  d.material.name = u"clip";
  d.tape.umid = TestUmid(0x20);
  d.tape.name = u"Tape";
  const int tracks = (video ? 1 : 0) + audio;
  for (int i = 1; i <= tracks; ++i) {
    const bool picture = video && i == 1;
    // Numbers count per kind while ids count over all tracks: with video, track 2 is audio 1 and
    // goes to clip_A01.mxf; without it, track 1 does.
    const uint32_t number = picture ? 1 : static_cast<uint32_t>(video ? i - 1 : i);
    const Rational trackRate = picture ? rate : Rational{48000, 1};
    AvidTrack tape;
    tape.id = static_cast<uint32_t>(i);
    tape.number = number;
    tape.picture = picture;
    tape.editRate = rate;
    tape.sourceTrackId = static_cast<uint32_t>(i);
    tape.length = 10800000;
    d.tape.tracks.push_back(tape);
    AvidFilePackage f;
    // File UMIDs start at tag 0x31, clear of the material's 0x10 and the tape's 0x20.
    f.umid = TestUmid(static_cast<uint8_t>(0x30 + i));
    char name[32];
    std::snprintf(name, sizeof name, picture ? "clip_V%02u.mxf" : "clip_A%02u.mxf", number);
    f.file = dir.File(name);
    f.kind = picture ? kind : EssenceKind::kPcm;
    f.details = details;
    // The file track starts as a copy of the tape track, then takes its own edit rate and points
    // at the tape package. The source track id stays i, which is the id at each level.
    AvidTrack ft = tape;
    ft.editRate = trackRate;
    ft.sourcePackage = d.tape.umid;
    ft.length = 0;
    f.tracks.push_back(ft);
    d.files.push_back(f);
    // Copied from the file track, so it keeps that edit rate, but its source is the file package.
    // This closes the chain from material to file to tape.
    AvidTrack mt = ft;
    mt.sourcePackage = f.umid;
    d.material.tracks.push_back(mt);
  }
  return d;
}

// One codec to try. The frame size must match what the ffmpeg arguments produce, as the test cuts
// the source at that step.
struct VideoCase {
  const char* name;
  const char* ffmpegArgs;  // makes "src" of constant-size frames
  EssenceKind kind;
  EssenceDetails details;
  uint32_t frameBytes;
  const char* codec;
};

class AvidClipWriterVideo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(AvidClipWriterVideo, WritesOneReadableFilePerTrack) {
  const VideoCase& c = GetParam();
  TempDir dir;
  const std::string src = dir.FileString("src");
  Ffmpeg(std::string(c.ffmpegArgs) + " '" + src + "'");
  const std::string bytes = ReadFile(src);
  // A remainder would mean that frames are not of the stated size, and each later cut would be
  // off. For Dv25, 0.4 s at 25 gives 10 frames of 144000 bytes.
  ASSERT_EQ(0u, bytes.size() % c.frameBytes);
  const uint32_t frames = static_cast<uint32_t>(bytes.size() / c.frameBytes);
  AvidPackageDefinitions defs = Clip(dir, true, c.kind, c.details, 2, {25, 1});
  // File 0 is the video and 1 and 2 are audio. Only the last becomes 24-bit, so one clip covers
  // both sample sizes.
  defs.files[2].details.bitsPerSample = 24;
  AvidClipSettings settings;
  settings.projectName = u"News 18h";
  auto w = CreateAvidClipWriter(settings, defs);
  ASSERT_TRUE(w);
  // One video frame of mono sound: 48000 / 25 = 1920 samples, which is 3840 bytes at 16 bits and
  // 5760 at 24.
  std::vector<uint8_t> pcm16(1920 * 2, 0x11), pcm24(1920 * 3, 0x22);
  for (uint32_t i = 0; i < frames; ++i) {
    // The first argument is the material track id, the second the number of samples: one frame for
    // video, 1920 for sound.
    ASSERT_TRUE(w->WriteSamples(1, 1, reinterpret_cast<const uint8_t*>(bytes.data()) + i * c.frameBytes, c.frameBytes));
    ASSERT_TRUE(w->WriteSamples(2, 1920, pcm16.data(), static_cast<uint32_t>(pcm16.size())));
    ASSERT_TRUE(w->WriteSamples(3, 1920, pcm24.data(), static_cast<uint32_t>(pcm24.size())));
  }
  EXPECT_FALSE(w->WriteSamples(9, 1, pcm16.data(), 2)) << "no such material track";
  // The comment is added to a copy after the writer was created, so finding it in the file shows
  // that Complete takes the definitions passed to it.
  AvidPackageDefinitions updated = defs;
  updated.AddUserComment(u"Vrk_Comment", u"Caf\u00e9 take 2");
  EXPECT_FALSE(updated.AddUserComment(u"", u"no name"));
  ASSERT_TRUE(w->Complete(&updated));
  EXPECT_FALSE(w->WriteSamples(1, 1, pcm16.data(), 2)) << "written after completion";

  const ProbeResult v = Ffprobe(dir.FileString("clip_V01.mxf"));
  EXPECT_EQ(1, v.Streams());
  EXPECT_EQ(c.codec, v.Value("codec_name"));
  EXPECT_EQ(std::to_string(frames), v.Value("nb_read_packets"));
  EXPECT_EQ(UmidText(defs.material.umid), v.Value("TAG:material_package_umid"));
  EXPECT_EQ(UmidText(defs.files[0].umid), v.Value("TAG:file_package_umid"));
  EXPECT_EQ("Caf\u00e9 take 2", v.Value("TAG:comment_Vrk_Comment")) << "the updated comments are written";
  EXPECT_EQ("News 18h", v.Value("TAG:project_name"));
  // Equal packet hashes show that the frames were stored unchanged, not merely that the file can
  // be read.
  EXPECT_EQ(VideoPacketMd5s(src), VideoPacketMd5s(dir.FileString("clip_V01.mxf")));
  const struct {
    const char* file;
    const char* codec;
    size_t index;
  } audio[] = {{"clip_A01.mxf", "pcm_s16le", 1}, {"clip_A02.mxf", "pcm_s24le", 2}};
  for (const auto& a : audio) {
    const ProbeResult p = Ffprobe(dir.FileString(a.file));
    EXPECT_EQ(1, p.Streams()) << a.file;
    EXPECT_EQ(a.codec, p.Value("codec_name")) << a.file;
    EXPECT_EQ("1", p.Value("channels")) << a.file;
    EXPECT_EQ(UmidText(defs.material.umid), p.Value("TAG:material_package_umid")) << a.file;
    EXPECT_EQ(UmidText(defs.files[a.index].umid), p.Value("TAG:file_package_umid")) << a.file;
    const std::string pcm = ReadFile(dir.File(a.file));
    // The file has to hold all the samples and its MXF structure as well, so it must be larger
    // than the bare PCM: over 38400 bytes for 10 frames at 16 bits.
    EXPECT_GT(pcm.size(), frames * 1920u * (a.index == 1 ? 2 : 3)) << a.file;
  }
}

// Each case's name becomes the test name suffix, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, AvidClipWriterVideo,
    ::testing::Values(
        VideoCase{"Dv25", "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -pix_fmt yuv420p -c:v dvvideo -f dv",
                  EssenceKind::kIecDv25, {}, 144000, "dvvideo"},
        VideoCase{"Dvcpro50", "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -pix_fmt yuv422p -c:v dvvideo -f dv",
                  EssenceKind::kDvcpro50, {}, 288000, "dvvideo"},
        VideoCase{"Dnxhd1242",
                  "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -pix_fmt yuv422p -flags +ildct+ilme -c:v dnxhd "
                  "-b:v 120M -f rawvideo",
                  EssenceKind::kDnxhd1080i, EssenceDetails{16, MjpegResolution::k10_1, 0, 1242, false, {}}, 606208,
                  "dnxhd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AvidClipWriter, AbortKeepsReadableFilesAndAudioOnlyClipsWork) {
  TempDir dir;
  // No video, so tracks 1 and 2 are both sound and become A01 and A02.
  const AvidPackageDefinitions defs = Clip(dir, false, EssenceKind::kPcm, {}, 2, {25, 1});
  auto w = CreateAvidClipWriter({}, defs);
  ASSERT_TRUE(w);
  ASSERT_EQ(2u, w->Files().size());
  std::vector<uint8_t> pcm(1920 * 2, 0);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(w->WriteSamples(1, 1920, pcm.data(), static_cast<uint32_t>(pcm.size())));
    ASSERT_TRUE(w->WriteSamples(2, 1920, pcm.data(), static_cast<uint32_t>(pcm.size())));
  }
  w->Abort();
  // Completion is refused after the abort, yet the probes below still find the codec and the full
  // length.
  EXPECT_FALSE(w->Complete(nullptr)) << "completed after an abort";
  for (const char* f : {"clip_A01.mxf", "clip_A02.mxf"}) {
    const ProbeResult p = Ffprobe(dir.FileString(f));
    EXPECT_EQ("pcm_s16le", p.Value("codec_name")) << f;
    // 9600 samples at 48000 a second last 0.2 s.
    EXPECT_EQ("0.200000", p.Value("duration").substr(0, 8)) << f;  // 5 x 1920 samples
  }
}

// Each case starts from a sound one-track clip and breaks a single thing, so a refusal can only
// come from that change.
TEST(AvidClipWriter, RefusesDefinitionsItCannotWrite) {
  TempDir dir;
  AvidPackageDefinitions noTrack = Clip(dir, false, EssenceKind::kPcm, {}, 1, {25, 1});
  noTrack.files[0].tracks.clear();
  EXPECT_FALSE(CreateAvidClipWriter({}, noTrack));
  AvidPackageDefinitions orphan = Clip(dir, false, EssenceKind::kPcm, {}, 1, {25, 1});
  orphan.material.tracks.clear();
  EXPECT_FALSE(CreateAvidClipWriter({}, orphan)) << "no material track leads to the file";
  AvidPackageDefinitions badPath = Clip(dir, false, EssenceKind::kPcm, {}, 1, {25, 1});
  // The folder does not exist, and the writer is expected to fail rather than make it.
  badPath.files[0].file = dir.File("missing") / "clip_A01.mxf";
  EXPECT_FALSE(CreateAvidClipWriter({}, badPath));
}

}  // namespace
