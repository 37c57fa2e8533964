/*
 * Checks the intra-frame decoders against ffmpeg: ffmpeg encodes a test pattern, its own decode of
 * that file is the reference, and a decoder's output must come within 40 dB of it on luma. Make
 * runs this once for a clip name and keeps the result in a map that the whole suite shares, so the
 * tests differ mainly in how they cut, group and repeat the same frames. A test wraps coded frames
 * in a container with parameters and a position, calls Decode, then reads the pictures through
 * Pictures and Luma. Positions matter throughout, because a frame at the position decoded last is
 * skipped.
 */
#include "transcoder/redecoders/IntraDecoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "transcoder/redecoders/MpegIntraVideoDecoderEx.h"
#include "transcoder/redecoders/VideoDecoderExFactory.h"
#include "transcoder/redecoders/XDCamHDVideoDecoderEx.h"
#include "transcoder/redecoders/tests/RedecoderTestSupport.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/time_utils.h"

namespace {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;
using redectest::Frame;
using redectest::Luma;
using redectest::Params;

// One codec's ffmpeg frames and ffmpeg's decode of them (luma only, as this
// system's decoders present them).
struct Clip {
  // Index i here and in luma is the same picture, which is what lets a test compare a decoded
  // frame i with luma[i].
  std::vector<std::string> frames;
  std::vector<std::string> luma;
  int width = 0;
  // Height of the reference pictures. When Make is given a refHeight this is the cropped height,
  // not the coded one.
  int height = 0;
};

// Planar 4:2:2 stores Y, then two chroma planes of half width, so a picture takes twice its luma
// size. At 720x576 the luma is 414720 bytes and the next picture starts 829440 bytes on. An
// incomplete picture at the end is dropped, which then shows up as a wrong count in Make.
std::vector<std::string> LumaPlanes(const std::string& planar, int width, int height) {
  const size_t luma = size_t(width) * height;
  std::vector<std::string> out;
  for (size_t at = 0; at + 2 * luma <= planar.size(); at += 2 * luma) out.push_back(planar.substr(at, luma));
  return out;
}

// The temporary directory and the clip map are static, so clips made by one test serve the later
// ones. root_ is an ordinary member and is built anew for each test.
class IntraDecodersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new qvn::testsupport::TempDir("qvn-redec-");
    clips_ = new std::map<std::string, Clip>();
  }
  // The map holds the clips in memory and the directory holds the files ffmpeg wrote, so
  // references returned by Make end here.
  static void TearDownTestSuite() {
    delete clips_;
    delete dir_;
  }

  // count frames of testsrc2 at size and rate, coded with args; split splits
  // the coded stream; reference options (a crop) apply to ffmpeg's decode.
  static const Clip& Make(const std::string& name, const std::string& size, const std::string& rate, int count,
                          const std::string& args, const std::string& ext,
                          const std::function<std::vector<std::string>(const std::string&)>& split,
                          const std::string& refOptions = "", int refHeight = 0) {
    // The name alone is the key: the other arguments are ignored on a hit. Two callers may share a
    // name only if they pass the same settings, as the two users of "avci100" do. A different crop
    // or size needs a new name, such as "imx608c" beside "imx608".
    auto it = clips_->find(name);
    if (it != clips_->end()) return it->second;
    Clip c;
    sscanf(size.c_str(), "%dx%d", &c.width, &c.height);
    const std::string coded = dir_->FileString(name + "." + ext);
    Ffmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + " -frames:v " + std::to_string(count) + " " + args +
           " " + coded);
    const std::string ref = dir_->FileString(name + ".yuv");
    // Passthrough keeps ffmpeg from duplicating or dropping frames to hold a rate, so the
    // reference has one picture for each coded frame.
    Ffmpeg("-i " + coded + " -fps_mode passthrough " + refOptions + " -f rawvideo -pix_fmt yuv422p " + ref);
    // Must come before LumaPlanes: with a crop, the reference file holds shorter pictures than the
    // size string says, and cutting it at the coded height would mix lines of neighbouring
    // pictures.
    if (refHeight != 0) c.height = refHeight;
    c.luma = LumaPlanes(ReadFile(ref), c.width, c.height);
    std::string stream = ReadFile(coded);
    // A mov file wraps the frames in container atoms. Copying the video track to a raw file leaves
    // just the coded frames back to back, which is the form the splitter needs.
    if (ext == "mov") {
      Ffmpeg("-i " + coded + " -c:v copy -f rawvideo " + coded + ".raw");
      stream = ReadFile(coded + ".raw");
    }
    c.frames = split(stream);
    // These report a bad split or a failed encode but do not stop the test, so tests that index
    // frames check for an empty clip themselves or rely on this having held.
    EXPECT_EQ(c.frames.size(), size_t(count)) << name;
    EXPECT_EQ(c.luma.size(), size_t(count)) << name;
    // Elements of a std::map stay where they are when others are added, so a reference handed out
    // earlier remains valid while more clips are made.
    return clips_->emplace(name, std::move(c)).first->second;
  }

  // The frames have a constant size, so the stream is cut by length: three frames make 3 x 288000
  // = 864000 bytes.
  static const Clip& Dv50() {
    const Clip& c = Make("dv50", "720x576", "25", 3, "-c:v dvvideo -pix_fmt yuv422p -f dv", "dv",
                         [](const std::string& s) { return redectest::SplitFixed(s, 288000); });
    return c;
  }
  static const Clip& ProRes() {
    return Make("prores", "720x576", "25", 2, "-c:v prores_ks -profile:v 2 -f mov", "mov", &redectest::SplitSizedFrames);
  }
  // The line count picks the rate, 25 for 608 lines and 30000/1001 otherwise, and is part of the
  // clip name, so both heights can be cached side by side. With -g 1 every picture is intra coded
  // and can be decoded alone.
  static const Clip& Imx(int lines) {
    const bool pal = lines == 608;
    return Make("imx" + std::to_string(lines), "720x" + std::to_string(lines), pal ? "25" : "30000/1001", 2,
                "-c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 -b:v 50M -intra_vlc 1 -dc 10 -f "
                "mpeg2video",
                "m2v", &redectest::SplitMpegPictures);
  }

  // The DV decoder gives pictures below 720 lines one line up, the last
  // line kept.
  static std::string DvShifted(const std::string& luma, int width) {
    return luma.substr(size_t(width)) + luma.substr(luma.size() - size_t(width));
  }

  static std::shared_ptr<zok::IVideoParameters> Mpeg2(VrkTbx::VideoSystem system, int32_t codec, uint32_t sslm = 1) {
    // The Mpeg2 family has to be passed here, since the static cast below relies on
    // CreateVideoParameters having made the MPEG-2 type for it.
    auto p = Params(system, zok::scan_mode_Interlaced, sslm, 2, zok::VCodecFamily_Mpeg2);
    std::static_pointer_cast<zok::Mpeg2VideoParameters>(p)->SetMpeg2Codec(
        static_cast<zok::Mpeg2VideoParameters::Mpeg2Codec>(codec));
    return p;
  }

  // A null result is reported and turned into an empty list, so a caller can check the size.
  // Callers that go straight to front() depend on a Decode that has just succeeded.
  static zok::ISampleContainer::VideoSamples Pictures(CVideoDecoderEx& d) {
    auto out = d.GetDecodedFrames();
    EXPECT_NE(out, nullptr);
    return out ? out->GetVideoSampleList(nullptr, nullptr) : zok::ISampleContainer::VideoSamples{};
  }

  qvn::testsupport::ScopedRoot root_;  // the frame decoders read the registry
  static inline qvn::testsupport::TempDir* dir_ = nullptr;
  static inline std::map<std::string, Clip>* clips_ = nullptr;
};

// Walks a range wider than the table, so codes below, above and in the gap at 14 are checked to
// give no decoder, as well as the listed ones to give the right class.
TEST_F(IntraDecodersTest, TheFactoryMakesTheDecoderOfEachVideoType) {
  const std::map<int32_t, const std::type_info*> table = {
      {1, &typeid(MJpegVideoDecoderEx)},         {2, &typeid(MJpegVideoDecoderEx)},
      {3, &typeid(MpegIntraVideoDecoderEx)},     {4, &typeid(MpegIntraVideoDecoderEx)},
      {5, &typeid(DNxHDVideoDecoderEx)},         {6, &typeid(ProResVideoDecoderEx)},
      {7, &typeid(DVCProVideoDecoderEx)},        {8, &typeid(DVCProVideoDecoderEx)},
      {9, &typeid(DVCProVideoDecoderEx)},        {10, &typeid(AVCIntraVideoDecoderEx)},
      {11, &typeid(AVCIntraVideoDecoderEx)},     {12, &typeid(AVCIntraVideoDecoderEx)},
      {13, &typeid(AVCIntraVideoDecoderEx)},     {15, &typeid(AVCIntraVideoDecoderEx)},
      {16, &typeid(AVCIntraVideoDecoderEx)},     {17, &typeid(AVCIntraVideoDecoderEx)},
      {18, &typeid(AVCIntraVideoDecoderEx)},     {31, &typeid(XDCamHDVideoDecoderEx)},
  };
  for (int32_t code = -1; code <= 60; ++code) {
    const auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodecOf(code));
    const auto it = table.find(code);
    if (it == table.end()) {
      EXPECT_EQ(d, nullptr) << code;
      continue;
    }
    ASSERT_NE(d, nullptr) << code;
    // typeid on a reference to a polymorphic object gives its dynamic class. On the smart pointer
    // itself it would give the pointer's type.
    const CVideoDecoderEx& decoder = *d;
    EXPECT_EQ(typeid(decoder), *it->second) << code;
    EXPECT_EQ(d->decodeAllSslmPhases, 0);
  }
  // As a maker, the program hands down this table.
  const CVideoDecoderEx::Maker maker = VideoDecoderExUtils::MakeVideoDecoderEx;
  // Create gets its decoders through the function it is handed, so the result must be the class
  // the table gives, and null where the maker yields none.
  const auto made = CVideoDecoderEx::Create(maker, qvn::media::OvxVideoCodec::kXdcamHd);
  ASSERT_NE(made, nullptr);
  const CVideoDecoderEx& decoder = *made;
  EXPECT_EQ(typeid(decoder), typeid(XDCamHDVideoDecoderEx));
  EXPECT_EQ(CVideoDecoderEx::Create(maker, qvn::media::OvxVideoCodec::kMjpegLowRes), nullptr);
}

// Each essence decodes to ffmpeg's pictures, IMX cut to its active lines.
TEST_F(IntraDecodersTest, FramesOfEveryEssenceMatchFfmpegsDecode) {
  struct Case {
    std::string name;
    int32_t type;
    // A function rather than a clip, so ffmpeg runs only when the loop reaches the case, and a
    // failed encode is reported under that case's name.
    std::function<const Clip&()> clip;
    std::shared_ptr<zok::IVideoParameters> params;
    int outHeight;  // after the decoder's crop
    bool dvShift;
    // Zero means the layout is not checked.
    uint32_t fourCC = 0;  // the layout, where the decoder chooses it
  };
  const auto pal = [](zok::scan_mode s) { return Params(VrkTbx::VS_PAL, s); };
  const Case cases[] = {
      {"DVCPRO 50", 9, &Dv50, pal(zok::scan_mode_Interlaced), 576, true},
      {"DVCPRO HD", 8,
       []() -> const Clip& {
         return Make("dvhd", "1440x1080", "25", 1, "-c:v dvvideo -pix_fmt yuv422p -f dv", "dv",
                     [](const std::string& s) { return redectest::SplitFixed(s, 576000); });
       },
       pal(zok::scan_mode_Interlaced), 1080, false},
      {"AVC-Intra 100", 11,
       []() -> const Clip& {
         return Make("avci100", "1920x1080", "25", 1,
                     "-flags +ildct -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -f h264", "h264",
                     [](const std::string& s) { return std::vector<std::string>{s}; });
       },
       pal(zok::scan_mode_Interlaced), 1080, false},
      {"AVC-Intra 50", 13,
       []() -> const Clip& {
         return Make("avci50", "1440x1080", "25", 1,
                     "-flags +ildct -c:v libx264 -avcintra-class 50 -pix_fmt yuv420p10le -f h264", "h264",
                     [](const std::string& s) { return std::vector<std::string>{s}; });
       },
       pal(zok::scan_mode_Interlaced), 1080, false},
      {"DNxHD", 5,
       []() -> const Clip& {
         return Make("dnxhd", "1920x1080", "25", 1, "-c:v dnxhd -b:v 120M -flags +ildct -pix_fmt yuv422p -f rawvideo",
                     "dnxhd", [](const std::string& s) { return redectest::SplitFixed(s, 606208); });
       },
       pal(zok::scan_mode_Interlaced), 1080, false, fourcc::YY2F},
      {"ProRes", 6, &ProRes, pal(zok::scan_mode_Progressive), 576, false},
      {"IMX 608", 4,
       []() -> const Clip& {
         Imx(608);
         return Make("imx608c", "720x608", "25", 2,
                     "-c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 -b:v 50M -intra_vlc 1 -dc 10 "
                     "-f mpeg2video",
                     "m2v", &redectest::SplitMpegPictures, "-vf crop=720:576:0:32", 576);
       },
       Mpeg2(VrkTbx::VS_PAL, 3), 576, false},
      {"IMX 512", 4,
       []() -> const Clip& {
         return Make("imx512c", "720x512", "30000/1001", 2,
                     "-c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 -b:v 50M -intra_vlc 1 -dc 10 "
                     "-f mpeg2video",
                     "m2v", &redectest::SplitMpegPictures, "-vf crop=720:480:0:32", 480);
       },
       Mpeg2(VrkTbx::VS_NTSC, 5), 480, false},
      // MPEG-2 intra that is not IMX keeps every line.
      {"MPEG-2 intra", 4, []() -> const Clip& { return Imx(608); }, Mpeg2(VrkTbx::VS_PAL, 0), 608, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clip& clip = c.clip();
    ASSERT_FALSE(clip.frames.empty());
    // One decoder takes all frames of the clip, so the second and later frames also test that it
    // can be used again.
    auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodecOf(c.type));
    ASSERT_NE(d, nullptr);
    for (size_t i = 0; i < clip.frames.size(); ++i) {
      // The position moves by two fields for each frame. It has to change, or the decoder would
      // take the next frame for the one already decoded and return the old picture.
      ASSERT_TRUE(d->Decode(redectest::Container({{&clip.frames[i], int64_t(2 * i)}}, c.params))) << i;
      const auto pictures = Pictures(*d);
      ASSERT_EQ(pictures.size(), 1u);
      const auto params = pictures.front()->GetParameters();
      EXPECT_EQ(params->GetVideoCodecFamily(), zok::VCodecFamily_Raw);
      EXPECT_EQ(params->GetVideoHeight(), uint32_t(c.outHeight));
      // The output must keep the input's position: frame 1 went in at 2 and must come out at 2.
      EXPECT_EQ(pictures.front()->GetTimeLimits().start, int64_t(2 * i));
      if (c.fourCC != 0) {
        EXPECT_EQ(std::static_pointer_cast<const zok::RawVideoParameters>(params)->GetFourCC(), c.fourCC);
      }
      const std::string luma = Luma(*pictures.front());
      // The reference is shifted instead of the output, so the comparison covers the last line,
      // which the decoder repeats.
      const std::string ref = c.dvShift ? DvShifted(clip.luma[i], clip.width) : clip.luma[i];
      EXPECT_GE(redectest::Psnr(luma, ref), 40.0) << "frame " << i;
    }
  }
}

// A progressive DNxHD source comes out planar 4:2:2, chosen at the first frame.
TEST_F(IntraDecodersTest, DnxhdLayoutFollowsTheFirstFramesScan) {
  const Clip& clip = Make("dnxhdp", "1920x1080", "25", 1, "-c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo", "dnxhd",
                          [](const std::string& s) { return redectest::SplitFixed(s, 606208); });
  ASSERT_FALSE(clip.frames.empty());
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kDnxhd);
  for (int64_t i = 0; i < 2; ++i) {
    // The same coded frame is given twice, first marked progressive, then interlaced. The layout
    // must still be the planar one the second time, so a later scan mode does not change the
    // choice.
    const auto scan = i == 0 ? zok::scan_mode_Progressive : zok::scan_mode_Interlaced;
    // Position 0, then 2: at an unchanged position the second call would be skipped, and the check
    // would only see the first picture again.
    ASSERT_TRUE(d->Decode(redectest::Container({{&clip.frames[0], 2 * i}}, Params(VrkTbx::VS_PAL, scan))));
    const auto params = std::static_pointer_cast<const zok::RawVideoParameters>(Pictures(*d).front()->GetParameters());
    EXPECT_EQ(params->GetFourCC(), fourcc::YYUV) << i;
    EXPECT_GE(redectest::Psnr(Luma(*Pictures(*d).front()), clip.luma[0]), 40.0);
  }
}

// Only the first frame of an AVC-Intra decoder gets its stream header
// rebuilt; a first frame the helper refuses fails, and the next is tried
// with the helper again.
TEST_F(IntraDecodersTest, AvcIntraRetriesTheHeaderAfterABadFirstFrame) {
  // Shares its name and arguments with the AVC-Intra 100 case above, so whichever test runs first
  // makes the clip.
  const Clip& clip = Make("avci100", "1920x1080", "25", 1,
                          "-flags +ildct -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -f h264", "h264",
                          [](const std::string& s) { return std::vector<std::string>{s}; });
  const auto params = Params(VrkTbx::VS_PAL, zok::scan_mode_Interlaced);
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kAvcIntra100I);
  // Has to be alive before the failing call, since it collects just the messages logged during its
  // lifetime.
  redectest::LogCapture log;
  const std::string garbage(4096, '\x11');
  EXPECT_FALSE(d->Decode(redectest::Container({{&garbage, 0}}, params)));
  EXPECT_TRUE(log.Contains("*** Invalid AVCIntra frame !")) << log.All();
  EXPECT_TRUE(log.Contains("AVCIntraVideoDecoderEx::Decode")) << log.All();
  // Must succeed on the same decoder: the failure before it may not count as the first frame, or
  // this one would go in without its header rebuilt.
  ASSERT_TRUE(d->Decode(redectest::Container({{&clip.frames[0], 2}}, params)));
  EXPECT_GE(redectest::Psnr(Luma(*Pictures(*d).front()), clip.luma[0]), 40.0);
  // Now a first frame has been decoded, so this call takes the path for later frames, with the
  // same coded bytes and a new position.
  ASSERT_TRUE(d->Decode(redectest::Container({{&clip.frames[0], 4}}, params)));
  EXPECT_GE(redectest::Psnr(Luma(*Pictures(*d).front()), clip.luma[0]), 40.0);
}

TEST_F(IntraDecodersTest, MjpegFieldPicturesMakeOneFrame) {
  // Each field of a 720x576 picture as its own JPEG image.
  std::string fields[2];
  std::string lumas[2];
  const char* names[2] = {"top", "bottom"};
  for (int f = 0; f < 2; ++f) {
    const std::string jpg = dir_->FileString(std::string("field-") + names[f] + ".jpg");
    // The field filter keeps every second line, giving an image of 720x288. The pixel format is
    // full range, as is usual for JPEG.
    Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 1 -vf field=" + std::string(names[f]) +
           " -pix_fmt yuvj422p -q:v 2 -huffman default " + jpg);
    // Asks for full range output, so the reference levels are not squeezed into video range and
    // stay comparable with the decoded ones.
    Ffmpeg("-i " + jpg + " -vf scale=out_range=full -f rawvideo -pix_fmt yuv422p " + jpg + ".yuv");
    fields[f] = ReadFile(jpg);
    // Keeps the 720 x 288 luma bytes and leaves the chroma behind them.
    lumas[f] = ReadFile(jpg + ".yuv").substr(0, 720 * 288);
  }
  std::string woven(720 * 576, '\0');
  for (int y = 0; y < 576; ++y) woven.replace(size_t(y) * 720, 720, lumas[y % 2], size_t(y / 2) * 720, 720);

  auto container = zok::CreateSampleContainer();
  for (int f = 0; f < 2; ++f) {
    auto p = Params(VrkTbx::VS_PAL, zok::scan_mode_Interlaced, 1, 1);
    // The structure tells the decoder which field a sample is. The two samples also take
    // neighbouring positions, 10 and 11.
    p->SetPictureStructure(f == 0 ? zok::picture_structure_FirstField : zok::picture_structure_SecondField);
    container->AddSample(redectest::VideoSample(fields[f], p, 10 + f));
  }
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kMjpeg);
  // Both fields go in with one call and must come out as one picture of full height, not as two.
  ASSERT_TRUE(d->Decode(container));
  const auto pictures = Pictures(*d);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures.front()->GetParameters()->GetVideoHeight(), 576u);
  EXPECT_GE(redectest::Psnr(Luma(*pictures.front()), woven), 40.0);

  // Standard-layout frames (variant 2) are not M-JPEG's.
  auto other = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kMjpeg);
  redectest::LogCapture log;
  EXPECT_FALSE(other->Decode(redectest::Container({{&fields[0], 0}}, Params(VrkTbx::VS_PAL, zok::scan_mode_Interlaced))));
  EXPECT_TRUE(log.Contains("No standard frame found")) << log.All();
}

// A frame pushed twice is decoded once; a failed frame given again is
// decoded again; the next good frame after a failure decodes normally.
TEST_F(IntraDecodersTest, RepeatsAreSkippedAndFailuresRetried) {
  const Clip& clip = ProRes();
  const auto params = Params(VrkTbx::VS_PAL, zok::scan_mode_Progressive);
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kProRes);
  // Nothing has been decoded yet, so there is no container to give.
  EXPECT_EQ(d->GetDecodedFrames(), nullptr);
  ASSERT_TRUE(d->Decode(redectest::Container({{&clip.frames[0], 0}}, params)));
  const auto output = d->GetDecodedFrames();
  // Luma returns a copy, so it still shows the first picture after the decoder has written to its
  // buffers again.
  const std::string first = Luma(*Pictures(*d).front());
  // Another frame at the same position counts as the one decoded.
  ASSERT_TRUE(d->Decode(redectest::Container({{&clip.frames[1], 0}}, params)));
  // The same container comes back even after a real decode, as the check further down shows, so
  // this alone does not prove the skip. The unchanged luma on the next line does.
  EXPECT_EQ(d->GetDecodedFrames(), output);
  EXPECT_EQ(Luma(*Pictures(*d).front()), first);

  redectest::LogCapture log;
  const std::string garbage(5000, '\x5A');
  const std::string empty;
  EXPECT_FALSE(d->Decode(redectest::Container({{&garbage, 2}}, params)));
  EXPECT_TRUE(log.Contains("Failed to decode frame")) << log.All();
  EXPECT_TRUE(log.Contains("ProResVideoDecoderEx::Decode")) << log.All();
  // Fails at the position that has just failed. Had the decoder noted position 2 as decoded, this
  // call would have been skipped as a repeat and returned true.
  EXPECT_FALSE(d->Decode(redectest::Container({{&empty, 2}}, params)));
  EXPECT_TRUE(log.Contains("Invalid frame received, data size = 0")) << log.All();
  // The same position again, now with a good frame: decoded, not skipped.
  ASSERT_TRUE(d->Decode(redectest::Container({{&clip.frames[1], 2}}, params)));
  EXPECT_EQ(d->GetDecodedFrames(), output);
  EXPECT_GE(redectest::Psnr(Luma(*Pictures(*d).front()), clip.luma[1]), 40.0);
  // Nothing is held back for later output: each picture is already there when its Decode returns.
  EXPECT_EQ(d->FlushFrames(), nullptr);

  // The compressed frames (a reader's memory) are not held after the call.
  std::weak_ptr<const zok::IVideoSample> compressed;
  {
    // A new position, so the frame is really decoded and the check does not pass merely because
    // the call was skipped.
    auto c = redectest::Container({{&clip.frames[0], 4}}, params);
    compressed = c->GetVideoSampleList(nullptr, nullptr).front();
    ASSERT_TRUE(d->Decode(c));
  }
  EXPECT_TRUE(compressed.expired());
}

TEST_F(IntraDecodersTest, PcmAudioAndAncillaryDataPassThrough) {
  const Clip& clip = ProRes();
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kProRes);
  // Two rounds on one decoder: the lists must hold the samples of the current call alone, so those
  // of the first round may not pile up in the second.
  for (int64_t i = 0; i < 2; ++i) {
    auto c = redectest::Container({{&clip.frames[size_t(i)], 2 * i}}, Params(VrkTbx::VS_PAL, zok::scan_mode_Progressive));
    const auto pcm = redectest::Audio("pcm" + std::to_string(i));
    // Audio that is not PCM must be missing from the output, so the expected list below has the
    // PCM sample only.
    const auto other = redectest::Audio("aac", zok::ACodecFamily_AAC);
    const auto anc = zok::CreateEmptyCC_708_334M();
    c->AddSample(pcm);
    c->AddSample(other);
    c->AddSample(anc);
    ASSERT_TRUE(d->Decode(c));
    const auto out = d->GetDecodedFrames();
    EXPECT_EQ(out->GetAllAudioSamples(), zok::ISampleContainer::AudioSamples{pcm});
    EXPECT_EQ(out->GetAncillarySampleList(nullptr, nullptr), zok::ISampleContainer::AncillarySamples{anc});
  }
}

// Super slow motion on DVCPRO 50: phase 0 alone, or with every phase the
// group rebuilt from its fields.
TEST_F(IntraDecodersTest, SuperSlowMotionGroupsAreRebuiltFromTheirFields) {
  const Clip& clip = Dv50();
  const int w = clip.width;
  // Builds the given phases of a group at rate n. 60 is a multiple of 3, 4 and 5, so 60 + k leaves
  // remainder k at each rate used here. The clip has three frames, hence k % 3: phases 3 and 4
  // reuse frames 0 and 1.
  const auto group = [&](uint32_t n, const std::vector<uint32_t>& phases) {
    std::vector<Frame> frames;
    for (uint32_t k : phases) frames.push_back({&clip.frames[k % 3], int64_t(60 + k)});
    return redectest::Container(frames, Params(VrkTbx::VS_PAL, zok::scan_mode_Interlaced, n));
  };
  {
    auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kDvcPro50);
    // decodeAllSslmPhases is left at its default of 0, so three frames go in and one picture comes
    // out.
    ASSERT_TRUE(d->Decode(group(3, {0, 1, 2})));
    const auto pictures = Pictures(*d);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(zok::GetSslmNumber(pictures.front()), 0u);
    EXPECT_GE(redectest::Psnr(Luma(*pictures.front()), DvShifted(clip.luma[0], w)), 40.0);
  }
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kDvcPro50);
  d->decodeAllSslmPhases = 1;
  // Picture j: field 2j then 2j+1 of (first fields of 0, 1, 2; second fields of 0, 1, 2).
  const auto expected = [&](uint32_t j) {
    std::string out(size_t(w) * 576, '\0');
    for (int y = 0; y < 576; ++y) {
      // f counts through the six fields. For j = 1 the even lines have f = 2, the first field of
      // phase 2, and the odd lines f = 3, the second field of phase 0.
      const uint32_t f = 2 * j + uint32_t(y % 2);
      // The shift comes before the weaving, because it moves every line to the other field. Done
      // afterwards it would pick lines from the wrong fields.
      const std::string src = DvShifted(clip.luma[f % 3], w);
      // f / 3 is 0 for a first field and 1 for a second. For j = 0 and y = 1, f is 1, so the line
      // is 2 * 0 + 0 = 0: an odd output line taken from an even source line.
      const int line = 2 * (y / 2) + int(f / 3);
      out.replace(size_t(y) * w, size_t(w), src, size_t(line) * w, size_t(w));
    }
    return out;
  };
  // The second pass gives the first group again after a failed call that
  // overwrote its pictures (and left two more phases in the map): it is
  // decoded again, not taken as already decoded.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(d->Decode(group(3, {0, 1, 2}))) << pass;
    const auto pictures = Pictures(*d);
    ASSERT_EQ(pictures.size(), 3u);
    for (uint32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(zok::GetSslmNumber(pictures[j]), j);
      EXPECT_GE(redectest::Psnr(Luma(*pictures[j]), expected(j)), 40.0) << "picture " << j;
    }
    if (pass == 0) {
      redectest::LogCapture log;
      // Rate 5 has no reordering; phases 0 and 2 of 4 are not a group.
      EXPECT_FALSE(d->Decode(group(5, {0, 1, 2, 3, 4})));
      EXPECT_TRUE(log.Contains("No sslm reordering function for this sslm rate")) << log.All();
      // Needs a decoder with no earlier pictures, because d still has phases from the calls above
      // and could not show how a group with gaps is treated.
      auto fresh = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kDvcPro50);
      fresh->decodeAllSslmPhases = 1;
      EXPECT_FALSE(fresh->Decode(group(4, {0, 2})));
    }
  }
}

TEST_F(IntraDecodersTest, PhasesOfDifferentHeightsFailTheMpegDecode) {
  // The heights come from the coded streams, 608 and 512 lines. Both samples get equal parameters,
  // so nothing in those announces the difference.
  const Clip& tall = Imx(608);
  const Clip& shortClip = Imx(512);
  auto c = zok::CreateSampleContainer();
  c->AddSample(redectest::VideoSample(tall.frames[0], Mpeg2(VrkTbx::VS_PAL, 0, 2), 0));
  c->AddSample(redectest::VideoSample(shortClip.frames[0], Mpeg2(VrkTbx::VS_PAL, 0, 2), 1));
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kImx);
  // Asks for both phases, so that pictures of unequal height meet in one call.
  d->decodeAllSslmPhases = 1;
  redectest::LogCapture log;
  EXPECT_FALSE(d->Decode(c));
  EXPECT_TRUE(log.Contains("Multiple frames with different height found : 608 vs 512")) << log.All();
  EXPECT_TRUE(log.Contains("MpegIntraVideoDecoderEx::Decode")) << log.All();
}

// IMX super slow motion: cropped pictures reordered; the next group decodes
// into the same buffers.
TEST_F(IntraDecodersTest, ImxGroupsAreCroppedReorderedAndReuseTheirBuffers) {
  const Clip& clip = Imx(608);
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kImx);
  d->decodeAllSslmPhases = 1;
  // Two phases of one group, at consecutive positions. The callers pass 0, 10 and 20, all even, so
  // the first frame is phase 0 and the second phase 1.
  const auto group = [&](int64_t at) {
    return redectest::Container({{&clip.frames[0], at}, {&clip.frames[1], at + 1}}, Mpeg2(VrkTbx::VS_PAL, 3, 2));
  };
  // Addresses for comparison only; they are not read through, since the pictures they came from
  // are released after each pass.
  std::vector<const uint8_t*> buffers;
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(d->Decode(group(10 * pass))) << pass;
    const auto pictures = Pictures(*d);
    ASSERT_EQ(pictures.size(), 2u);
    std::vector<const uint8_t*> now;
    for (const auto& p : pictures) {
      // 608 coded lines, cut to the active 576 because of the codec value 3 in the parameters.
      EXPECT_EQ(p->GetParameters()->GetVideoHeight(), 576u);
      now.push_back(p->GetData()->GetInnerBuffer());
    }
    // The two maps trade places at every group: two groups later the
    // pictures are in the same buffers again.
    if (pass == 2) {
      EXPECT_EQ(now, buffers);
    }
    // Pass 1 is not compared: its pictures lie in the other set of buffers. Pass 2 must match this
    // list in order as well as in content.
    if (pass == 0) buffers = now;
  }
}

}  // namespace
