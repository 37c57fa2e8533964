/*
 * Drives the encoder base class through a recording subclass and compares what it hands out with
 * literal values. Raw pictures pushed in a sample container reach AddFrame, which runs the
 * conversion and notes the result in an Output, while compressed samples reach WriteFrame, which
 * notes the size and whether audio came along. The conversion tests keep the order Config, Init,
 * PushFrame, and read the recorded entries only afterwards. Later tests cover target format
 * decisions, burn-in, error reporting from one and two threads, the writer configuration and the
 * exported functions with their handle rules.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"
#include "vrktranscoder/encoder/VrkEncoder.h"
#include "vrktranscoder/encoder/tests/EncoderTestSupport.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace {

// What one AddFrame call got from ConvertInputFrame. The sample vectors have one entry per audio
// chunk, and the luma vectors stay empty when there was no first picture, so a test has to check
// the picture count before it indexes them.
struct Output {
  int rc = 0;
  int pictures = 0;
  std::vector<int> audio;         // samples per chunk
  std::vector<float> firstSample;  // of channel 0 per chunk, at the chunk's start
  std::vector<float> midSample;    // of channel 0 at the middle of the chunk
  std::vector<std::uint8_t> lumaLine0, lumaLine1;  // first luma byte of lines 0 and 1 of picture 0
  // Plain addresses without ownership. They serve for comparing, or for reading before the next
  // push.
  std::vector<const std::uint8_t*> pointers;
};

// Converts every raw frame to 'YUY2' and records what conversion handed out.
class RecordingEncoder : public VrkEncoder::CVrkEncoder {
 public:
  // Source setup comes first, and a nonzero code from it ends the call before the target is set
  // up.
  int InitFrameFormat(int channels, int width, int height, int scanMode) override {
    m_nTargetFourCC = fourcc::YUY2;
    m_nTargetChroma = 2;
    if (int rc = SetupSrcFormat(scanMode, width, height)) return rc;
    return SetupTargetFormat(width, height, channels);
  }
  // Runs the conversion and copies what the tests need out of the chunks, since that vector is
  // gone when the call returns.
  int AddFrame(std::uint8_t* data, int w, int h, int chroma, std::uint32_t fourCC, float** audio, int samples,
               int channels) override {
    // Both slots start as null, so a slot that conversion does not fill counts as no picture.
    std::uint8_t* pics[2] = {};
    std::vector<VrkEncoder::AudioChunk> chunks;
    Output o;
    o.rc = ConvertInputFrame(data, w, h, fourCC, chroma, audio, samples, channels, pics, chunks);
    // Advanced after the conversion, which therefore sees the count without the current frame, and
    // advanced for a held frame too. The target counter below moves by the pictures handed out:
    // after two pushes at half rate this one has gone up by 2 and the target one by 1.
    ++m_nSrcFrameCount;
    o.pictures = (pics[0] ? 1 : 0) + (pics[1] ? 1 : 0);
    o.pointers = {pics[0], pics[1]};
    for (const auto& c : chunks) {
      o.audio.push_back(c.samples);
      // A chunk without channels or samples has no element 0 to read, so -1 stands in for it. The
      // tests feed only 0.5, 1 and 2, so the marker cannot be mistaken for a sample.
      o.firstSample.push_back(c.channels.empty() || c.samples == 0 ? -1.0f : c.channels[0][0]);
      // In a joined chunk of 960 + 960 samples the middle index is 960, the first sample that came
      // with the second push.
      o.midSample.push_back(c.channels.empty() || c.samples == 0 ? -1.0f : c.channels[0][c.samples / 2]);
    }
    if (pics[0]) {
      o.lumaLine0.push_back(pics[0][0]);
      o.lumaLine1.push_back(pics[0][static_cast<std::size_t>(m_nTargetWidth) * 2]);
    }
    m_nTargetFrameCount += o.pictures;
    outputs.push_back(o);
    // To the caller a held frame is a success, so it becomes 0 here. The unchanged code stays in
    // outputs, where the mode table expects to find 104.
    return o.rc == VrkEncoder::kFrameHeld ? 0 : o.rc;
  }
  // Keeps only whether audio was passed, not the pointer, so nothing recorded here depends on how
  // long the caller's samples live.
  int WriteFrame(const std::uint8_t*, int size, float** audio, int samples, int channels) override {
    written.push_back({size, audio != nullptr, samples, channels});
    return 0;
  }
  int Config(const char* target, const char* xml) override { return ParseConfiguration(target, xml) ? 0 : 1; }
  int Close(int) override { return 0; }
  // Gives a test the result code of format setup directly, without a picture. It bypasses
  // InitFrameFormat, so the FourCC and chroma assigned there are not set on this path.
  int CallSetupTarget(int w, int h, int ch) {
    if (int rc = SetupSrcFormat(0, w, h)) return rc;
    return SetupTargetFormat(w, h, ch);
  }

  struct Written {
    int size;
    bool audio;
    int samples, channels;
  };
  std::vector<Output> outputs;
  std::vector<Written> written;
};

std::shared_ptr<const zok::ITrack> VideoTrack() {
  return zok::CreateTrack("v", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
}

// One host frame: the container to push together with the picture bytes attached to it. Keep the
// Frame alive during the push, as the tests do, because the bytes belong to its picture vector.
struct Frame {
  std::vector<std::uint8_t> picture;
  std::vector<std::vector<float>> audio;
  std::shared_ptr<zok::ISampleContainer> container = zok::CreateSampleContainer();

  // Fills every channel with one constant, so that after a split or a join the value of a sample
  // tells which push it came from.
  void AddAudio(int samples, int channels, float value) {
    audio.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(samples), value));
    std::vector<float*> p;
    for (auto& a : audio) p.push_back(a.data());
    // At 48000 Hz a picture lasts 1920 samples at 25 per second and 960 at 50 per second, which is
    // where the counts used by the tests come from.
    auto list = zok::CreateAudioSampleListCopyPointer(p.data(), samples, channels, 48000, 0.0);
    container->AddSampleList(zok::ISampleContainer::AudioSamples(list.begin(), list.end()));
  }
  void AddRaw(int w, int h, int system, bool progressive, std::uint8_t luma) {
    // YUY2 takes two bytes per pixel with luma in the even ones. All bytes first get the neutral
    // chroma value 128, then the loop overwrites the even ones. The cast on w makes the whole
    // product a size_t.
    picture.assign(static_cast<std::size_t>(w) * h * 2, 128);
    for (std::size_t i = 0; i < picture.size(); i += 2) picture[i] = luma;
    auto params = std::make_shared<zok::RawVideoParameters>();
    params->SetVideoWidth(static_cast<std::uint32_t>(w));
    params->SetVideoHeight(static_cast<std::uint32_t>(h));
    params->SetVideoChroma(static_cast<zok::VideoChroma>(2));
    params->SetFourCC(static_cast<zok::FourCC>(fourcc::YUY2));
    params->SetScanMode(progressive ? zok::scan_mode_Progressive : zok::scan_mode_Interlaced);
    params->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(system));
    auto buffer = zok::CreateBuffer();
    buffer->Attach(picture.data(), static_cast<std::uint32_t>(picture.size()), static_cast<std::uint32_t>(picture.size()));
    container->AddSample(zok::CreateVideoSample(params, zok::CreateChannelInfo(VideoTrack(), {}), buffer,
                                                zok::TimeLimits(0, 1, 25, 1)));
  }
  // The DV parameters send the sample to WriteFrame instead of AddFrame. A second call on the same
  // Frame refills the same vector: with an equal size the storage stays where it is and the
  // address attached first remains valid, while a larger size could move it.
  void AddCompressed(int size) {
    picture.assign(static_cast<std::size_t>(size), 7);
    auto params = zok::CreateVideoParameters(zok::VCodecFamily_DV);
    auto buffer = zok::CreateBuffer();
    buffer->Attach(picture.data(), static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size));
    container->AddSample(zok::CreateVideoSample(params, zok::CreateChannelInfo(VideoTrack(), {}), buffer,
                                                zok::TimeLimits(0, 1, 25, 1)));
  }
};

// The trailing X element keeps the root from being empty, which the parser refuses, so Cfg with no
// tags still gives an acceptable document.
std::string Cfg(const std::string& tags) { return "<VrkEncoderCfg>" + tags + "<X/></VrkEncoderCfg>"; }

// Puts all three callbacks into one list, so a test can check the order across kinds. The words
// status and message tell the two SetValue overloads apart, and a report starts with its level.
class OnlyReport : public VrkCommon::IReportHandler {
 public:
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    lines.push_back(std::to_string(level) + "|" + text + "|" + std::to_string(code));
  }
  void SetValue(std::int32_t key, std::int64_t value) override {
    lines.push_back("status " + std::to_string(key) + "=" + std::to_string(value));
  }
  void SetValue(std::int32_t key, const std::string& value) override {
    lines.push_back("message " + std::to_string(key) + "=" + value);
  }
  std::vector<std::string> lines;
};

}  // namespace

// Makes RecordingEncoder the class behind the plug-in macro, so the class has to be complete by
// this point.
VRK_ENCODER_PLUGIN(RecordingEncoder, "enc_recording.so")

struct ModeCase {
  const char* label;
  int system, width, height;
  bool progressive;
  const char* tags;
  int samples;
  // Per push: result, pictures and the audio chunk sizes.
  struct Step {
    // The code is the one ConvertInputFrame gave, not the result of PushFrame, which is 0 even
    // where this says 104.
    int rc, pictures;
    std::vector<int> audio;
  } first, second;
};

// Each row pushes two equal frames. Halving the rate holds the first one, with code 104 and
// neither picture nor audio, and the second push then delivers one picture with 960 + 960 = 1920
// samples. Doubling the rate gives two pictures per push and cuts the audio in two, the odd sample
// going to the second half: 1921 becomes 960 and 961. At an equal rate picture and audio pass one
// to one, whatever the size or scan.
TEST(EncoderBase, ConversionModesSplitJoinAndPassPicturesAndAudio) {
  const ModeCase cases[] = {
      {"0 same scan and rate", 3, 1920, 1080, false, "<TargetRes>HD1080i</TargetRes>", 1920, {0, 1, {1920}}, {0, 1, {1920}}},
      {"1 1080i25 to 720p50", 3, 1920, 1080, false, "<TargetRes>HD720p</TargetRes>", 1921, {0, 2, {960, 961}},
       {0, 2, {960, 961}}},
      {"2 720p50 to 1080i25", 6, 1280, 720, true, "<TargetRes>HD1080i</TargetRes>", 960, {104, 0, {}}, {0, 1, {1920}}},
      {"3 1080i25 to low resolution", 3, 1920, 1080, false, "<TargetRes>LOW</TargetRes>", 1920, {0, 1, {1920}},
       {0, 1, {1920}}},
      {"4 720p50 to low resolution at half rate", 6, 1280, 720, true, "<TargetRes>LOW</TargetRes>", 960, {104, 0, {}},
       {0, 1, {1920}}},
      {"5 1080p25 to 1080i25", 3, 1920, 1080, true, "<TargetRes>HD1080i</TargetRes>", 1920, {0, 1, {1920}},
       {0, 1, {1920}}},
      {"6 1080p25 to 720p50", 3, 1920, 1080, true, "<TargetRes>HD720p</TargetRes>", 1920, {0, 2, {960, 960}},
       {0, 2, {960, 960}}},
  };
  for (const auto& k : cases) {
    // A new encoder for each row, because a held picture and the frame counters carry over from
    // push to push.
    RecordingEncoder e;
    ASSERT_EQ(e.Config("/tmp/none", Cfg(k.tags).c_str()), 0) << k.label;
    ASSERT_EQ(e.Init(k.system, 0, 100, 0, 2), 0);
    Frame a, b;
    a.AddRaw(k.width, k.height, k.system, k.progressive, 50);
    a.AddAudio(k.samples, 2, 1.0f);
    b.AddRaw(k.width, k.height, k.system, k.progressive, 150);
    b.AddAudio(k.samples, 2, 2.0f);
    EXPECT_EQ(e.PushFrame(a.container), 0) << k.label;
    EXPECT_EQ(e.PushFrame(b.container), 0) << k.label;
    // Has to be an assertion that stops the test, since the loop below indexes both entries.
    ASSERT_EQ(e.outputs.size(), 2u) << k.label;
    for (int i = 0; i < 2; ++i) {
      const auto& want = i == 0 ? k.first : k.second;
      EXPECT_EQ(e.outputs[i].rc, want.rc) << k.label << " push " << i;
      EXPECT_EQ(e.outputs[i].pictures, want.pictures) << k.label << " push " << i;
      EXPECT_EQ(e.outputs[i].audio, want.audio) << k.label << " push " << i;
    }
  }
}

TEST(EncoderBase, JoinedFramesCarryTheFirstPicturesFieldAndBothCallsAudio) {
  RecordingEncoder e;
  ASSERT_EQ(e.Config("/tmp/none", Cfg("<TargetRes>HD1080i</TargetRes>").c_str()), 0);
  ASSERT_EQ(e.Init(6, 0, 100, 0, 1), 0);
  Frame a, b;
  // The pictures are flat, so scaling from 720 to 1080 lines leaves their luma at 50 and 150 and
  // the checks can ask for exact values.
  a.AddRaw(1280, 720, 6, true, 50);
  a.AddAudio(960, 1, 1.0f);
  b.AddRaw(1280, 720, 6, true, 150);
  b.AddAudio(960, 1, 2.0f);
  ASSERT_EQ(e.PushFrame(a.container), 0);
  ASSERT_EQ(e.PushFrame(b.container), 0);
  // Entry 0 is the held call, which has no picture and no audio chunk, so only entry 1 may be
  // indexed.
  const auto& out = e.outputs[1];
  ASSERT_EQ(out.pictures, 1);
  EXPECT_EQ(out.lumaLine0[0], 50);   // first field: the held picture
  EXPECT_EQ(out.lumaLine1[0], 150);  // second field: this call's
  EXPECT_EQ(out.firstSample[0], 1.0f);
  EXPECT_EQ(out.midSample[0], 2.0f);
}

// A picture held for the next call must not point into the host's frame,
// which the host reuses as soon as the call returns.
TEST(EncoderBase, HeldPassThroughPictureSurvivesTheHostReusingItsBuffer) {
  // The source already has the target size of 704x576, so no scaling step produces a separate
  // copy, and the low resolution target halves the rate, so the first picture has to wait for the
  // second push.
  RecordingEncoder e;
  ASSERT_EQ(e.Config("/tmp/none", Cfg("<TargetRes>LOW@704x576</TargetRes>").c_str()), 0);
  ASSERT_EQ(e.Init(6, 0, 100, 2, 0), 0);
  Frame a, b;
  a.AddRaw(704, 576, 6, true, 60);
  b.AddRaw(704, 576, 6, true, 160);
  ASSERT_EQ(e.PushFrame(a.container), 0);
  // Plays the host overwriting its frame. Had the encoder kept only the address, the luma read at
  // the end would be 0 instead of 60.
  std::memset(a.picture.data(), 0, a.picture.size());
  ASSERT_EQ(e.PushFrame(b.container), 0);
  ASSERT_EQ(e.outputs[1].pictures, 1);
  EXPECT_NE(e.outputs[1].pointers[0], a.picture.data());
  EXPECT_EQ(e.outputs[1].lumaLine0[0], 60);
}

// Sizes 4 and 301 and a position of 100 are refused with code 15 although no tag turns burning on,
// while size 300 passes. Config accepts all these documents; the check belongs to target setup.
TEST(EncoderBase, BurnInSettingsOutOfRangeFailSetupEvenWhenOff) {
  const char* bad[] = {"<TimecodeFontSize>4</TimecodeFontSize>", "<TimecodeFontSize>301</TimecodeFontSize>",
                       "<TimecodeHorizontalPosition>100</TimecodeHorizontalPosition>",
                       "<TimecodeVerticalPosition>100</TimecodeVerticalPosition>"};
  for (const char* tags : bad) {
    RecordingEncoder e;
    ASSERT_EQ(e.Config("/tmp/none", Cfg(tags).c_str()), 0);
    e.Init(3, 0, 10, 0, 2);
    // Starts capturing after Init, so the message has to come from the setup call.
    EncoderLogCapture log;
    EXPECT_EQ(e.CallSetupTarget(1920, 1080, 2), 15) << tags;
    EXPECT_TRUE(log.Has("Invalid timecode burner config")) << tags;
  }
  RecordingEncoder ok;
  ASSERT_EQ(ok.Config("/tmp/none", Cfg("<TimecodeFontSize>300</TimecodeFontSize>").c_str()), 0);
  ok.Init(3, 0, 10, 0, 2);
  EXPECT_EQ(ok.CallSetupTarget(1920, 1080, 2), 0);
}

TEST(EncoderBase, TargetFormatDecisions) {
  {
    // Odd start and an odd duration of a progressive source into an interlaced target.
    RecordingEncoder e;
    ASSERT_EQ(e.Config("/tmp/none", Cfg("<TargetRes>HD1080i</TargetRes>").c_str()), 0);
    e.Init(3, 1, 1001, 0, 2);
    Frame f;
    f.AddRaw(1920, 1080, 3, true, 10);
    // Init gets no picture size, so the target format can only be settled with the first picture.
    // The getters are read after this push.
    ASSERT_EQ(e.PushFrame(f.container), 0);
    EXPECT_TRUE(e.OddStart());
    // Start 1 and duration 1001 are both odd. The target has to start on a first field, and its
    // duration comes out as 2000, twice the even number 1000.
    EXPECT_EQ(e.TargetDuration(), 2000);
    EXPECT_FALSE(e.TargetStartTimecode().IsSecondField());
  }
  {
    RecordingEncoder e;
    ASSERT_EQ(e.Config("/tmp/none", Cfg("<TargetRes>HD1080i@1440x1080</TargetRes><MaxAudiosOut>2</MaxAudiosOut>").c_str()), 0);
    e.Init(0x103, 0, 10, 0, 8);  // only the low byte names the system
    EXPECT_EQ(e.SourceStartTimecode().GetVideoSystem(), 3);
    EXPECT_EQ(e.CallSetupTarget(1920, 1080, 8), 0);
    // The size after the @ sign replaces the width of 1920, while the name HD1080i in front of it
    // still gives the resolution class 2. MaxAudiosOut lowers the 8 source channels to 2.
    EXPECT_EQ(e.TargetWidth(), 1440);
    EXPECT_EQ(e.TargetHeight(), 1080);
    EXPECT_EQ(e.TargetResolutionClass(), 2);
    EXPECT_EQ(e.TargetAudioChannels(), 2);
  }
  {
    RecordingEncoder e;
    OnlyReport report;
    e.SetReportHandler(&report);
    ASSERT_EQ(e.Config("/tmp/none", Cfg("<InitialTC>10:00:00:00</InitialTC>").c_str()), 0);
    e.Init(3, 0, 10, 0, 8);
    EXPECT_EQ(e.CallSetupTarget(1920, 1080, 8), 0);
    // Without MaxAudiosOut all 8 source channels are kept.
    EXPECT_EQ(e.TargetAudioChannels(), 8);
    // The whole sequence sends a single line: the configured start timecode, as a field count
    // under key 18.
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_EQ(report.lines[0], "status 18=" + std::to_string(CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_PAL).GetFieldCount()));
  }
}

// The first container holds one compressed sample, which is written with the 1920 audio samples.
// The second holds two, and both are written without audio, which makes three entries in all.
TEST(EncoderBase, CompressedSamplesGetAudioOnlyWhenAlone) {
  RecordingEncoder e;
  ASSERT_EQ(e.Config("/tmp/none", Cfg("").c_str()), 0);
  e.Init(3, 0, 10, 0, 2);
  Frame one;
  one.AddCompressed(144000);
  one.AddAudio(1920, 2, 0.5f);
  EXPECT_EQ(e.PushFrame(one.container), 0);
  Frame two;
  two.AddCompressed(100);
  two.AddCompressed(100);
  two.AddAudio(1920, 2, 0.5f);
  EXPECT_EQ(e.PushFrame(two.container), 0);
  ASSERT_EQ(e.written.size(), 3u);
  EXPECT_TRUE(e.written[0].audio);
  EXPECT_EQ(e.written[0].samples, 1920);
  EXPECT_FALSE(e.written[1].audio);
  EXPECT_FALSE(e.written[2].audio);

  EncoderLogCapture log;
  // A container without any picture is refused with -1 and a log line.
  EXPECT_EQ(e.PushFrame(zok::CreateSampleContainer()), -1);
  EXPECT_TRUE(log.Has("Failed to retrieve raw yuv frame from sample container"));
}

TEST(EncoderBase, BurnedTimecodeLandsInTheOutputAndNeverInTheHostsPicture) {
  RecordingEncoder e;
  // Positions are percentages of the target size: 10 percent of 720 is column 72, and 10 percent
  // of 576 is 57.6, cut down to row 57. The checks below use these two numbers.
  ASSERT_EQ(e.Config("/tmp/none", Cfg("<BurnTimecodeOnFrame>1</BurnTimecodeOnFrame><TimecodeFontSize>100</TimecodeFontSize>"
                                      "<TimecodeHorizontalPosition>10</TimecodeHorizontalPosition>"
                                      "<TimecodeVerticalPosition>10</TimecodeVerticalPosition>")
                         .c_str()),
            0);
  e.Init(3, 0, 10, 2, 0);
  Frame f;
  f.AddRaw(720, 576, 3, false, 100);  // same as the target: passed through
  // A copy made before the push. As the picture passes through without scaling, drawing straight
  // into it would change the host's bytes, and the comparison would show it.
  const auto before = f.picture;
  ASSERT_EQ(e.PushFrame(f.container), 0);
  ASSERT_EQ(e.outputs[0].pictures, 1);
  EXPECT_EQ(f.picture, before);
  const std::uint8_t* out = e.outputs[0].pointers[0];
  EXPECT_EQ(out[(57 * 720 + 72) * 2], 0);      // the box's corner
  EXPECT_EQ(out[(56 * 720 + 72) * 2], 100);    // just above it
  // The box is 0 and the picture 100, so luma above 200 inside this window can only come from the
  // glyphs.
  int bright = 0;
  for (int y = 57; y < 110; ++y)
    for (int x = 72; x < 400; ++x) bright += out[(y * 720 + x) * 2] > 200;
  EXPECT_GT(bright, 50);
}

TEST(EncoderReports, ErrorsAreKeptReportedAndLogged) {
  RecordingEncoder e;
  EncoderLogCapture log;
  // No handler is set yet. The error is still kept as plain text, and the log line adds the module
  // name and the code to it.
  e.ReportError(VrkCommon::EncodersError(103, "FAILED to convert input frame !"));
  EXPECT_EQ(e.GetLastErrorMsg(), "FAILED to convert input frame !");
  EXPECT_TRUE(log.Has("FAILED to convert input frame ![Encoders] [103]"));

  OnlyReport report;
  e.SetReportHandler(&report);
  e.ReportError(VrkCommon::EncodersError(15, "burn"));
  e.ReportMessage(17, "");
  e.ReportStatus(25, 4);
  // Three lines, not four: the error reported before the handler was set is not sent again.
  ASSERT_EQ(report.lines.size(), 3u);
  EXPECT_EQ(report.lines[0], "2|burn|15");
  EXPECT_EQ(report.lines[1], "message 17=");
  EXPECT_EQ(report.lines[2], "status 25=4");
}

// The host reads the last error from its own thread while frames report.
TEST(EncoderReports, LastErrorIsReadWholeWhileAnotherThreadReports) {
  RecordingEncoder e;
  // The texts differ in both letter and length, so a read that mixed two reports would equal
  // neither of them.
  const std::string a(200, 'a'), b(300, 'b');
  std::atomic<bool> done{false};
  std::thread reporter([&] {
    for (int i = 0; i < 2000; ++i) e.ReportError(VrkCommon::EncodersError(1, i % 2 ? a : b));
    done = true;
  });
  int reads = 0;
  // The second condition makes sure of at least one read, even if the reporter finishes before the
  // loop starts.
  while (!done || reads == 0) {
    const std::string t = e.GetLastErrorMsg();
    // Empty is allowed because the first read may come before the first report.
    EXPECT_TRUE(t.empty() || t == a || t == b) << t.size();
    ++reads;
  }
  // The thread uses e, a, b and done by reference, so it has to end before they go out of scope.
  reporter.join();
}

TEST(EncoderReports, WriterConfigurationEscapesThePathAndMergesTheBlockWriterCfg) {
  // BuildWriterConfig is reached through a derived class, which turns it into a public call.
  class Probe : public RecordingEncoder {
   public:
    std::string Build(const std::string& p) { return BuildWriterConfig(p, true); }
  } e;
  ASSERT_EQ(e.Config("/tmp/none", Cfg("<AvidMetadataTape>T</AvidMetadataTape>").c_str()), 0);
  // The path contains a closing tag for its own element. Written without escaping, it would end
  // ExternalPath early and add an Evil element to the root.
  const std::string text = e.Build("/x/</ExternalPath><Evil>1</Evil>");
  MSXMLWrapper2::CXml xml;
  ASSERT_TRUE(xml.LoadXml(text.c_str())) << text;
  const auto root = xml.GetRootNode();
  EXPECT_EQ(root->GetChild("CreateXml")->GetTextContent(), "1");
  EXPECT_EQ(root->GetChild("ExternalPath")->GetTextContent(), "/x/</ExternalPath><Evil>1</Evil>");
  // For a missing name GetChild gives a node object that answers IsNull, so the call through the
  // arrow is valid here.
  EXPECT_TRUE(root->GetChild("Evil")->IsNull());
  EXPECT_EQ(root->GetChild("OPAtomTapeName")->GetTextContent(), "T");
}

// Some plug-ins keep their handler when handed a null one; the others store it.
struct KeepingEncoder : RecordingEncoder {
  // SetReportHandlerOf goes by the class named in its template argument, so a plug-in chooses its
  // rule by declaring this constant.
  static constexpr bool kKeepsReportHandlerOnNull = true;
};

TEST(EncoderExports, ANullReportHandlerIsStoredOrIgnoredByTheClassesRule) {
  OnlyReport report;
  RecordingEncoder storing;
  KeepingEncoder keeping;
  storing.SetReportHandler(&report);
  keeping.SetReportHandler(&report);
  // Both encoders share all their code except the constant, so the different outcomes for null
  // come from that alone. A handler that is not null replaces the old one even in the keeping
  // class.
  VrkEncoder::SetReportHandlerOf<RecordingEncoder>(&storing, nullptr);
  VrkEncoder::SetReportHandlerOf<KeepingEncoder>(&keeping, nullptr);
  EXPECT_EQ(storing.GetReportHandler(), nullptr);
  EXPECT_EQ(keeping.GetReportHandler(), &report);
  OnlyReport other;
  VrkEncoder::SetReportHandlerOf<KeepingEncoder>(&keeping, &other);
  EXPECT_EQ(keeping.GetReportHandler(), &other);
  VrkEncoder::SetReportHandlerOf<KeepingEncoder>(nullptr, &other);  // a null handle does nothing
}

TEST(EncoderExports, HandleRulesAndTheFrameReference) {
  EXPECT_EQ(Vrk_Encoder_GetVersion(), 0x01060000);
  auto frame = zok::CreateSampleContainer();
  // The calls below must leave no reference to the frame behind, neither after a null handle nor
  // after a push that fails.
  const long before = frame.use_count();
  // With a null handle the functions that return a code give -100, while the free and handler
  // functions simply return.
  EXPECT_EQ(Vrk_Encoder_PushFrame(nullptr, frame), -100);
  EXPECT_EQ(frame.use_count(), before);
  EXPECT_EQ(Vrk_Encoder_Config(nullptr, "t", "x"), -100);
  EXPECT_EQ(Vrk_Encoder_Init(nullptr, 3, 0, 0, 0, 0), -100);
  EXPECT_EQ(Vrk_Encoder_Close(nullptr, 0), -100);
  Vrk_Free_Encoder(nullptr);
  Vrk_Encoder_SetReportHandler(nullptr, nullptr);

  void* h = Vrk_Create_Encoder("");
  ASSERT_NE(h, nullptr);
  // Filled beforehand to show that the call writes an empty text when there is no error, instead
  // of leaving the string alone.
  std::string msg = "stale";
  EXPECT_EQ(Vrk_Encoder_GetLastErrorMsg(h, &msg), 0);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(Vrk_Encoder_ConfigWithMetadata(h, "t", Cfg("").c_str(), "<Meta/>"), 0);
  // Null metadata leaves the stored text as it was, so the value from the call before is still
  // there afterwards.
  EXPECT_EQ(Vrk_Encoder_ConfigWithMetadata(h, "t", Cfg("").c_str(), nullptr), 0);
  EXPECT_EQ(VrkEncoder::Of(h)->GetClipMetadataXml(), "<Meta/>");
  EXPECT_EQ(Vrk_Encoder_PushFrame(h, frame), -1);  // no video
  EXPECT_EQ(frame.use_count(), before);
  Vrk_Free_Encoder(h);
}
