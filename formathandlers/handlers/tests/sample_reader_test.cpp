// The sample reader over a scripted handler: reads per call, element
// stamps, picture structures, private data and ancillary samples, audio
// samples per field, and how handler failures become read statuses.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "formathandlers/handlers/FormatHandler.h"
#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/video_sample.h"

namespace sample_reader_test {
namespace {

// One hand-out of the scripted handler.
struct Frame {
  // One byte vector per element. GetNextVideoData lays them end to end in one buffer, so only the
  // sizes it reports tell where one element stops and the next begins.
  std::vector<std::vector<uint8_t>> elements;
  // Non-zero is returned by GetNextVideoData in place of a picture; the frame has left the queue
  // all the same.
  int result = 0;
  // Answers the audio calls made while this frame is the current one, so a picture can succeed and
  // its sound still fail.
  int audioResult = 0;
  AncillarySampleList ancillary;
};

class ScriptedHandler : public CFormatHandler {
 public:
  // fieldsPerHandOut is the number of audio blocks each audio read reports. The buffer has room
  // for two fields of four slots of 2944 bytes, 23552 bytes in all, so the value must not exceed
  // 2.
  explicit ScriptedHandler(int fieldsPerHandOut)
      : CFormatHandler(qvn::media::MediaFile::kImx), m_fields(fieldsPerHandOut) {
    SetAudioCadence(3);
    SetAudioInfos(4);
    SetVideoInfos(qvn::media::OvxVideoCodec::kMjpeg, 1920, 1088, 2);
    m_audio.assign(static_cast<size_t>(2 * 4 * 2944), 0);
  }
  int OpenSrc(CVrkFileReader*) override { return 0; }
  int OpenSrc(const char*) override { return 0; }
  int InitVrkData(VrkMXFInfoEx*, int*, int*, bool, const std::tm*) override { return 0; }
  // An empty queue answers 100, the code that the failure test below maps to "not ready" or "end"
  // depending on the closed flag.
  int GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData, AncillarySampleList* pList, bool) override {
    if (frames.empty()) return 100;
    m_current = frames.front();
    frames.pop_front();
    if (m_current.result != 0) return m_current.result;
    // The buffer is reused, so the pointer handed out by the call before is no longer valid from
    // here on.
    m_data.clear();
    for (size_t i = 0; i < m_current.elements.size(); ++i) {
      m_videoInfo[i].nSize = static_cast<int32_t>(m_current.elements[i].size());
      m_data.insert(m_data.end(), m_current.elements[i].begin(), m_current.elements[i].end());
    }
    if (pList) *pList = m_current.ancillary;
    *pCount = static_cast<int>(m_current.elements.size());
    *ppInfo = m_videoInfo;
    *ppData = m_data.data();
    return 0;
  }
  int GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) override {
    if (m_current.audioResult != 0) return m_current.audioResult;
    // Numbers the fields in their first byte. With two fields the first read writes 1 at offset 0
    // and 2 at offset 4 x 2944 = 11776; the next read writes 3 and 4.
    for (int f = 0; f < m_fields; ++f) m_audio[static_cast<size_t>(f) * 4 * 2944] = static_cast<uint8_t>(++m_audioCalls);
    *pCount = m_fields;
    *ppInfo = m_audioInfo;
    *ppData = m_audio.data();
    return 0;
  }
  using CFormatHandler::GetNextAudioSamples;
  // The vector has one entry for each of the four slots that make up a field in m_audio.
  int GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) override {
    return CFormatHandler::GetNextAudioSamples(samples, track, std::vector<int>(4, 1));
  }
  bool IsSrcClosed() override { return closed; }

  std::deque<Frame> frames;
  // Only matters for code 100: a source still open may get more frames later, a closed one may
  // not.
  bool closed = true;

 private:
  int m_fields;
  // Kept after the video call because the audio call that follows looks up audioResult in it.
  Frame m_current;
  std::vector<uint8_t> m_data;
  std::vector<uint8_t> m_audio;
  int m_audioCalls = 0;
};

// A PAL-rate request of 1920x1088 with four audio channels. Tests vary codec, recording mode and
// sslm factor through the arguments and overwrite other fields, such as the height, afterwards.
SampleReadRequest Request(int codec, int recordingMode, uint8_t sslm) {
  SampleReadRequest r;
  r.codec = qvn::media::OvxVideoCodecOf(codec);
  r.recordingMode = recordingMode;
  r.sslmFactor = sslm;
  r.viewCount = 1;
  r.width = 1920;
  r.height = 1088;
  r.videoSystem = 3;
  r.audioChannels = 4;
  r.bitRate = 50;
  return r;
}

// The tag fills the whole element, so checking the first byte is enough to tell which element a
// sample came from.
std::vector<uint8_t> Essence(uint8_t tag, size_t n) { return std::vector<uint8_t>(n, tag); }

std::shared_ptr<zok::IAncillarySample> Caption() { return zok::CreateEmptyCC_708_334M(); }

// One ReadNextSamples call must take both scripted frames: two reads of three elements give the
// six records, and one audio field per read gives the two audio samples.
TEST(SampleReader, SslmFieldFrameIsReadTwiceWithTheTableStamps) {
  ScriptedHandler h(1);
  for (int r = 0; r < 2; ++r) h.frames.push_back({{Essence(1, 100), Essence(2, 100), Essence(3, 100)}, 0, 0, {}});
  const CTimeCode tc(40, VrkTbx::VS_PAL);
  const auto c = FormatHandlerSampleReader::ReadNextSamples(&h, Request(1, 1, 3), tc);
  const auto video = c->GetVideoSampleList(nullptr, nullptr);
  ASSERT_EQ(video.size(), 6u);
  // Time code 40 in phases of three per field is 40 x 3 = 120. The first read's records lie 0, 0
  // and 1 phases after that, the second's 4, 5 and 5, so neighbours may share a start.
  const int64_t starts[6] = {120, 120, 121, 124, 125, 125};
  // Top and bottom alternate across the six records: three frames.
  const int structures[6] = {1, 2, 1, 2, 1, 2};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(video[i]->GetTimeLimits().start, starts[i]) << i;
    EXPECT_EQ(video[i]->GetParameters()->GetPictureStructure(), structures[i]) << i;
    EXPECT_EQ(video[i]->GetTimeLimits().timeScale.denominator, 150u) << "phases of 3 x 50 fields";
    EXPECT_EQ(video[i]->GetData()->GetInnerBuffer()[0], static_cast<uint8_t>(i % 3 + 1)) << "element order";
  }
  EXPECT_EQ(c->GetAllAudioSamples().size(), 2u) << "one audio read per handler read";
}

// Codec 5 shows that the recording mode decides too: mode 1 takes two reads, mode 2 takes one. The
// heights 1088 and 544 come out as 1080 and 540, while 608, 576 and 720 pass unchanged.
TEST(SampleReader, FrameCodecsAreReadOnceAndParametersFollowTheRequest) {
  struct Case {
    int codec;
    int recordingMode;
    int height;
    uint32_t heightOut;
    int reads;
    int family;
  };
  const Case cases[] = {
      {4, 1, 608, 608, 1, zok::VCodecFamily_Mpeg2},  {9, 1, 576, 576, 1, zok::VCodecFamily_DV},
      {5, 1, 1088, 1080, 2, zok::VCodecFamily_VC3},  {5, 2, 1088, 1080, 1, zok::VCodecFamily_VC3},
      {6, 1, 544, 540, 2, zok::VCodecFamily_ProRes}, {10, 1, 1080, 1080, 1, zok::VCodecFamily_H264},
      {31, 1, 1080, 1080, 1, zok::VCodecFamily_Mpeg2}, {0, 1, 720, 720, 1, zok::VCodecFamily_Undefined},
  };
  for (const Case& cs : cases) {
    ScriptedHandler h(2);
    for (int r = 0; r < 2; ++r) h.frames.push_back({{Essence(7, 64)}, 0, 0, {}});
    SampleReadRequest req = Request(cs.codec, cs.recordingMode, 1);
    req.height = cs.height;
    const auto c = FormatHandlerSampleReader::ReadNextSamples(&h, req, CTimeCode(10, VrkTbx::VS_PAL));
    const auto video = c->GetVideoSampleList(nullptr, nullptr);
    ASSERT_EQ(video.size(), static_cast<size_t>(cs.reads)) << cs.codec;
    // Two frames were queued, so what is left counts the handler reads independently of the
    // samples returned: 1 left after one read, 0 after two.
    EXPECT_EQ(h.frames.size(), static_cast<size_t>(2 - cs.reads));
    const auto& p = video[0]->GetParameters();
    EXPECT_EQ(p->GetVideoHeight(), cs.heightOut) << cs.codec;
    EXPECT_EQ(p->GetVideoCodecFamily(), cs.family) << cs.codec;
    EXPECT_EQ(p->GetCodecVariant(), 1);
    EXPECT_EQ(p->GetScanMode(), cs.recordingMode);
    EXPECT_EQ(c->GetAllAudioSamples().size(), static_cast<size_t>(2 * cs.reads));
    // Only a picture that came from a single read is checked for the frame structure.
    if (cs.reads == 1) {
      EXPECT_EQ(p->GetPictureStructure(), zok::picture_structure_Frame);
    }
  }
}

// Element 0 is a private data block followed by 300 bytes of essence, element 1 is the same block
// alone. The caption therefore arrives by two routes: from the handler's list and out of each
// block.
TEST(SampleReader, PrivateDataIsSkippedAndItsPacketsExtracted) {
  // A picture whose private data block carries one caption packet.
  auto params = FormatHandlerSampleReader::MakeVideoParameters(Request(4, 1, 1));
  auto picture = zok::CreateVideoSample(params, nullptr, zok::CreateBuffer(), zok::TimeLimits(0, 1, 50, 1));
  const auto block = zok::MuxAncillarySamplesTo334mVrk({Caption()}, picture);
  ASSERT_TRUE(block && block->GetDataSize() > 0);
  std::vector<uint8_t> privateData(block->GetInnerBuffer(), block->GetInnerBuffer() + block->GetDataSize());
  std::vector<uint8_t> withEssence = privateData;
  const auto essence = Essence(9, 300);
  withEssence.insert(withEssence.end(), essence.begin(), essence.end());

  ScriptedHandler h(2);
  h.frames.push_back({{withEssence, privateData}, 0, 0, {Caption()}});
  const auto c = FormatHandlerSampleReader::ReadNextSamples(&h, Request(4, 1, 2), CTimeCode(0, VrkTbx::VS_PAL));
  const auto video = c->GetVideoSampleList(nullptr, nullptr);
  ASSERT_EQ(video.size(), 2u);
  // Exactly the 300 essence bytes remain. A larger size would mean that part of the private data
  // was left in the picture.
  ASSERT_EQ(video[0]->GetData()->GetDataSize(), 300u);
  EXPECT_EQ(video[0]->GetData()->GetInnerBuffer()[0], 9);
  EXPECT_EQ(video[1]->GetData()->GetDataSize(), 0u) << "an element of private data only";
  const auto anc = c->GetAncillarySampleList(nullptr, nullptr);
  // The handler's packet once (first element), one extracted per element.
  ASSERT_EQ(anc.size(), 3u);
  // The first element's start must be on two packets, the handler's own and the one extracted
  // there. The count works because the two elements have different starts; with equal starts it
  // would be 3.
  size_t onFirst = 0;
  for (const auto& a : anc) onFirst += a->GetTimeLimits().start == video[0]->GetTimeLimits().start ? 1 : 0;
  EXPECT_EQ(onFirst, 2u);
}

// Only code 100 from a source not yet closed gives "not ready", whether the picture or the sound
// reported it. The rows with -1, 22 and -2 keep the source open to show that other codes end the
// read even then.
TEST(SampleReader, FailuresBecomeNotReadyOnlyForAGrowingSourceAtItsEnd) {
  struct Case {
    int video;
    int audio;
    bool closed;
    int status;
  };
  const Case cases[] = {
      {100, 0, false, FormatHandlerSampleReader::ReadStatusNotReady},
      {100, 0, true, FormatHandlerSampleReader::ReadStatusEnd},
      {-1, 0, false, FormatHandlerSampleReader::ReadStatusEnd},
      {22, 0, false, FormatHandlerSampleReader::ReadStatusEnd},
      {0, 100, false, FormatHandlerSampleReader::ReadStatusNotReady},
      {0, -2, false, FormatHandlerSampleReader::ReadStatusEnd},
  };
  for (const Case& cs : cases) {
    ScriptedHandler h(2);
    h.closed = cs.closed;
    h.frames.push_back({{Essence(1, 10)}, cs.video, cs.audio, {}});
    // Stays 0 when nothing is thrown. The read's result is dropped, as the thrown status is all
    // that is compared.
    int status = 0;
    try {
      FormatHandlerSampleReader::ReadNextSamples(&h, Request(4, 1, 1), CTimeCode(0, VrkTbx::VS_PAL));
    } catch (FormatHandlerSampleReader::ReadStatus s) {
      status = s;
    }
    EXPECT_EQ(status, cs.status) << cs.video << " " << cs.audio << " " << cs.closed;
  }
}

// Calls the audio method directly, without the sample reader, to see that the handler's code comes
// back unchanged and that no sample is appended.
TEST(SampleReader, AudioFailureLeavesTheListUnchanged) {
  ScriptedHandler h(2);
  h.frames.push_back({{Essence(1, 10)}, 0, -7, {}});
  int count = 0;
  BlockVideoInfo* info = nullptr;
  uint8_t* data = nullptr;
  // Has to come first: it makes the scripted frame current. Without it the audio call would see a
  // default frame with audioResult 0 and succeed.
  ASSERT_EQ(h.GetNextVideoData(&count, &info, &data, nullptr, true), 0);
  AudioSampleList samples;
  auto track = zok::CreateTrack("Audio Track", 0, zok::kContentAudio, 4, zok::CreateTrackCreatorIdentifier(""));
  EXPECT_EQ(h.GetNextAudioSamples(samples, track), -7);
  EXPECT_TRUE(samples.empty());
}

}  // namespace

}  // namespace sample_reader_test
