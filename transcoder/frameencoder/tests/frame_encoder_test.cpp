/*
 * Runs the frame encoder against a fake decoder with a settable delay and a test plug-in loaded
 * from the test plug-in folder. The plug-in writes the picture bytes it receives to the target
 * file and its calls to a ".calls" file beside it, and the tests compare both. Most of the work of
 * ending an encoding happens in the encoder's destructor, so tests that check the finished output
 * let the encoder go out of scope first.
 */
#include "transcoder/frameencoder/ModuleFrameEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "transcoder/module/EncoderDllLoader.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "zok/core/audio/audio_sample_list.h"
#include "mediavocab/codec/CodecHelpers.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/params/video_parameters.h"

namespace {

using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

std::shared_ptr<zok::IChannelInfo> View0() {
  static auto track = zok::CreateTrack("", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  return zok::CreateChannelInfo(track, {0});
}

// A frame at `field` (25i) with a one-byte picture holding `mark`.
struct FrameSpec {
  std::uint32_t field;
  // This byte is the whole picture, so the bytes of the target file tell which frames were encoded
  // and in what order.
  std::uint8_t mark;
  int temporalReference = 0;
  zok::gop_type gop = zok::gop_type_NotSet;
  std::vector<int> audioChannels = {};  // channels per PCM audio sample
};

// With raw set, the result stands for a decoded picture, and the GOP type and temporal reference
// of the spec are ignored.
std::shared_ptr<zok::ISampleContainer> MakeFrame(const FrameSpec& f, bool raw) {
  auto c = zok::CreateSampleContainer();
  std::shared_ptr<zok::IVideoParameters> params;
  if (raw) {
    params = std::make_shared<zok::RawVideoParameters>();
  } else {
    auto m2 = std::make_shared<zok::Mpeg2VideoParameters>();
    // Initialize looks for this codec value together with an open GOP; with another one it would
    // not shift the start.
    m2->SetMpeg2Codec(static_cast<zok::Mpeg2VideoParameters::Mpeg2Codec>(2));
    m2->SetGopType(f.gop);
    m2->SetTemporalReference(static_cast<std::int16_t>(f.temporalReference));
    params = m2;
  }
  params->SetVideoSystem(VrkTbx::VS_PAL);
  params->SetScanMode(zok::scan_mode_Interlaced);
  // Comes back as the fourth number of the plug-in's "Init" line, after video system, start and
  // duration and before the channel count.
  params->SetVideoAspectRatio(static_cast<zok::VideoAspectRatio>(3));
  auto buffer = zok::CreateBuffer(&f.mark, 1);
  const Rational rate = MakeRateFromVideoSystem(VrkTbx::VS_PAL, false, 1);
  c->AddSample(zok::CreateVideoSample(params, View0(), buffer, zok::TimeLimits(f.field, rate.numerator, rate.denominator, 2)));
  // 1920 samples are one 25 Hz frame at 48 kHz. The buffer is static so that it outlives this
  // call, and all channels point to the same silence.
  static std::vector<float> silence(1920, 0.0f);
  for (int n : f.audioChannels) {
    std::vector<float*> p(static_cast<std::size_t>(n), silence.data());
    auto list = zok::CreateAudioSampleListCopyPointer(p.data(), 1920, 1, 48000, 0.0);
    auto track = zok::CreateTrack("a", 1, zok::kContentAudio, static_cast<std::uint32_t>(n), zok::CreateTrackCreatorIdentifier(""));
    std::vector<std::int32_t> all;
    for (int i = 0; i < n; ++i) all.push_back(i);
    c->AddSample(zok::CreateAudioSample(list[0]->GetParameters(), zok::CreateChannelInfo(track, all),
                                        list[0]->GetData(), list[0]->GetTimeLimits()));
  }
  return c;
}

// Hands each frame back as a raw picture after `delay` more frames.
class DelayDecoder : public CVideoDecoderEx {
 public:
  explicit DelayDecoder(std::size_t delay) : m_delay(delay) {}
  bool Decode(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    const auto video = frame->GetVideoSampleList(nullptr, nullptr);
    // A frame with failMark is refused before anything changes, so pictures already held stay as
    // they were.
    if (video.empty() || video.front()->GetData()->GetInnerBuffer()[0] == failMark) return false;
    // Only position and mark are carried over, which is all the encoder needs from a decoded
    // picture.
    FrameSpec spec{static_cast<std::uint32_t>(video.front()->GetTimeLimits().start),
                   video.front()->GetData()->GetInnerBuffer()[0]};
    auto picture = MakeFrame(spec, true);
    // The frame's sound leaves with its picture.
    picture->AddSampleList(frame->GetAllAudioSamples());
    m_held.push_back(picture);
    // Clears the previous picture first, so a call that releases nothing leaves GetDecodedFrames
    // empty. With a delay of 3 the fourth call is the first to release one.
    m_out.reset();
    if (m_held.size() > m_delay) {
      m_out = m_held.front();
      m_held.pop_front();
    }
    ++decoded;
    return true;
  }
  std::shared_ptr<zok::ISampleContainer> GetDecodedFrames() override { return m_out; }
  // Gives one held picture per call, the oldest first, and counts the call even if nothing is
  // held.
  std::shared_ptr<zok::ISampleContainer> FlushFrames() override {
    ++flushes;
    if (m_held.empty()) return nullptr;
    auto f = m_held.front();
    m_held.pop_front();
    return f;
  }
  std::uint8_t failMark = 0xFF;
  int decoded = 0;
  int flushes = 0;

 private:
  std::size_t m_delay;
  std::deque<std::shared_ptr<zok::ISampleContainer>> m_held;
  std::shared_ptr<zok::ISampleContainer> m_out;
};

// Stores each report as "level text code", such as "2 push frame failed 4100", so tests can
// compare whole lines. What the encoder sends through ReportError is found here too.
class RecordingReport : public VrkCommon::IReportHandler {
 public:
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    reports.push_back(std::to_string(level) + " " + text + " " + std::to_string(code));
  }
  using VrkCommon::IReportHandler::Report;
  std::vector<std::string> reports;
};

class FrameEncoderTest : public ::testing::Test {
 protected:
  // Gives a configured encoder that still needs Initialize. The fixture keeps the decoder as well,
  // so its counters can be read after the encoder is gone. The tags go into the plug-in's
  // configuration, where "fail:PushFrame=9" makes that call fail.
  std::unique_ptr<CModuleFrameEncoder> Make(std::size_t delay = 0, const std::string& tags = "") {
    decoder = std::make_shared<DelayDecoder>(delay);
    auto e = std::make_unique<CModuleFrameEncoder>(decoder, &report, encoders);
    CEncoderConfig config;
    config.libraryName = "enc_rawtest.dll";
    config.encoderConfig = "<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>";
    EXPECT_TRUE(e->Configure(config, target, nullptr));
    return e;
  }
  // Reads the file anew at each call, so it shows what the plug-in has logged so far; a missing
  // file gives an empty list.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(target + ".calls");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Returns the first matching line, or an empty string, which the tests use to show that a call
  // was never made.
  std::string Find(const std::string& prefix) const {
    for (const auto& l : Calls())
      if (l.rfind(prefix, 0) == 0) return l;
    return {};
  }

  // Has to stay ahead of encoders and target, whose initialisers use it: members are built in the
  // order of declaration.
  TempDir dir{"qvn-fe-"};
  std::shared_ptr<CEncoderDllLoader> encoders =
      std::make_shared<CEncoderDllLoader>(std::vector<std::filesystem::path>{dir.File("none"), QVN_TEST_PLUGIN_DIR});
  std::string target = dir.FileString("out.raw");
  RecordingReport report;
  std::shared_ptr<DelayDecoder> decoder;
};

// 1,800,000 fields: ten hours at 50 fields a second.
constexpr std::uint32_t kTenHours = 10 * 3600 * 50;

TEST_F(FrameEncoderTest, OpenGopStartsAtTheDisplayedFrameAndSkipsTheOnesBefore) {
  {
    // The encoder lives in the inner block only, so it has flushed and closed before the files are
    // read.
    auto e = Make();
    // Temporal reference 2 at 25i: the displayed first frame is 4 fields later.
    auto first = MakeFrame({kTenHours, 1, 2, zok::gop_type_Open, {2, 4}}, false);
    ASSERT_TRUE(e->Initialize(first, 0, CTimeCode(kTenHours + 500, VrkTbx::VS_PAL)));
    for (std::uint8_t i = 0; i < 5; ++i)
      EXPECT_TRUE(e->WriteFrame(MakeFrame({kTenHours + 2u * i, static_cast<std::uint8_t>(i + 1)}, false)));
  }
  // The start is 4 fields later and the duration 500 - 4 = 496; the last number adds up the 2 and
  // 4 audio channels.
  EXPECT_EQ(Find("Init "), "Init 3 " + std::to_string(kTenHours + 4) + " 496 3 6");
  // Frames at +0 and +2 are before the start: three pictures reach the encoder.
  EXPECT_EQ(ReadFile(target), std::string("\x03\x04\x05"));
  EXPECT_TRUE(report.reports.empty());
}

TEST_F(FrameEncoderTest, ClosedGopEncodesEveryFrameAndDurationWrapsAtMidnight) {
  const std::uint32_t day = TcGetFieldsPerDay(VrkTbx::VS_PAL);
  {
    auto e = Make();
    // The temporal reference is 2 here as well, but a closed GOP leaves the start at the frame
    // itself.
    auto first = MakeFrame({day - 250, 1, 2, zok::gop_type_Closed}, false);
    ASSERT_TRUE(e->Initialize(first, 0, CTimeCode(250, VrkTbx::VS_PAL)));
    for (std::uint8_t i = 0; i < 3; ++i)
      EXPECT_TRUE(e->WriteFrame(MakeFrame({day - 250 + 2u * i, static_cast<std::uint8_t>(i + 1)}, false)));
  }
  // 250 fields up to midnight and 250 after it make 500.
  EXPECT_EQ(Find("Init "), "Init 3 " + std::to_string(day - 250) + " 500 3 0");
  EXPECT_EQ(ReadFile(target), std::string("\x01\x02\x03"));
  EXPECT_NE(Find("Close 0"), "");
}

TEST_F(FrameEncoderTest, DecoderDelayIsWaitedOutAndFlushedAtTheEnd) {
  {
    auto e = Make(3);
    // The extra 2 fields are added to the 10 between frame and out point, hence the 12 below.
    ASSERT_TRUE(e->Initialize(MakeFrame({kTenHours, 1}, false), 2, CTimeCode(kTenHours + 10, VrkTbx::VS_PAL)));
    for (std::uint8_t i = 0; i < 5; ++i)
      EXPECT_TRUE(e->WriteFrame(MakeFrame({kTenHours + 2u * i, static_cast<std::uint8_t>(i + 1)}, false)));
    // Read while the encoder is still alive: of five pictures two have come out, and the decoder
    // holds marks 3, 4 and 5.
    EXPECT_EQ(ReadFile(target), std::string("\x01\x02"));
  }
  EXPECT_EQ(Find("Init "), "Init 3 " + std::to_string(kTenHours) + " 12 3 0");
  // One held frame is flushed before the close.
  EXPECT_EQ(ReadFile(target), std::string("\x01\x02\x03"));
  EXPECT_EQ(decoder->flushes, 1);
}

TEST_F(FrameEncoderTest, DecodedSoundReachesTheEncoderThroughTheChannelMatrix) {
  {
    decoder = std::make_shared<DelayDecoder>(0);
    CModuleFrameEncoder e(decoder, &report, encoders);
    CEncoderConfig config;
    config.libraryName = "enc_rawtest.dll";
    config.encoderConfig = "<VrkEncoderCfg/>";
    // Three entries give three output channels, although the frame has two. Both the "Init" line
    // and the pushed audio must show the 3.
    config.channelMatrix = "1 0 -1";
    ASSERT_TRUE(e.Configure(config, target, nullptr));
    auto first = MakeFrame({kTenHours, 1, 0, zok::gop_type_NotSet, {2}}, false);
    ASSERT_TRUE(e.Initialize(first, 0, CTimeCode(kTenHours + 10, VrkTbx::VS_PAL)));
    // The frame used for Initialize is written too, since Initialize encodes nothing itself.
    EXPECT_TRUE(e.WriteFrame(first));
  }
  EXPECT_EQ(Find("Init "), "Init 3 " + std::to_string(kTenHours) + " 10 3 3");
  EXPECT_NE(Find("PushFrame ").find(" audio=3x1920 "), std::string::npos) << Find("PushFrame ");
}

TEST_F(FrameEncoderTest, FailedDestinationAbortsWithoutFlushing) {
  // Declared outside the block because the encoder's destructor asks it whether to abort.
  VrkCommon::DestinationCloseMode failed;
  failed.SetFailed(true);
  {
    // With a delay of 1 the only picture is still held at the end, so a wrong flush would have
    // something to push.
    auto e = Make(1);
    e->SetCloseMode(&failed);
    ASSERT_TRUE(e->Initialize(MakeFrame({kTenHours, 1}, false), 0, CTimeCode(kTenHours + 10, VrkTbx::VS_PAL)));
    EXPECT_TRUE(e->WriteFrame(MakeFrame({kTenHours, 1}, false)));
  }
  EXPECT_EQ(decoder->flushes, 0);
  EXPECT_NE(Find("Close 1"), "");
  EXPECT_EQ(Find("Close 0"), "");
}

TEST_F(FrameEncoderTest, FailuresAreReported) {
  {
    auto e = Make(0, "fail:PushFrame=9");
    ASSERT_TRUE(e->Initialize(MakeFrame({kTenHours, 1}, false), 0, CTimeCode(kTenHours + 10, VrkTbx::VS_PAL)));
    decoder->failMark = 7;
    // Mark 7 already fails in the decoder, so the plug-in is not reached. The next frame decodes
    // and fails in PushFrame instead.
    EXPECT_FALSE(e->WriteFrame(MakeFrame({kTenHours, 7}, false)));
    EXPECT_FALSE(e->WriteFrame(MakeFrame({kTenHours, 1}, false)));
    e->ReportTimeOut();
    e->ReportFailure();
    // A container without video makes Initialize return false; that case is logged but not sent to
    // the report handler.
    EXPECT_FALSE(e->Initialize(zok::CreateSampleContainer(), 0, CTimeCode()));
  }
  // Decoding, push, time-out and write failure make four; the bound leaves room for messages of
  // the plug-in itself.
  ASSERT_GE(report.reports.size(), 4u);
  // The code is the encoder's own writer error, not the 9 the plug-in returned.
  EXPECT_NE(std::find(report.reports.begin(), report.reports.end(), "2 push frame failed 4100"), report.reports.end());
  bool decodeFailed = false, timeOut = false, failure = false;
  for (const auto& r : report.reports) {
    decodeFailed = decodeFailed || r.find("Decode source failed !") != std::string::npos;
    timeOut = timeOut || r.find("Encoder is too slow, set to time out state") != std::string::npos;
    failure = failure || r.find("Failed to write") != std::string::npos;
  }
  EXPECT_TRUE(decodeFailed);
  EXPECT_TRUE(timeOut);
  EXPECT_TRUE(failure);

  RecordingReport other;
  CModuleFrameEncoder missing(std::make_shared<DelayDecoder>(0), &other, encoders);
  CEncoderConfig config;
  config.libraryName = "enc_absent.dll";
  EXPECT_FALSE(missing.Configure(config, target, nullptr));
  CModuleFrameEncoder refused(std::make_shared<DelayDecoder>(0), &other, encoders);
  config.libraryName = "enc_rawtest.dll";
  config.encoderConfig = "<c>fail:Config=3</c>";
  EXPECT_FALSE(refused.Configure(config, target, nullptr));
  // A library that cannot be loaded gives one report. A refused configuration gives two: the
  // plug-in's own message, then the encoder's.
  EXPECT_EQ(other.reports, (std::vector<std::string>{"2 Failed to load encoder library ! 15",
                                                     "1 enc_rawtest: Config failed 3",
                                                     "2 Failed to configure encoder ! 14"}));
  EXPECT_THROW(CModuleFrameEncoder(nullptr), std::runtime_error);
  EXPECT_THROW(missing.InitDecoder(nullptr), std::runtime_error);
}

// The maker's encoders load the profile's library from their own folders,
// not the process's.
TEST_F(FrameEncoderTest, TheProfilesLibraryComesFromTheMakersLoader) {
  CEncoderConfig config;
  config.libraryName = "enc_rawtest.dll";
  config.encoderConfig = "<VrkEncoderCfg></VrkEncoderCfg>";
  TranscodeSettings settings;
  // The process-wide folder does hold the library, so the failure below shows that the encoder
  // used only the loader it was given.
  qvn::platform::plugin::SetPluginFolder(QVN_TEST_PLUGIN_DIR);
  auto elsewhere = MakeFrameEncoder(std::make_shared<DelayDecoder>(0), settings,
                                    std::make_shared<CEncoderDllLoader>(std::vector{dir.File("none")}));
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_FALSE(elsewhere->Configure(config, target, nullptr));
  // With the process-wide folder cleared, the last Configure can succeed only through the
  // fixture's loader.
  qvn::platform::plugin::SetPluginFolder({});
  auto own = MakeFrameEncoder(std::make_shared<DelayDecoder>(0), settings, encoders);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->Configure(config, target, nullptr));
}

}  // namespace
