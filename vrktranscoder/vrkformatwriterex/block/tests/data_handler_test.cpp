/*
 * Feeds sample containers to CVrkDataHandler and checks what it makes of them before anything
 * reaches a file. A recording subclass keeps the picture and audio bytes of each call it receives
 * from WriteFrame, so splitting, sorting and pairing can be compared byte for byte. The frame
 * tests initialize the handler first, since that sets up the audio converter and the clip
 * information. The remaining tests cover channel slots, the in and out points with their timecode
 * offset, and the range of the node number.
 */
#include <gtest/gtest.h>

#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <cstring>

using namespace blockfile;

namespace {

// Records the pictures and the audio elements each position would carry.
class RecordingHandler : public CVrkDataHandler {
 public:
  // AUDIO holds the first field and then the second without a gap; audioSize[0] tells where the
  // second one begins.
  struct Call {
    Bytes picture;
    std::int32_t audioSize[2];
    Bytes audio;
  };
  explicit RecordingHandler(const VrkWriterSettings* s = nullptr) : CVrkDataHandler(s, nullptr, 100) {}
  // Does the part of a real writer's setup that WriteFrame and the metadata tests depend on, and
  // turns the bool of InitVrkMetadata into the 0 or -1 the tests compare with.
  int Initialize(const WriterInit& init) override {
    m_nVideoSystem = init.videoSystem;
    m_startTimecode = init.startTimecode;
    SetupAudio(init.audioChannels, init.videoSystem);
    return InitVrkMetadata(init) ? 0 : -1;
  }
  void CloseWriter() override {}
  // Records nothing. A picture arriving here instead of at WriteVideoFrameEx would leave the call
  // list short and fail the size check.
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return 0; }
  int WriteVideoFrameEx(const std::uint8_t* p, std::uint32_t n, float**, std::uint32_t, std::uint32_t) override {
    Call c;
    c.picture.assign(p, p + n);
    c.audioSize[0] = m_audio1.nSize;
    c.audioSize[1] = m_audio2.nSize;
    // The output buffer belongs to the handler's converter, so its bytes are copied now, before a
    // later position can overwrite them.
    c.audio.assign(m_pAudio->outputBuffer.begin(), m_pAudio->outputBuffer.begin() + m_audio1.nSize + m_audio2.nSize);
    calls.push_back(std::move(c));
    return 0;
  }
  std::vector<Call> calls;
};

std::shared_ptr<zok::ISampleContainer> Fields(const Frame& f, bool mjpegDecimated, zok::scan_mode scan,
                                              zok::picture_structure structure, int videoSamples, int audioSamples) {
  // The tracks are static, so all containers built here share one video track and one
  // eight-channel audio track.
  static const auto video = Track(zok::kContentVideo, 1);
  static const auto audio = Track(zok::kContentAudio, 8);
  auto c = zok::CreateSampleContainer();
  for (int v = 0; v < videoSamples; ++v) {
    std::shared_ptr<zok::VideoParameters> vp;
    if (mjpegDecimated) {
      auto m = std::make_shared<zok::MJPEGVideoParameters>();
      m->SetDecimationFactor(2);
      vp = m;
    } else {
      vp = std::make_shared<zok::VideoParameters>();
    }
    vp->SetCodecVariant(static_cast<zok::CodecVariant>(1));
    vp->SetScanMode(scan);
    vp->SetPictureStructure(structure);
    // Length and content both depend on v, which lets a test tell the samples apart. With two
    // samples, v = 0 is 100 bytes starting at 1 and v = 1 is 101 bytes starting at 0.
    const Bytes pic = Pattern(100 + v, static_cast<std::uint32_t>(v));
    // Added in reverse order: the handler sorts by start.
    c->AddSample(zok::CreateVideoSample(vp, zok::CreateChannelInfo(video, {0}),
                                        zok::CreateBuffer(pic.data(), static_cast<std::uint32_t>(pic.size())),
                                        zok::TimeLimits(videoSamples - 1 - v, 1, 50, 1)));
  }
  for (int k = 0; k < audioSamples; ++k) {
    // Audio samples alternate between the two fields, so a third one repeats the first field.
    const Bytes& a = f.audio[k % 2];
    c->AddSample(zok::CreateAudioSample(std::make_shared<zok::OvxAudioParameters>(), zok::CreateChannelInfo(audio, {}),
                                        zok::CreateBuffer(a.data(), static_cast<std::uint32_t>(a.size())),
                                        zok::TimeLimits(k, 1, 50, 1)));
  }
  return c;
}

TEST(VrkDataHandler, ServerFramesSplitIntoPicturesWithTheirAudioFields) {
  Sandbox box;
  Frame f;
  f.audio[0] = AudioField(8, 2944, 960, 1);
  f.audio[1] = AudioField(8, 2944, 960, 2);
  const std::int32_t field = static_cast<std::int32_t>(f.audio[0].size());
  struct Case {
    const char* what;
    bool mjpeg;
    zok::scan_mode scan;
    zok::picture_structure structure;
    int video, audio;
    int result;
    // The length of this list is also the expected number of calls; a refused container must
    // produce none.
    std::vector<int> audioFieldsPerCall;  // 0, 1 (first) or 2 (second) or 3 (both)
  };
  // A progressive picture takes only the first of the two audio fields. The decimated M-JPEG
  // sample is marked progressive too, yet it must get both.
  const Case cases[] = {
      {"interlaced frame", false, zok::scan_mode_Interlaced, zok::picture_structure_Frame, 1, 2, 0, {3}},
      {"two fields", false, zok::scan_mode_Interlaced, zok::picture_structure_FirstField, 2, 2, 0, {1, 2}},
      {"progressive", false, zok::scan_mode_Progressive, zok::picture_structure_Frame, 1, 2, 0, {1}},
      {"decimated M-JPEG", true, zok::scan_mode_Progressive, zok::picture_structure_Frame, 1, 2, 0, {3}},
      {"three audio samples", false, zok::scan_mode_Interlaced, zok::picture_structure_Frame, 1, 3, -1, {}},
      {"no server video", false, zok::scan_mode_Interlaced, zok::picture_structure_Frame, 0, 1, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHandler h;
    ASSERT_EQ(h.Initialize(ImxInit(8)), 0);
    EXPECT_EQ(h.WriteFrame(Fields(f, c.mjpeg, c.scan, c.structure, c.video, c.audio)), c.result);
    // Has to stop the test on a mismatch, because the loop below indexes the expected list by call
    // number.
    ASSERT_EQ(h.calls.size(), c.audioFieldsPerCall.size());
    for (std::size_t i = 0; i < h.calls.size(); ++i) {
      // For "two fields", call 0 must hold the 101-byte picture and call 1 the 100-byte one.
      const auto& call = h.calls[i];
      // Sorted by start: the sample added last comes first.
      EXPECT_EQ(call.picture, Pattern(100 + (c.video - 1 - static_cast<int>(i)), c.video - 1 - static_cast<int>(i)));
      const int which = c.audioFieldsPerCall[i];
      if (which == 3) {
        ASSERT_EQ(call.audioSize[0], field);
        ASSERT_EQ(call.audioSize[1], field);
        EXPECT_EQ(0, std::memcmp(call.audio.data(), f.audio[0].data(), field));
        EXPECT_EQ(0, std::memcmp(call.audio.data() + field, f.audio[1].data(), field));
      } else {
        ASSERT_EQ(call.audioSize[0], field);
        EXPECT_EQ(0, std::memcmp(call.audio.data(), f.audio[which - 1].data(), field));
      }
    }
  }
}

TEST(VrkDataHandler, AnAudioSampleLargerThanTheConverterIsRefused) {
  Sandbox box;
  RecordingHandler h;
  // The converter is set up for four channels while the samples carry eight. The frame must be
  // refused as a whole, with no picture passed on.
  ASSERT_EQ(h.Initialize(ImxInit(4)), 0);
  Frame f;
  f.audio[0] = AudioField(8, 2944, 960, 1);  // twice the slots the converter has
  f.audio[1] = f.audio[0];
  EXPECT_EQ(h.WriteFrame(Fields(f, false, zok::scan_mode_Interlaced, zok::picture_structure_Frame, 1, 2)), -1);
  EXPECT_TRUE(h.calls.empty());
}

TEST(VrkDataHandler, ChannelSlotsOfAudioChannelCounts) {
  RecordingHandler h;
  // Counts round up to 4, 8, 16 or 20 slots here; there is no step at 12, so 9 and 12 both give
  // 16. The mapping works on a handler that was not initialized.
  const std::pair<int, int> cases[] = {{0, 0}, {3, 4}, {5, 8}, {9, 16}, {12, 16}, {13, 16}, {17, 20}};
  for (auto [n, slots] : cases) EXPECT_EQ(h.MapAudioChannelCount(n), slots) << n;
}

TEST(VrkDataHandler, FreshClipIsAnchoredAndInOutFollowMidnight) {
  Sandbox box;
  {
    RecordingHandler h;
    WriterInit init = ImxInit(0);
    init.startTimecode = CTimeCode();  // none: 10:00:00:00
    init.length = 0;
    ASSERT_EQ(h.Initialize(init), 0);
    const VrkMXFClipInfo* clip = h.Info().GetClipInfo();
    ASSERT_NE(clip, nullptr);
    const std::int32_t tenHours = static_cast<std::int32_t>(CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_PAL).GetFieldCount());
    // Positions in the clip are not timecodes: position plus m_nOffsetTc gives the timecode in
    // fields.
    EXPECT_EQ(h.Info().m_nIn + clip->m_nOffsetTc, tenHours);
    EXPECT_EQ(h.Info().m_nOut, -1) << "no duration: open end";
    EXPECT_EQ(clip->m_nTcSystem, 3);
    EXPECT_TRUE(clip->m_ShortInLtc.bPresent);
  }
  {
    RecordingHandler h;
    WriterInit init = ImxInit(0);
    init.startTimecode = CTimeCode(100, VrkTbx::VS_PAL);
    init.length = 50;
    ASSERT_EQ(h.Initialize(init), 0);
    const VrkMXFClipInfo* clip = h.Info().GetClipInfo();
    EXPECT_EQ(h.Info().m_nIn, 1000) << "first position at least 1000";
    // The clip starts at timecode 100 but position 1000, so the offset is -900 and 1000 - 900
    // leads back to 100. The length of 50 then puts the out point at 1050.
    EXPECT_EQ(clip->m_nOffsetTc, 100 - 1000);
    EXPECT_EQ(h.Info().m_nOut, 1050);

    const std::uint32_t day = TcGetFieldsPerDay(VrkTbx::VS_PAL);
    // Both values are timecodes. 50 lies before the clip's start at 100 and so belongs to the next
    // day; 40 lies before the in point and moves on by a day as well. The stored position then
    // takes the offset off again.
    h.SetInOut(50, 40);  // before the clip's first timecode, out before in
    EXPECT_EQ(h.GetIn(), 50 + day);
    EXPECT_EQ(h.GetOut(), 40 + day);
    EXPECT_EQ(clip->m_nShortIn, static_cast<std::int32_t>(50 + day) - clip->m_nOffsetTc);
  }
}

TEST(VrkDataHandler, NodeNumberComesFromTheSerialNumberAndIsClamped) {
  struct Case {
    std::uint32_t serial;
    std::uint32_t node;
  };
  // The node number is the serial number without its last digit. 163330 gives 16333, 163340 would
  // give 16334 and falls back to the default.
  for (const Case& c : {Case{163330, 16333}, Case{163340, VrkWriterSettings::kDefaultNodeNumber}, Case{50, 5}}) {
    // The sandbox supplies the serial number, so it must exist before the settings are
    // constructed.
    Sandbox box(c.serial);
    EXPECT_EQ(VrkWriterSettings().nodeNumber, c.node) << c.serial;
  }
  Sandbox box;
  VrkWriterSettings s;
  s.nodeNumber = 16333;
  RecordingHandler copied(&s);
  // Settings may hold 16333, but the handler brings the number down to 16332 in the settings it
  // uses.
  EXPECT_EQ(copied.Settings().nodeNumber, 16332u);
}

}  // namespace
