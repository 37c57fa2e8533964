// Edits through the running program: a SOAP Transfer of a ".PLST" (a colour
// clip, then a DV clip, the ramp source under both), and of an inline Vrk EDL
// timeline (gap, colours joined by a dissolve or a wipe, a DV file), rendered
// by the edit transcoder through the smart-rendering library into the raw
// test encoder, the effects through the real plug-ins (transitions, colour,
// field, region and audio effects, named by the playlist or by the EDL's
// effect keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "tests/e2e/E2eCase.h"
#include "plugins/effects/FadeSweep/FadeSweep.h"
#include "plugins/effects/testing/FxTesting.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kBlackFrames = 10;
constexpr int kDvFrames = 25;

std::string RawProfile() {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"edit\"><Format "
         "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_rawtest.dll</DllName>"
         "<FType>Raw</FType><Extension>.raw</Extension><VrkEncoderCfg><RawTest/></VrkEncoderCfg></VrkEncoder>"
         "</Profile></Format><MetadataOutputFile/></Dest>";
}

// DV with 48 kHz stereo: 440 Hz on the left, 1 kHz at half that on the right.
// DV of FRAMES / 25 seconds (whole) with 48 kHz stereo: 440 Hz on the left,
// 1 kHz at half that level on the right. (The DV muxer drops the last frames
// when the picture count limits the output.)
void MakeDvWithSound(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                      "\"aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*1000*t):s=48000\" -t " +
                      std::to_string(frames / 25) + " -timecode " + timecode +
                      " -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000 -ac 2 -f dv '" + file.string() + "'");
}

void MakeDv(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(frames) + " -timecode " +
                      timecode + " -c:v dvvideo -pix_fmt yuv420p -f dv '" + file.string() + "'");
}

// XBlend's mix of luma a towards b at a position of a transition.
int Blend(int a, int b, double positionMs, double durationMs) {
  const int factor = positionMs <= 0 ? 0 : positionMs >= durationMs ? 128 : static_cast<int>(positionMs / durationMs * 128);
  return a + ((factor * (b - a)) >> 7);
}

// The pictures of the raw test encoder's output, as their luma samples.
class RawPictures {
 public:
  static constexpr std::size_t kPixels = 720u * 576u;
  RawPictures(const fs::path& out, const std::string& firstPush, std::size_t frames)
      : m_bytes(testsupport::ReadFile(out)),
        m_picture(frames ? m_bytes.size() / frames : 0),
        m_packedYFirst(firstPush.find(":YUY2:") != std::string::npos),
        m_packedCFirst(firstPush.find(":UYVY:") != std::string::npos),
        m_fieldPlanar(firstPush.find(":YY2F:2") != std::string::npos) {}
  bool Whole(std::size_t frames) const { return frames && m_bytes.size() % frames == 0 && m_picture >= kPixels; }
  unsigned char Luma(std::size_t frame, std::size_t i) const {
    constexpr std::size_t kFieldBytes = 720u * 288u * 2u;
    const std::size_t line = i / 720;
    const std::size_t at = m_packedYFirst   ? 2 * i
                           : m_packedCFirst ? 2 * i + 1
                           : m_fieldPlanar  ? (line % 2) * kFieldBytes + (line / 2) * 720 + i % 720
                                            : i;
    return static_cast<unsigned char>(m_bytes[frame * m_picture + at]);
  }
  // The chroma bytes of FRAME that are not VALUE.
  std::size_t ChromaNot(std::size_t frame, int value) const {
    constexpr std::size_t kFieldBytes = 720u * 288u * 2u;
    const char* p = m_bytes.data() + frame * m_picture;
    std::size_t off = 0;
    for (std::size_t i = 0; i < m_picture; ++i) {
      const bool chroma = m_packedYFirst   ? i % 2 == 1
                          : m_packedCFirst ? i % 2 == 0
                          : m_fieldPlanar  ? i % kFieldBytes >= kFieldBytes / 2
                                           : i >= kPixels;
      off += chroma && static_cast<unsigned char>(p[i]) != value;
    }
    return off;
  }
  bool Packed() const { return m_packedYFirst || m_packedCFirst; }
  // Frames [FROM, TO) hold LEVEL everywhere (within 2).
  void ExpectFlat(std::size_t from, std::size_t to, int level) const {
    for (std::size_t f = from; f < to; ++f) {
      std::size_t off = 0;
      for (std::size_t i = 0; i < kPixels; ++i) off += std::abs(static_cast<int>(Luma(f, i)) - level) > 2;
      EXPECT_EQ(off, 0u) << "frame " << f << " level " << level;
    }
  }
  // Frames [FROM, TO) hold, on every line, the level LEVEL gives for its
  // frame and field (even lines the first field), byte for byte.
  void ExpectFields(std::size_t from, std::size_t to, const std::function<int(std::size_t, int)>& level) const {
    for (std::size_t f = from; f < to; ++f) {
      const int first = level(f, 0), second = level(f, 1);
      std::size_t off = 0;
      for (std::size_t i = 0; i < kPixels; ++i) off += Luma(f, i) != ((i / 720) % 2 ? second : first);
      EXPECT_EQ(off, 0u) << "frame " << f << ": fields " << first << ", " << second << " expected, first sample "
                         << static_cast<int>(Luma(f, 0));
    }
  }
  // Frames from FIRST against ffmpeg's decode of DV (its lines one above, as
  // in the media case): luma PSNR of at least 40 dB each.
  void ExpectDv(std::size_t first, const fs::path& dv, const fs::path& ref, std::size_t frames) const {
    testsupport::Ffmpeg("-i '" + dv.string() + "' -pix_fmt yuv420p -f rawvideo '" + ref.string() + "'");
    const std::string decoded = testsupport::ReadFile(ref);
    constexpr std::size_t kRefFrame = kPixels * 3 / 2;
    ASSERT_EQ(decoded.size(), kRefFrame * frames);
    constexpr std::size_t kCompared = kPixels - 720;
    for (std::size_t f = 0; f < frames; ++f) {
      double se = 0;
      for (std::size_t i = 0; i < kCompared; ++i) {
        const double d = static_cast<double>(Luma(first + f, i)) -
                         static_cast<unsigned char>(decoded[f * kRefFrame + 720 + i]);
        se += d * d;
      }
      const double mse = se / static_cast<double>(kCompared);
      EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 40.0) << "frame " << f;
    }
  }

 private:
  std::string m_bytes;
  std::size_t m_picture;
  bool m_packedYFirst, m_packedCFirst, m_fieldPlanar;
};

class EditTranscodeCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_RAWTEST, program.Root() / "plugins" / "enc_rawtest.so");
    fs::copy_file(QVN_ASRC_RAMP, program.Root() / "plugins" / "asrc_ramp.so");
  }
};

TEST_F(EditTranscodeCase, PlaylistEditRendersEveryFrameOfItsClips) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
  const fs::path plst = program.Mapped("C:\\e2e\\in") / "edit.PLST";
  std::ofstream(plst) << "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                      << "VIDEO vsrc_color.dll \"YUV 16 128 128\" 0 400 0 20 1 0\r\n"
                      << "VIDEO vsrc_dv.dll \"" << Windows(dv) << "\" 400 1000 0 50 1 0\r\n"
                      << "AUDIO 0 asrc_ramp.dll ramp 0 1400 0 1.4 0\r\n";
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(plst)), {Dest{RawProfile()}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "edit.raw";
  ASSERT_TRUE(fs::exists(out)) << Report();
  const fs::path calls = out.string() + ".calls";
  const auto pushes = Lines(calls, "PushFrame ");
  constexpr int kFrames = kBlackFrames + kDvFrames;
  ASSERT_EQ(pushes.size(), static_cast<std::size_t>(kFrames)) << testsupport::ReadFile(calls);
  EXPECT_EQ(Lines(calls, "Init ").size(), 1u);

  const RawPictures pictures(out, pushes[0], kFrames);
  ASSERT_TRUE(pictures.Whole(kFrames)) << pushes[0];
  pictures.ExpectFlat(0, kBlackFrames, 16);  // the colour clip
  pictures.ExpectDv(kBlackFrames, dv, program.Scratch().File("ref.yuv"), kDvFrames);
  // The ramp's samples, one frame's worth each push: sample i is i.
  const auto audioOf = [](const std::string& push) {
    const auto at = push.find(" audio=");
    return push.substr(at + 7, push.find(' ', at + 7) - at - 7);
  };
  const std::string shape = audioOf(pushes[0]);
  ASSERT_EQ(shape.substr(shape.find('x')), "x1920") << pushes[0];
  const std::size_t channels = std::stoul(shape.substr(0, shape.find('x')));
  ASSERT_GE(channels, 2u) << pushes[0];
  const std::string pcm = testsupport::ReadFile(out.string() + ".f32");
  ASSERT_EQ(pcm.size(), static_cast<std::size_t>(kFrames) * 1920u * channels * sizeof(float));
  std::size_t wrong = 0;
  std::string firstWrong;
  for (std::size_t s = 0; s < pcm.size() / (channels * sizeof(float)); ++s) {
    float left = 0;
    std::memcpy(&left, pcm.data() + s * channels * sizeof(float), sizeof left);
    if (left != static_cast<float>(s) && wrong++ == 0) firstWrong = std::to_string(s) + ": " + std::to_string(left);
  }
  EXPECT_EQ(wrong, 0u) << firstWrong;
  EXPECT_NE(program.LogText().find(" Render ended: 35 frames, 100 %, status 0"), std::string::npos) << Report();
}

// The black clip cross-faded into the DV clip by the playlist's VIDEO_EFFECT
// (XBlend): every field of the fade is XBlend's mix of black towards the DV
// picture the plain cut renders at that time, byte for byte; before it the
// black clip, after it the DV clip as the cut gives it.
TEST_F(EditTranscodeCase, PlaylistCrossFadeMixesTheBlackClipIntoTheDvClip) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
  const fs::path folder = program.Mapped("C:\\e2e\\in");
  fs::create_directories(folder);
  constexpr int kFrames = kBlackFrames + kDvFrames;
  // The black clip runs to 400 ms (the cut) or 800 ms (under the fade); the
  // DV clip starts at 400 ms in both.
  const auto render = [&](const std::string& name, int blackMs, const std::string& effect) -> std::optional<RawPictures> {
    const fs::path plst = folder / (name + ".PLST");
    std::ofstream(plst) << "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                        << "VIDEO vsrc_color.dll \"YUV 16 128 128\" 0 " << blackMs << " 0 " << blackMs / 20 << " 1 0\r\n"
                        << "VIDEO vsrc_dv.dll \"" << Windows(dv) << "\" 400 1000 0 50 1 0\r\n" << effect
                        << "AUDIO 0 asrc_ramp.dll ramp 0 1400 0 1.4 0\r\n";
    std::string dest = RawProfile();
    dest.replace(dest.find("filename=\"edit\""), 15, "filename=\"" + name + "\"");
    const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(plst)), {Dest{dest}}));
    const fs::path out = program.Mapped("C:\\e2e\\out") / (name + ".raw");
    EXPECT_TRUE(outcome.Done()) << Report();
    const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
    EXPECT_EQ(pushes.size(), static_cast<std::size_t>(kFrames)) << Report();
    if (pushes.size() != static_cast<std::size_t>(kFrames)) return std::nullopt;
    RawPictures pictures(out, pushes[0], kFrames);
    EXPECT_TRUE(pictures.Whole(kFrames)) << pushes[0];
    return pictures;
  };
  const auto cut = render("cut", 400, "");
  const auto fade = render("fade", 800, "VIDEO_EFFECT \"mix\" 400 400\r\n");
  ASSERT_TRUE(cut && fade);
  fade->ExpectFlat(0, kBlackFrames, 16);
  std::size_t mixed = 0;
  for (std::size_t f = 0; f < static_cast<std::size_t>(kFrames); ++f) {
    std::size_t off = 0;
    for (std::size_t i = 0; i < RawPictures::kPixels; ++i) {
      const double ms = 40.0 * static_cast<double>(f) + ((i / 720) % 2 ? 20.0 : 0.0);
      const int dvLuma = cut->Luma(f, i);
      const int want = ms < 400 ? 16 : ms < 800 ? Blend(16, dvLuma, ms - 400, 400) : dvLuma;
      off += fade->Luma(f, i) != want;
      mixed += ms >= 420 && ms < 780 && want != 16 && want != dvLuma;
    }
    EXPECT_EQ(off, 0u) << "frame " << f;
  }
  EXPECT_GT(mixed, 100000u) << "the fade mixed nothing";
}

// PAL playlists of colour clips (Cb = Cr = 128) with effects, rendered into
// raw 'YY2F' pictures: every field's luma must be the one `luma` gives for
// its time (the first field at k x 40 ms, the second 20 ms later), and its
// chroma 128, byte for byte.
class EffectEditCase : public EditTranscodeCase {
 protected:
  void ExpectFields(const std::string& lines, std::size_t frames, const std::function<int(double)>& luma) {
    const fs::path plst = program.Mapped("C:\\e2e\\in") / "fx.PLST";
    fs::create_directories(plst.parent_path());
    std::ofstream(plst) << "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n" << lines << "AUDIO 0 asrc_ramp.dll ramp 0 "
                        << frames * 40 << " 0 " << static_cast<double>(frames) / 25 << " 0\r\n";
    const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(plst)), {Dest{RawProfile()}}));
    ASSERT_TRUE(outcome.Done()) << Report();
    const fs::path out = program.Mapped("C:\\e2e\\out") / "edit.raw";
    const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
    ASSERT_EQ(pushes.size(), frames) << Report();
    ASSERT_NE(pushes[0].find(":YY2F:2"), std::string::npos) << pushes[0];
    const std::string bytes = testsupport::ReadFile(out);
    constexpr std::size_t kLuma = 720u * 288u;
    constexpr std::size_t kField = kLuma * 2u;
    ASSERT_EQ(bytes.size(), frames * 2 * kField);
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t field = 0; field < 2; ++field) {
        const double ms = 40.0 * static_cast<double>(f) + 20.0 * static_cast<double>(field);
        const int y = luma(ms);
        const char* at = bytes.data() + (2 * f + field) * kField;
        std::size_t off = 0;
        for (std::size_t i = 0; i < kLuma; ++i) off += static_cast<unsigned char>(at[i]) != y;
        for (std::size_t i = kLuma; i < kField; ++i) off += static_cast<unsigned char>(at[i]) != 128;
        EXPECT_EQ(off, 0u) << "at " << ms << " ms: luma " << y << " expected, first sample "
                           << static_cast<int>(static_cast<unsigned char>(at[0]));
      }
    }
  }
};

// The playlist's cross-fade through the real XBlend, A the outgoing clip.
TEST_F(EffectEditCase, CrossFadeOfTwoColourClipsThroughXBlend) {
  ExpectFields("VIDEO vsrc_color.dll \"YUV 16 128 128\" 0 800 0 40 1 0\r\n"
               "VIDEO vsrc_color.dll \"YUV 235 128 128\" 400 800 0 40 1 0\r\n"
               "VIDEO_EFFECT \"mix\" 400 400\r\n",
               30, [](double ms) { return Blend(16, 235, ms - 400, 400); });
}

// A dip to white between the clips (TintDip loading XBlend beside itself)
// and a fade from and to black over the whole edit (TintFade linking it).
TEST_F(EffectEditCase, DipToColourAndColourFadeThroughTheRealPlugins) {
  ExpectFields("VIDEO vsrc_color.dll \"YUV 100 128 128\" 0 800 0 40 1 0\r\n"
               "VIDEO vsrc_color.dll \"YUV 200 128 128\" 400 800 0 40 1 0\r\n"
               "VIDEO_TRANSITION_FX \"TintDip.dll\" 400 400 <config><color>16777215</color></config>\r\n"
               "VIDEO_FX \"TintFade.dll\" 0 1200 1 <config><fade_in length=\"5\" color=\"0\">1</fade_in>"
               "<fade_out length=\"5\" color=\"0\">1</fade_out></config>\r\n",
               30, [](double ms) {
                 // The dip: 200 ms into white, 200 ms from white into B.
                 const double p = ms - 400;
                 int y = p < 0 ? 100 : p < 200 ? Blend(100, 235, p, 200) : p <= 400 ? Blend(200, 235, 400 - p, 200) : 200;
                 // The fades: out of black over 200 ms, into black from 960 ms.
                 if (ms <= 0) y = 16;
                 else if (ms <= 200) y = Blend(y, 16, 200 - ms, 200);
                 const double c = 40 + 200 - (1200 - ms);
                 if (c >= 200) y = 16;
                 else if (c >= 0) y = Blend(y, 16, c, 200);
                 return y;
               });
}

// A clip's own YCbCr adjust, then black and white and colour correction over
// the edit, on a coloured clip: luma 100 + 20, brightened by 50 in the
// correction's fixed point (its SSE2 form: 58 + (103 x (Y - 8)) >> 7), and
// every chroma sample 128.
TEST_F(EffectEditCase, ColourEffectsThroughTheRealPlugins) {
  ExpectFields("VIDEO vsrc_color.dll \"YUV 100 90 160\" 0 800 0 40 1 0\r\n"
               "VIDEO_CLIP_FX \"YuvTrim.dll\" 0 800 0 <config><offsety>20</offsety></config>\r\n"
               "VIDEO_FX \"grey.dll\" 0 800 0 <config/>\r\n"
               "VIDEO_FX \"TintCorrect.dll\" 0 800 0 <config><brightness>50</brightness></config>\r\n",
               20, [](double) { return 58 + ((103 * (120 - 8)) >> 7); });
}

// Film look on a 576i DV clip rendered field by field: the second field of
// every frame repeats the first, byte for byte, and the first fields differ
// from frame to frame (the clip moves).
TEST_F(EditTranscodeCase, FilmLookRepeatsTheFirstFieldOfEachFrame) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
  const fs::path plst = program.Mapped("C:\\e2e\\in") / "film.PLST";
  std::ofstream(plst) << "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                      << "VIDEO vsrc_dv.dll \"" << Windows(dv) << "\" 0 400 0 20 1 0\r\n"
                      << "VIDEO_FX \"FilmLook.dll\" 0 400 0 <config/>\r\n"
                      << "AUDIO 0 asrc_ramp.dll ramp 0 400 0 0.4 0\r\n";
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(plst)), {Dest{RawProfile()}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "edit.raw";
  const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
  ASSERT_EQ(pushes.size(), 10u) << Report();
  ASSERT_NE(pushes[0].find(":YY2F:2"), std::string::npos) << pushes[0];
  const std::string bytes = testsupport::ReadFile(out);
  constexpr std::size_t kField = 720u * 288u * 2u;
  ASSERT_EQ(bytes.size(), 10 * 2 * kField);
  for (std::size_t f = 0; f < 10; ++f) {
    const char* first = bytes.data() + 2 * f * kField;
    EXPECT_EQ(std::memcmp(first, first + kField, kField), 0) << "frame " << f;
    if (f > 0) {
      EXPECT_NE(std::memcmp(first, first - 2 * kField, kField), 0) << "frame " << f;
    }
  }
}

// A colour clip over the ramp source (sample i of every channel is i) with an
// effect on the audio clip: the first two channels of every sample pushed,
// from the first frame on, must be what `expect` gives for sample i.
class AudioEffectEditCase : public EditTranscodeCase {
 protected:
  void ExpectSamples(const std::string& fxLine, const std::function<std::pair<float, float>(float)>& expect) {
    constexpr int kFrames = 10;
    const fs::path plst = program.Mapped("C:\\e2e\\in") / "afx.PLST";
    fs::create_directories(plst.parent_path());
    std::ofstream(plst) << "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                        << "VIDEO vsrc_color.dll \"YUV 16 128 128\" 0 400 0 10 1 0\r\n"
                        << "AUDIO 0 asrc_ramp.dll ramp 0 400 0 0.4 0\r\n"
                        << fxLine << "\r\n";
    const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(plst)), {Dest{RawProfile()}}));
    ASSERT_TRUE(outcome.Done()) << Report();
    const fs::path out = program.Mapped("C:\\e2e\\out") / "edit.raw";
    const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
    ASSERT_EQ(pushes.size(), static_cast<std::size_t>(kFrames)) << Report();
    const auto at = pushes[0].find(" audio=");
    ASSERT_NE(at, std::string::npos) << pushes[0];
    const std::size_t channels = std::stoul(pushes[0].substr(at + 7));
    ASSERT_GE(channels, 2u) << pushes[0];
    const std::string pcm = testsupport::ReadFile(out.string() + ".f32");
    ASSERT_EQ(pcm.size(), static_cast<std::size_t>(kFrames) * 1920u * channels * sizeof(float));
    std::size_t wrong = 0;
    std::string firstWrong;
    for (std::size_t s = 0; s < pcm.size() / (channels * sizeof(float)); ++s) {
      float lr[2] = {0, 0};
      std::memcpy(lr, pcm.data() + s * channels * sizeof(float), sizeof lr);
      const auto [left, right] = expect(static_cast<float>(s));
      if ((lr[0] != left || lr[1] != right) && wrong++ == 0)
        firstWrong = std::to_string(s) + ": " + std::to_string(lr[0]) + " " + std::to_string(lr[1]);
    }
    EXPECT_EQ(wrong, 0u) << firstWrong;
  }
};

// -6 dB on the first channel alone: the level's table gain, in floats.
TEST_F(AudioEffectEditCase, LevelOnTheFirstChannel) {
  const float g = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
  ExpectSamples("AUDIO_CLIP_FX \"ChanLevel.dll\" 0 400 0 <config><db_start>-6</db_start><db_stop>-6</db_stop>"
                "<channelfilter>1</channelfilter></config>",
                [g](float s) { return std::pair{s * g, s}; });
}

// The swap's list "-1 0": the first channel silent, the second from the first.
TEST_F(AudioEffectEditCase, SwapSilencesAndMovesAChannel) {
  ExpectSamples("AUDIO_CLIP_FX \"ChanSwap.dll\" 0 400 0 <config><swap><offset>0</offset><duration>0</duration>"
                "<audio_map>-1 0</audio_map></swap></config>",
                [](float s) { return std::pair{0.0f, s}; });
}

TEST_F(EditTranscodeCase, EmptyPlaylistEditFailsWith6235) {
  const fs::path plst = program.Mapped("C:\\e2e\\in") / "empty.plst";
  fs::create_directories(plst.parent_path());
  std::ofstream(plst) << "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n";
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(plst)), {Dest{RawProfile()}}));
  EXPECT_FALSE(outcome.Done());
  EXPECT_EQ(outcome.statusCode, 6235) << outcome.line << Report();
  EXPECT_FALSE(fs::exists(program.Mapped("C:\\e2e\\out") / "edit.raw"));
}

// The 200 ms dissolve between the timeline's colour clips.
const std::string kEdlDissolve =
    "<vrkedl:transitioneffect type=\"video_mix\" binding=\"closing\"><vrkedl:parameters><vrkedl:key>duration"
    "</vrkedl:key><vrkedl:integer>10</vrkedl:integer></vrkedl:parameters></vrkedl:transitioneffect>";

// A PAL timeline in the request's own form: a 2 s gap, 1 s of black and 1 s
// of white joined by a 200 ms TRANSITION (a dissolve unless told), then 1 s
// of DV FILE at 4 s; with AUDIO_EXTRA, a stereo audio track holds the same DV
// element with it (" ": the element alone).
std::string EdlSource(const std::string& dvFile, const std::string& dvExtra, const std::string& audioExtra = "",
                      const std::string& transition = kEdlDissolve) {
  const std::string metadata =
      "<vrkmeta:Vrk_Metadatas Revision=\"1\"><vrkmeta:General_Infos><vrkmeta:File_Format_HiRes>1"
      "</vrkmeta:File_Format_HiRes><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>0</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>50"
      "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_Codec>20</vrkmeta:Ovx_Video_Codec><vrkmeta:Ovx_Video_System>3"
      "</vrkmeta:Ovx_Video_System></vrkmeta:Tarro_File_Infos></vrkmeta:General_Infos><vrkmeta:Clips_Infos>"
      "<vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos><vrkmeta:Ovx_Limit_IN>0</vrkmeta:Ovx_Limit_IN><vrkmeta:Ovx_Short_IN>0"
      "</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>50</vrkmeta:Ovx_Short_OUT></vrkmeta:Tarro_Clip_Infos>"
      "</vrkmeta:Clip></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>";
  auto colour = [](const std::string& media, int insertion) {
    return "<vrkedl:element><vrkedl:media>" + media + "</vrkedl:media><vrkedl:insertion>" + std::to_string(insertion) +
           "</vrkedl:insertion><vrkedl:duration>50</vrkedl:duration></vrkedl:element>";
  };
  // The DV FILE at 4 s, for 1 s.
  auto dv = [&](const std::string& extra) {
    return "<vrkedl:element><vrkedl:media><vrkedl:mediaitem><vrkedl:file>" + dvFile + "</vrkedl:file>" + metadata +
           "</vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>200</vrkedl:insertion><vrkedl:duration>50"
           "</vrkedl:duration>" +
           extra + "</vrkedl:element>";
  };
  const std::string edl =
      "<vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" version=\"1\"><vrkedl:edit type=\"timeline\">"
      "<vrkedl:editinfo><vrkedl:name>e2e timeline</vrkedl:name><vrkedl:videosystem>pal</vrkedl:videosystem>"
      "</vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00</vrkedl:reftimecode><vrkedl:track type=\"video\">" +
      colour("<vrkedl:virtualmediaitem type=\"blackclip\"/>", 100) + transition +
      colour("<vrkedl:virtualmediaitem type=\"whiteclip\" color=\"#FFFFFF\"/>", 150) +
      dv(dvExtra) + "</vrkedl:track>" +
      (audioExtra.empty() ? std::string()
                          : "<vrkedl:track type=\"audio\"><vrkedl:trackinfo><vrkedl:audiolayout><vrkedl:audiotype "
                            "type=\"stereo\"/></vrkedl:audiolayout></vrkedl:trackinfo>" +
                                dv(audioExtra == " " ? std::string() : audioExtra) + "</vrkedl:track>") +
      "</vrkedl:edit></vrkedl:edl>";
  return "<Source xsi:type=\"entities:SourceEDL\">" + edl + "<BackupMode>Flatten</BackupMode></Source>";
}

std::string EdlTransfer(int64_t id, const std::string& source, const std::string& dest = RawProfile()) {
  return JobEnvelope("Transfer", "qvn:TransferJob", source + "<Dests>" + dest + "</Dests>", id,
                     "<qs:maxRunningDestinations>1</qs:maxRunningDestinations>"
                     "<qs:maxTranscodingDestinations>1</qs:maxTranscodingDestinations>");
}

class EdlTranscodeCase : public EditTranscodeCase {
 protected:
  static constexpr std::size_t kFrames = 125;  // the timeline ends with the DV clip: 5 s
  // The samples pushed with the pictures kept as NAME, as CHANNELS x floats each.
  std::vector<float> Samples(const std::string& name, std::size_t& channels) {
    const std::string pcm = testsupport::ReadFile(program.Scratch().File(name + ".f32"));
    constexpr std::size_t kFrameSamples = 1920u * kFrames;
    channels = pcm.size() / (kFrameSamples * sizeof(float));
    std::vector<float> samples(pcm.size() / sizeof(float));
    std::memcpy(samples.data(), pcm.data(), samples.size() * sizeof(float));
    EXPECT_EQ(pcm.size(), kFrameSamples * channels * sizeof(float)) << name;
    return samples;
  }
  // Renders the timeline with DV_EXTRA on its DV element (AUDIO_EXTRA as
  // EdlSource takes it) and keeps the pictures as NAME.
  std::unique_ptr<RawPictures> Render(const fs::path& dv, const std::string& dvExtra, const std::string& name,
                                      const std::string& audioExtra = "") {
    return Render(EdlSource(Windows(dv), dvExtra, audioExtra), name);
  }
  // Renders SOURCE and keeps its pictures (and samples, when kept) as NAME in
  // the scratch folder ("edit.raw", or "edit (1).raw" when the name was taken
  // before); the output folder is emptied for the next render.
  std::unique_ptr<RawPictures> Render(const std::string& source, const std::string& name) {
    const auto outcome = Run(EdlTransfer(NextId(), source));
    EXPECT_TRUE(outcome.Done()) << outcome.line << Report();
    const fs::path folder = program.Mapped("C:\\e2e\\out");
    fs::path out;
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".raw") out = e.path();
    EXPECT_FALSE(out.empty()) << Report();
    if (out.empty()) return nullptr;
    const fs::path kept = program.Scratch().File(name);
    fs::rename(out, kept);
    if (fs::exists(out.string() + ".f32")) fs::rename(out.string() + ".f32", kept.string() + ".f32");
    const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
    EXPECT_EQ(pushes.size(), kFrames);
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    auto pictures = std::make_unique<RawPictures>(kept, pushes.empty() ? std::string() : pushes[0], kFrames);
    EXPECT_TRUE(pictures->Whole(kFrames)) << (pushes.empty() ? std::string() : pushes[0]);
    return pictures->Whole(kFrames) ? std::move(pictures) : nullptr;
  }

  // The timeline with TRANSITION between black (A) and white (B): the
  // pictures around it as in the plain render, and on every line of the
  // five pictures under it (2.8 to 3 s, each field at its own time) the luma
  // WIPE gives for a column at a position in ms into the transition.
  void ExpectWipe(const std::string& transition, const std::function<int(int, double)>& wipe) {
    const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
    const auto plain = Render(EdlSource(Windows(dv), ""), "plain.raw");
    const auto wiped = Render(EdlSource(Windows(dv), "", "", transition), "wiped.raw");
    ASSERT_TRUE(plain && wiped);
    for (std::size_t f = 0; f < kFrames; ++f) {
      if (f >= 70 && f < 75) continue;
      std::size_t off = 0;
      for (std::size_t i = 0; i < RawPictures::kPixels; ++i) off += wiped->Luma(f, i) != plain->Luma(f, i);
      EXPECT_EQ(off, 0u) << "frame " << f;
    }
    for (std::size_t f = 70; f < 75; ++f) {
      std::size_t off = 0;
      std::string first;
      for (std::size_t i = 0; i < RawPictures::kPixels; ++i) {
        const double ms = 40.0 * static_cast<double>(f) + 20.0 * static_cast<double>((i / 720) % 2) - 2800;
        const int want = wipe(static_cast<int>(i % 720), ms);
        if (wiped->Luma(f, i) != want && off++ == 0) first = Mismatch(i, wiped->Luma(f, i), want);
      }
      EXPECT_EQ(off, 0u) << "frame " << f << ", first " << first;
    }
  }

  // The DV clip with EFFECT (the element's effect XML): each luma sample i of
  // each of its pictures f must be what WANT gives from the plain render,
  // and the pictures before the clip those of the plain render.
  void ExpectDvEffect(const std::string& effect,
                      const std::function<int(const RawPictures& plain, std::size_t f, std::size_t i)>& want) {
    const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
    const auto plain = Render(EdlSource(Windows(dv), ""), "plain.raw");
    const auto edited = Render(EdlSource(Windows(dv), effect), "edited.raw");
    ASSERT_TRUE(plain && edited);
    for (std::size_t f = 0; f < kFrames; ++f) {
      std::size_t off = 0;
      std::string first;
      for (std::size_t i = 0; i < RawPictures::kPixels; ++i) {
        const int expected = f < 100 ? plain->Luma(f, i) : want(*plain, f, i);
        if (edited->Luma(f, i) != expected && off++ == 0) first = Mismatch(i, edited->Luma(f, i), expected);
      }
      EXPECT_EQ(off, 0u) << "frame " << f << ", first " << first;
    }
  }

  static std::string Mismatch(std::size_t i, int got, int expected) {
    return "line " + std::to_string(i / 720) + " column " + std::to_string(i % 720) + ": " + std::to_string(got) +
           ", " + std::to_string(expected) + " expected";
  }
};

// A 200 ms wipe of the timeline's own form.
std::string EdlWipe(const std::string& type, const std::string& parameters) {
  return "<vrkedl:transitioneffect type=\"" + type +
         "\" binding=\"closing\"><vrkedl:parameters><vrkedl:key>duration</vrkedl:key><vrkedl:integer>10"
         "</vrkedl:integer>" +
         parameters + "</vrkedl:parameters></vrkedl:transitioneffect>";
}

TEST_F(EdlTranscodeCase, TimelineRendersFillerColoursAndDv) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
  const auto outcome = Run(EdlTransfer(NextId(), EdlSource(Windows(dv), "", "")));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "edit.raw";
  ASSERT_TRUE(fs::exists(out)) << Report();
  const fs::path calls = out.string() + ".calls";
  const auto pushes = Lines(calls, "PushFrame ");
  ASSERT_EQ(pushes.size(), static_cast<std::size_t>(kFrames)) << testsupport::ReadFile(calls);
  const RawPictures pictures(out, pushes[0], kFrames);
  ASSERT_TRUE(pictures.Whole(kFrames)) << pushes[0];
  pictures.ExpectFlat(0, 50, 16);    // the filler
  pictures.ExpectFlat(50, 70, 16);   // the black clip, up to the dissolve at 2.8 s
  // The dissolve through XBlend, each field at its own time.
  pictures.ExpectFields(70, 75, [](std::size_t f, int field) {
    return Blend(16, 235, 40.0 * static_cast<double>(f) + 20.0 * field - 2800, 200);
  });
  pictures.ExpectFlat(75, 95, 235);  // the white clip, after it
  pictures.ExpectDv(100, dv, program.Scratch().File("ref.yuv"), kDvFrames);
  EXPECT_EQ(outcome.jobType, "Transcode") << outcome.line;
  // The render ended at 100 % before the job's end (102).
  EXPECT_NE(program.LogText().find(" Render ended: 125 frames, 100 %, status 0"), std::string::npos) << Report();
}

// The DV clip mirrored by FlipH ("h_mirror"): each of its pictures is the
// plain render's picture with left and right exchanged, byte for byte.
TEST_F(EdlTranscodeCase, MirroredDvEqualsThePlainRenderMirrored) {
  ExpectDvEffect("<vrkedl:effect type=\"h_mirror\"/>", [](const RawPictures& plain, std::size_t f, std::size_t i) {
    return static_cast<int>(plain.Luma(f, i - i % 720 + 719 - i % 720));
  });
}

// A red line of 2 % of 720 (14 columns) wiping white in from the left: B
// left of the line, which has swept the width and its own thickness by the
// end, rounded to the nearest column.
TEST_F(EdlTranscodeCase, LineWipeSweepsWhiteInBehindARedLine) {
  constexpr int kRed = 82;  // BT.601 studio-range luma of #FF0000
  ExpectWipe(EdlWipe("video_wipe_lr", "<vrkedl:key>linewidth</vrkedl:key><vrkedl:integer>2</vrkedl:integer>"
                                      "<vrkedl:key>color</vrkedl:key><vrkedl:color>#FF0000</vrkedl:color>"),
             [](int x, double ms) {
               constexpr int kLine = 14, kSpan = 720 + kLine;
               const int k = std::clamp(static_cast<int>(std::floor(kSpan * ms / 200 + 0.5)), 0, kSpan);
               const int start = std::clamp(k - kLine, 0, 720), end = std::clamp(k, start, 720);
               return x < start ? 235 : x < end ? kRed : 16;
             });
}

// The soft edge ("fade" mode) of 10 % of 720 sweeping white in from the
// right: each column the mix of A and B by the effect's weights.
TEST_F(EdlTranscodeCase, SoftEdgeWipeSweepsWhiteInFromTheRight) {
  std::vector<std::vector<uint8_t>> weights(5 * 2);
  for (std::size_t t = 0; t < weights.size(); ++t)
    weights[t] = CFadeSweep_586::Weights(720, 72, false, 20.0 * static_cast<double>(t), 200);
  ExpectWipe(EdlWipe("video_wipe_rl", "<vrkedl:key>mode</vrkedl:key><vrkedl:string>fade</vrkedl:string>"
                                      "<vrkedl:key>linewidth</vrkedl:key><vrkedl:integer>10</vrkedl:integer>"),
             [&weights](int x, double ms) {
               const int w = weights.at(static_cast<std::size_t>(ms / 20))[static_cast<std::size_t>(x)];
               return 235 + (((16 - 235) * w) >> 7);
             });
}

// The EDL's region: the centre half of the columns over the whole height
// (in percent of the picture), the same at the DV clip's first key and far
// beyond its end.
const std::string kEdlCentreRegion =
    "<vrkedl:key>region</vrkedl:key><vrkedl:array>"
    "<vrkedl:region><vrkedl:tc>0</vrkedl:tc><vrkedl:rectangle x='25' y='0' width='50' height='100'/></vrkedl:region>"
    "<vrkedl:region><vrkedl:tc>100000</vrkedl:tc><vrkedl:rectangle x='25' y='0' width='50' height='100'/>"
    "</vrkedl:region></vrkedl:array>";

// The DV clip under a pixel mask of 16 x 16 blocks over the centre region
// (columns [180, 540)): outside it the plain render's pictures; inside, each
// block holds the plain sample at its top left. The picture is masked field
// by field, a block's height halved on each: 8 lines of the field.
TEST_F(EdlTranscodeCase, PixelMaskOnDvHoldsTheFirstSampleOfEachBlock) {
  std::size_t changed = 0;
  ExpectDvEffect("<vrkedl:effect type=\"pixel_mask\"><vrkedl:parameters><vrkedl:key>block_width</vrkedl:key>"
                 "<vrkedl:integer>16</vrkedl:integer><vrkedl:key>block_height</vrkedl:key><vrkedl:integer>16"
                 "</vrkedl:integer>" +
                     kEdlCentreRegion + "</vrkedl:parameters></vrkedl:effect>",
                 [&changed](const RawPictures& plain, std::size_t f, std::size_t i) {
                   const std::size_t x = i % 720, y = i / 720;
                   if (x < 180 || x >= 540) return static_cast<int>(plain.Luma(f, i));
                   const int level = plain.Luma(f, ((y / 2) / 8 * 8 * 2 + y % 2) * 720 + 180 + (x - 180) / 16 * 16);
                   changed += level != plain.Luma(f, i);
                   return level;
                 });
  EXPECT_GT(changed, 1000u * (kFrames - 100));
}

// The DV clip highlighted by 40 over the centre region: inside it the plain
// render's luma, outside it that luma lowered by 40 (0 at the least, which
// the clip's darkest samples reach).
TEST_F(EdlTranscodeCase, HighlightOnDvLowersTheLumaOutsideTheRegion) {
  std::size_t saturated = 0;
  ExpectDvEffect("<vrkedl:effect type=\"highlight\"><vrkedl:parameters><vrkedl:key>offset</vrkedl:key>"
                 "<vrkedl:integer>40</vrkedl:integer>" +
                     kEdlCentreRegion + "</vrkedl:parameters></vrkedl:effect>",
                 [&saturated](const RawPictures& plain, std::size_t f, std::size_t i) {
                   const int level = plain.Luma(f, i);
                   if (i % 720 >= 180 && i % 720 < 540) return level;
                   saturated += level < 40;
                   return std::max(level - 40, 0);
                 });
  EXPECT_GT(saturated, 0u);
}

// The DV clip's centre region zoomed over the whole picture: its 360
// columns stretched to 720 along each line (an even column the plain
// sample 180 + x / 2, an odd one half way to the next, rounded down), the
// lines as they were (the region spans the height).
TEST_F(EdlTranscodeCase, ZoomOnDvStretchesTheRegionOverThePicture) {
  ExpectDvEffect("<vrkedl:effect type=\"linear_zoom\"><vrkedl:parameters>" + kEdlCentreRegion +
                     "</vrkedl:parameters></vrkedl:effect>",
                 [](const RawPictures& plain, std::size_t f, std::size_t i) {
                   const std::size_t line = i - i % 720, x = i % 720;
                   const int a = plain.Luma(f, line + 180 + x / 2), b = plain.Luma(f, line + 181 + x / 2);
                   return x % 2 ? a + ((128 * (b - a)) >> 8) : a;
                 });
}

// The DV clip's EDL effects "color_correction" (brightness 50), "grey" and
// "film_effect" through TintCorrect, grey and FilmLook: each of its pictures
// is the plain render's with the first field repeated in the second, luma
// brightened in the correction's SSE2 fixed point (pivot 8 planar, 16 packed;
// 103 / 128 and an offset of 50, held to 235) and chroma 128, byte for byte.
TEST_F(EdlTranscodeCase, ColourGreyAndFilmEffectsOfTheDvMatchThePlainRender) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
  const auto plain = Render(dv, "", "plain.raw");
  const auto changed = Render(dv,
                              "<vrkedl:effect type=\"color_correction\"><vrkedl:parameters><vrkedl:key>brightness"
                              "</vrkedl:key><vrkedl:integer>50</vrkedl:integer></vrkedl:parameters></vrkedl:effect>"
                              "<vrkedl:effect type=\"grey\"/><vrkedl:effect type=\"film_effect\"/>",
                              "changed.raw");
  ASSERT_TRUE(plain && changed);
  const int pivot = changed->Packed() ? 16 : 8;
  const auto brightened = [pivot](int y) {
    return std::min(235, std::clamp(pivot + 50 + ((103 * (y - pivot)) >> 7), 0, 255));
  };
  for (std::size_t f = 100; f < kFrames; ++f) {
    std::size_t off = 0, moved = 0;
    for (std::size_t i = 0; i < RawPictures::kPixels; ++i) {
      const std::size_t line = i / 720;
      off += changed->Luma(f, i) != brightened(plain->Luma(f, i - (line % 2) * 720));
      moved += changed->Luma(f, i) != plain->Luma(f, i);
    }
    EXPECT_EQ(off, 0u) << "frame " << f;
    EXPECT_GT(moved, 0u) << "frame " << f << " unchanged";
    EXPECT_EQ(changed->ChromaNot(f, 128), 0u) << "frame " << f;
  }
  // The clips before the DV carry no effect.
  for (std::size_t f : {0u, 60u, 72u, 80u}) {
    std::size_t off = 0;
    for (std::size_t i = 0; i < RawPictures::kPixels; ++i) off += changed->Luma(f, i) != plain->Luma(f, i);
    EXPECT_EQ(off, 0u) << "frame " << f;
  }
}

// The DV sound's EDL audio effects on the audio track (ChanSwap, and
// ChanMatrix for "stereo_mix"), against the plain render's samples: from the
// clip's first frame to the one before its fade-out. The first carries the
// clip's fade-in, which runs after the effect: a gain then differs from the
// plain render's faded samples by the rounding of the two products' order.
TEST_F(EdlTranscodeCase, AudioEffectsOfTheDvSoundMatchThePlainRender) {
  const fs::path dv = Fixture("sound.dv", MakeDvWithSound, 2 * kDvFrames, "00:00:00:00");
  const auto effect = [](const std::string& type, const std::string& parameters, const std::string& start = "") {
    return "<vrkedl:effect type=\"" + type + "\">" +
           (start.empty() ? "" : "<vrkedl:start>" + start + "</vrkedl:start>") +
           (parameters.empty() ? "" : "<vrkedl:parameters>" + parameters + "</vrkedl:parameters>") + "</vrkedl:effect>";
  };
  const auto ints = [](const std::string& key, const std::vector<int>& values) {
    std::string a = "<vrkedl:key>" + key + "</vrkedl:key><vrkedl:array>";
    for (int v : values) a += "<vrkedl:integer>" + std::to_string(v) + "</vrkedl:integer>";
    return a + "</vrkedl:array>";
  };
  const float g = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
  using Pair = std::pair<float, float>;
  struct Case {
    const char* name;
    std::string effects;
    std::function<Pair(std::size_t frame, float left, float right)> expect;
  };
  const std::vector<Case> cases = {
      {"audio_level -6 dB", effect("audio_level", ints("level", {-600})),
       [g](std::size_t, float l, float r) { return Pair{l * g, r * g}; }},
      {"audio_swap 2 1", effect("audio_swap", ints("matrix", {2, 1})),
       [](std::size_t, float l, float r) { return Pair{r, l}; }},
      {"stereo_mix swap_left_right",
       effect("stereo_mix", "<vrkedl:key>mode</vrkedl:key><vrkedl:stereomixmode>swap_left_right"
                            "</vrkedl:stereomixmode>"),
       [](std::size_t, float l, float r) { return Pair{r, l}; }},
      // Muted from the clip's start, heard again from its field 10 (4.2 s).
      {"audio_mute_on, audio_mute_off at 10", effect("audio_mute_on", "") + effect("audio_mute_off", "", "10"),
       [](std::size_t f, float l, float r) { return f < 105 ? Pair{0.0f, 0.0f} : Pair{l, r}; }},
  };
  ASSERT_TRUE(Render(dv, "", "plain.raw", " "));
  std::size_t channels = 0;
  const std::vector<float> plain = Samples("plain.raw", channels);
  ASSERT_GE(channels, 2u);
  std::size_t sound = 0;
  for (std::size_t s = 101 * 1920u; s < 124 * 1920u; ++s) sound += plain[s * channels] != plain[s * channels + 1];
  ASSERT_GT(sound, 20000u) << "the DV's sound is missing from the plain render";
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "changed" + std::to_string(k++) + ".raw";
    ASSERT_TRUE(Render(dv, "", name, c.effects));
    std::size_t changedChannels = 0;
    const std::vector<float> changed = Samples(name, changedChannels);
    ASSERT_EQ(changedChannels, channels);
    std::size_t wrong = 0;
    std::string firstWrong;
    for (std::size_t f = 100; f < 124; ++f) {
      if (f == 105) continue;  // the mute's end
      for (std::size_t s = f * 1920u; s < (f + 1) * 1920u; ++s) {
        const float* p = plain.data() + s * channels;
        const float* q = changed.data() + s * channels;
        const auto [left, right] = c.expect(f, p[0], p[1]);
        const auto off = [f](float got, float want) {
          return f == 100 ? std::fabs(got - want) > 1e-6f * std::fabs(want) : got != want;
        };
        if ((off(q[0], left) || off(q[1], right)) && wrong++ == 0)
          firstWrong = std::to_string(s) + ": " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " from " +
                       std::to_string(p[0]) + " " + std::to_string(p[1]);
      }
    }
    EXPECT_EQ(wrong, 0u) << firstWrong;
  }
}

TEST_F(EdlTranscodeCase, TooFastClipFailsWith6235) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
  const auto outcome = Run(EdlTransfer(
      NextId(), EdlSource(Windows(dv),
                          "<vrkedl:speed><vrkedl:numerator>301</vrkedl:numerator><vrkedl:denominator>100"
                          "</vrkedl:denominator></vrkedl:speed>",
                          "")));
  EXPECT_FALSE(outcome.Done());
  EXPECT_EQ(outcome.statusCode, 6235) << outcome.line << Report();
  EXPECT_NE(program.LogText().find("[Edit Clip Speed too high !!]"), std::string::npos) << Report();
  EXPECT_FALSE(fs::exists(program.Mapped("C:\\e2e\\out") / "edit.raw"));
}

// A 720p50 timeline of colour clips (the destination's profile asks for
// 720p, so the program renders 1280x720 progressive): black faded in from a
// colour (TintFade), a dissolve into white (XBlend), a hide range on the white
// (TintFade), a dip through a colour into black (TintDip). Picture k is at
// k x 20 ms; each must hold, in every plane, the plug-ins' reference colour
// for its time, byte for byte.
TEST_F(EditTranscodeCase, EffectsOfA720p50EdlMatchTheirReferences) {
  constexpr uint32_t kFadeColour = 0x2080E0;  // red lowest byte
  constexpr uint32_t kDipColour = 0xC04020;
  const std::string dipColour = "#2040C0";
  const std::string edl =
      "<vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" version=\"1\"><vrkedl:edit type=\"timeline\">"
      "<vrkedl:editinfo><vrkedl:name>e2e effects</vrkedl:name><vrkedl:videosystem>pal</vrkedl:videosystem>"
      "</vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00</vrkedl:reftimecode><vrkedl:track type=\"video\">"
      // 0 to 1 s, faded in over 10 pictures from the fade colour.
      "<vrkedl:element><vrkedl:media><vrkedl:virtualmediaitem type=\"blackclip\"/></vrkedl:media><vrkedl:insertion>0"
      "</vrkedl:insertion><vrkedl:duration>50</vrkedl:duration><vrkedl:effect type=\"color_fade\"><vrkedl:parameters>"
      "<vrkedl:key>fade_in</vrkedl:key><vrkedl:true/><vrkedl:key>length_in</vrkedl:key><vrkedl:integer>10"
      "</vrkedl:integer><vrkedl:key>color_in</vrkedl:key><vrkedl:color>#E08020</vrkedl:color></vrkedl:parameters>"
      "</vrkedl:effect></vrkedl:element>"
      "<vrkedl:transitioneffect type=\"video_mix\" binding=\"closing\"><vrkedl:parameters><vrkedl:key>duration"
      "</vrkedl:key><vrkedl:integer>10</vrkedl:integer></vrkedl:parameters></vrkedl:transitioneffect>"
      // Inserted at 1 s, the white starts under the dissolve at 0.8 s and
      // runs 1.2 s, to the cut at 2 s; hidden from 200 to 400 ms of it.
      "<vrkedl:element><vrkedl:media><vrkedl:virtualmediaitem type=\"whiteclip\" color=\"#FFFFFF\"/></vrkedl:media>"
      "<vrkedl:insertion>50</vrkedl:insertion><vrkedl:duration>60</vrkedl:duration>"
      "<vrkedl:effect type=\"video_hide_on\"><vrkedl:start>10</vrkedl:start></vrkedl:effect>"
      "<vrkedl:effect type=\"video_hide_off\"><vrkedl:start>20</vrkedl:start></vrkedl:effect></vrkedl:element>"
      // 200 ms into the dip colour, 300 ms out of it into the black.
      "<vrkedl:transitioneffect type=\"dip_to_color\" binding=\"closing\"><vrkedl:parameters><vrkedl:key>part_in"
      "</vrkedl:key><vrkedl:integer>10</vrkedl:integer><vrkedl:key>part_out</vrkedl:key><vrkedl:integer>15"
      "</vrkedl:integer><vrkedl:key>color</vrkedl:key><vrkedl:color>" + dipColour + "</vrkedl:color>"
      "</vrkedl:parameters></vrkedl:transitioneffect>"
      "<vrkedl:element><vrkedl:media><vrkedl:virtualmediaitem type=\"blackclip\"/></vrkedl:media><vrkedl:insertion>100"
      "</vrkedl:insertion><vrkedl:duration>50</vrkedl:duration></vrkedl:element>"
      "</vrkedl:track></vrkedl:edit></vrkedl:edl>";
  // A 720p profile makes the render 720p50.
  std::string dest = RawProfile();
  dest.insert(dest.find("<VrkEncoderCfg>"), "<TargetRes>HD720p</TargetRes>");
  const auto outcome = Run(EdlTransfer(
      NextId(), "<Source xsi:type=\"entities:SourceEDL\">" + edl + "<BackupMode>Flatten</BackupMode></Source>", dest));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "edit.raw";
  const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
  constexpr std::size_t kPictures = 150;
  ASSERT_EQ(pushes.size(), kPictures) << Report();
  ASSERT_NE(pushes[0].find("=1280x720:"), std::string::npos) << pushes[0];
  const bool packed = pushes[0].find(":YUY2:") != std::string::npos;
  ASSERT_TRUE(packed || pushes[0].find(":YYUV:") != std::string::npos) << pushes[0];
  const std::string bytes = testsupport::ReadFile(out);
  constexpr std::size_t kLuma = 1280u * 720u;
  ASSERT_EQ(bytes.size(), kPictures * 2 * kLuma);

  using fxtesting::CYCbCr;
  const CYCbCr black = fxtesting::ReferenceColour(0), white = fxtesting::ReferenceColour(0xFFFFFF);
  const CYCbCr fade = fxtesting::ReferenceColour(kFadeColour), dip = fxtesting::ReferenceColour(kDipColour);
  const auto mix = [](CYCbCr p, CYCbCr q, double position, double duration) {
    return CYCbCr{static_cast<uint8_t>(Blend(p.y, q.y, position, duration)),
                  static_cast<uint8_t>(Blend(p.cb, q.cb, position, duration)),
                  static_cast<uint8_t>(Blend(p.cr, q.cr, position, duration))};
  };
  const auto expected = [&](double ms) {
    if (ms < 800) return mix(black, fade, 200 - ms, 200);  // the fade-in: from the colour to black
    if (ms < 1000) return mix(black, white, ms - 800, 200);
    if (ms < 1200) return black;  // hidden
    if (ms < 1800) return white;
    if (ms < 2000) return mix(white, dip, ms - 1800, 200);
    return mix(black, dip, 2300 - ms, 300);
  };
  // The job ends done (102) after the whole render.
  EXPECT_NE(program.LogText().find(" Render ended: 150 frames, 100 %, status 0"), std::string::npos) << Report();
  for (std::size_t k = 0; k < kPictures; ++k) {
    const double ms = 20.0 * static_cast<double>(k);
    const CYCbCr c = expected(ms);
    const char* at = bytes.data() + k * 2 * kLuma;
    std::size_t off = 0;
    // Packed: Y Cb Y Cr; planar: Y, then Cb, then Cr (half width each).
    for (std::size_t i = 0; i < 2 * kLuma; ++i) {
      const auto v = static_cast<uint8_t>(at[i]);
      const uint8_t want = packed ? (i % 2 == 0 ? c.y : i % 4 == 1 ? c.cb : c.cr)
                                  : (i < kLuma ? c.y : i < kLuma + kLuma / 2 ? c.cb : c.cr);
      off += v != want;
    }
    EXPECT_EQ(off, 0u) << "picture " << k << " at " << ms << " ms: " << int(c.y) << "/" << int(c.cb) << "/"
                       << int(c.cr) << " expected, first " << int(static_cast<uint8_t>(at[0])) << "/"
                       << int(static_cast<uint8_t>(at[packed ? 1 : kLuma])) << "/"
                       << int(static_cast<uint8_t>(at[packed ? 3 : kLuma + kLuma / 2]));
  }
}


// ---- aspect-ratio converters and the region blur --------------------------------

// libswscale's bilinear scale of a W x H plane to DW x H (lines only).
std::vector<uint8_t> SwsLines(const uint8_t* plane, int w, int h, int dw) {
  std::vector<uint8_t> in(plane, plane + static_cast<std::size_t>(w) * h), out(static_cast<std::size_t>(dw) * h + 64);
  in.resize(in.size() + 64);
  SwsContext* c = sws_getContext(w, h, AV_PIX_FMT_GRAY8, dw, h, AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr);
  const uint8_t* src[1] = {in.data()};
  uint8_t* dst[1] = {out.data()};
  const int sl[1] = {w}, dl[1] = {dw};
  sws_scale(c, src, sl, 0, h, dst, dl);
  sws_freeContext(c);
  return out;
}

// A DV clip of 20 frames rendered into raw 'YY2F' fields, plain and with
// Aspect4's pillarbox on its first 10 frames and Aspect2's letterbox on the
// last 10: the pillarbox's bars exactly 22 / 128 and its band at a PSNR of
// 40 dB or more against libswscale's bilinear scale of the plain field; the
// letterbox's bars 16 / 128 and its row 36 + 3k the plain row 4k exactly.
TEST_F(EditTranscodeCase, AspectConvertersOnDvFields) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
  constexpr std::size_t kFrames = 20;
  constexpr std::size_t kLuma = 720u * 288u, kField = 2 * kLuma;
  auto render = [&](const std::string& effects, const std::string& name) {
    const fs::path plst = program.Mapped("C:\\e2e\\in") / (name + ".PLST");
    fs::create_directories(plst.parent_path());
    std::ofstream(plst) << "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                        << "VIDEO vsrc_dv.dll \"" << Windows(dv) << "\" 0 800 0 40 1 0\r\n"
                        << effects << "AUDIO 0 asrc_ramp.dll ramp 0 800 0 0.8 0\r\n";
    const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(plst)), {Dest{RawProfile()}}));
    // Done (102), the whole clip rendered.
    EXPECT_TRUE(outcome.Done()) << outcome.line << Report();
    fs::path out;
    for (const auto& e : fs::directory_iterator(program.Mapped("C:\\e2e\\out")))
      if (e.path().extension() == ".raw") out = e.path();
    const auto pushes = Lines(out.string() + ".calls", "PushFrame ");
    EXPECT_EQ(pushes.size(), kFrames) << Report();
    EXPECT_TRUE(!pushes.empty() && pushes[0].find(":YY2F:2") != std::string::npos) << Report();
    std::string bytes = testsupport::ReadFile(out);
    for (const auto& e : fs::directory_iterator(out.parent_path())) fs::remove_all(e.path());
    return bytes;
  };
  const std::string plain = render("", "plain");
  const std::string changed = render("VIDEO_FX \"Aspect4.dll\" 0 400 0 <config><cvt>3</cvt></config>\r\n"
                                     "VIDEO_FX \"Aspect2.dll\" 400 400 0 <config><cvt>1</cvt></config>\r\n",
                                     "aspect");
  ASSERT_EQ(plain.size(), kFrames * 2 * kField);
  ASSERT_EQ(changed.size(), plain.size());
  for (std::size_t k = 0; k < 2 * kFrames; ++k) {
    const auto* p = reinterpret_cast<const uint8_t*>(plain.data()) + k * kField;
    const auto* c = reinterpret_cast<const uint8_t*>(changed.data()) + k * kField;
    std::size_t bars = 0;
    if (k < kFrames) {
      for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 720; ++x) {
          if (x < 90 || x >= 630) bars += c[y * 720 + x] != 22;
          if (x < 360 && (x < 45 || x >= 315))
            bars += c[kLuma + y * 360 + x] != 128 || c[kLuma + kLuma / 2 + y * 360 + x] != 128;
        }
      const std::vector<uint8_t> ref = SwsLines(p, 720, 288, 540);
      double se = 0;
      for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 540; ++x) {
          const double d = static_cast<double>(c[y * 720 + 90 + x]) - ref[static_cast<std::size_t>(y) * 540 + x];
          se += d * d;
        }
      const double mse = se / (540.0 * 288.0);
      EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 40.0) << "field " << k;
    } else {
      std::size_t rows = 0;
      for (int y = 0; y < 288; ++y) {
        if (y < 36 || y >= 252)
          for (int x = 0; x < 720; ++x) bars += c[y * 720 + x] != 16;
        else if ((y - 36) % 3 == 0)
          rows += std::memcmp(c + y * 720, p + (y - 36) / 3 * 4 * 720, 720) != 0;
        // Chroma bars, away from the rows a 4:2:0 picture's chroma
        // conversion may blend.
        if (y < 16 || y >= 272)
          for (int x = 0; x < 360; ++x) bars += c[kLuma + y * 360 + x] != 128 || c[kLuma + kLuma / 2 + y * 360 + x] != 128;
      }
      EXPECT_EQ(rows, 0u) << "field " << k;
    }
    EXPECT_EQ(bars, 0u) << "field " << k;
  }
}

// The DV clip's EDL blur over the centre region (its zones keyed at the
// clip's timecodes): on every field the centre columns [180, 540) are the
// kit's reference blur of the plain field, byte for byte, and the rest is
// the plain field.
TEST_F(EdlTranscodeCase, BlurOnDvEqualsTheReferenceInsideTheRegion) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kDvFrames, "00:00:00:00");
  const auto plain = Render(EdlSource(Windows(dv), ""), "plain.raw");
  const auto blurred = Render(EdlSource(Windows(dv),
                                        "<vrkedl:effect type=\"blur\"><vrkedl:parameters><vrkedl:key>amount</vrkedl:key>"
                                        "<vrkedl:integer>4</vrkedl:integer><vrkedl:key>zones</vrkedl:key><vrkedl:array>"
                                        "<vrkedl:array><vrkedl:region><vrkedl:tc>0</vrkedl:tc><vrkedl:rectangle x='25' "
                                        "y='0' width='50' height='100'/></vrkedl:region><vrkedl:region><vrkedl:tc>100000"
                                        "</vrkedl:tc><vrkedl:rectangle x='25' y='0' width='50' height='100'/>"
                                        "</vrkedl:region></vrkedl:array></vrkedl:array></vrkedl:parameters>"
                                        "</vrkedl:effect>"),
                              "blurred.raw");
  ASSERT_TRUE(plain && blurred);
  std::vector<int> radii;
  for (double w : {std::sqrt(-2.0 * std::log(0.5)), 3.0}) radii.push_back(fxtesting::ReferenceBlurRadius(4, w, 720));
  std::size_t moved = 0;
  for (std::size_t f = 0; f < kFrames; ++f)
    for (int field = 0; field < 2; ++field) {
      std::vector<uint8_t> want(720u * 288u), got(720u * 288u);
      for (std::size_t i = 0; i < want.size(); ++i) {
        const std::size_t at = (i / 720 * 2 + field) * 720 + i % 720;
        want[i] = plain->Luma(f, at);
        got[i] = blurred->Luma(f, at);
      }
      if (f >= 100) {
        fxtesting::ReferenceRectangleBlur(want.data(), 720, 180, 540, 0, 288, radii);
        for (std::size_t i = 0; i < want.size(); ++i) moved += want[i] != plain->Luma(f, (i / 720 * 2 + field) * 720 + i % 720);
      }
      std::size_t off = 0;
      std::string first;
      for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i] && off++ == 0) first = Mismatch(i, got[i], want[i]);
      EXPECT_EQ(off, 0u) << "frame " << f << " field " << field << ", first " << first;
    }
  EXPECT_GT(moved, 100000u);
}
}  // namespace
}  // namespace qvn::e2e
