/*
 * Encodes the audio of pushed frames to AAC and hands the result to a sample sink. Config ends the
 * running stream, opens the new sink and then reads the tags; the filter is made later, at the
 * first pushed frame, because the input parameters come from that frame. From then on each frame
 * goes into the filter, and whatever the filter has ready is drained into the sink. Closing
 * flushes the filter, closes the sink and zeroes the target size, which serves as the mark that
 * the format is not yet set up.
 */
#include "plugins/encoders/enc_aac/AACEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "vrktranscoder/encoder/EncoderLog.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zokservices/factory/FactoryExports.h"

namespace VrkEncoder {

namespace {

constexpr std::uint32_t kSampleRate = 48000;

std::shared_ptr<const zok::ITrack> Track(const char* name, std::int32_t channels) {
  return zok::CreateTrack(name, 0, zok::kContentAudio, channels, zok::CreateTrackCreatorIdentifier("AAC Encoder"));
}

}  // namespace

CAACEncoder::CAACEncoder() { ResetConfig(); }

CAACEncoder::~CAACEncoder() {
  // The stream is closed before the filter, since closing it still flushes the filter into the
  // sink. Exceptions from the filter are swallowed because none may leave a destructor.
  CloseStream();
  if (m_filter) {
    try {
      m_filter->Close();
    } catch (const std::exception&) {
    }
  }
}

void CAACEncoder::ResetConfig() {
  CVrkEncoder::ResetConfig();
  // Set after the base class's reset, so the fixed rate stands whatever the base put there.
  m_nSrcAudioSampleRate = kSampleRate;
}

void CAACEncoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  CVrkEncoder::ParseConfigTag(tag);
  // The result is dropped: a tag that neither parser knows, such as <Other/>, is not an error.
  ParseAACTag(tag, m_tags);
}

int CAACEncoder::Config(const char* target, const char* xml) {
  LogConfig(target, xml);
  // A target needs at least three characters: "ab" is refused, "abc" is accepted. This test comes
  // before CloseStream, so a call refused here leaves the running stream open.
  if (!xml || !target || std::strlen(target) <= 2) {
    ReportError(VrkCommon::EncodersError(102, "CAACEncoder::Config: WRONG Target File Name !"));
    return 102;
  }
  // The old filter must drain into the old sink before the sink is replaced. If a later step
  // fails, the previous stream has already ended.
  CloseStream();
  if (int rc = LoadConfigDocument(xml)) return rc;
  m_sTargetPath = target;
  m_sink.reset();
  try {
    m_sink = CreateSampleSink(m_sTargetPath);
  } catch (const std::exception& e) {
    ReportError(VrkCommon::EncodersError(102, std::string("CAACEncoder::Config: ") + e.what()));
    return 102;
  }
  if (!IsByteWriterAddress(m_sTargetPath)) ReportMasterFile(m_sTargetPath, m_pReportHandler);
  // The reset has to precede the walk, or it would undo what the tags have just set.
  ResetConfig();
  if (int rc = WalkConfigDocument()) return rc;
  return ApplyConfig();
}

// Describes the input as one info per channel, all on one track, to match the separate sample per
// channel that PushFrame adds.
std::shared_ptr<zok::IInfoContainer> CAACEncoder::BuildInputInfo(int channels) const {
  auto c = zok::CreateInfoContainer();
  const auto track = Track("audio pcm", channels);
  for (int i = 0; i < channels; ++i)
    c->AddInfo(zok::CreateAudioInfo(zok::CreateAudioParameters(m_inputParams), zok::CreateChannelInfo(track, {i})));
  return c;
}

std::shared_ptr<zok::IInfoContainer> CAACEncoder::BuildOutputInfo() {
  auto params = std::make_shared<zok::AACAudioParameters>();
  params->SetBitRate(m_tags.bitRate);
  params->SetBitsPerSample(m_tags.bitsPerSample);
  params->SetAudioSampleRate(kSampleRate);
  // MaxAudiosOut may be negative, and without the lower bound of 0 the cast would turn -1 into
  // 4294967295.
  params->SetNumberOfChannelsPerPacket(static_cast<std::uint32_t>(std::max(m_nOutputChannels, 0)));
  auto c = zok::CreateInfoContainer();
  c->AddInfo(zok::CreateAudioInfo(params, zok::CreateChannelInfo(Track("audio aac", m_nOutputChannels), {})));
  return c;
}

void CAACEncoder::ReportStreamInfo() {
  ReportStatus(22, 0);
  ReportStatus(24, 0);
  ReportStatus(12, 0);
  ReportStatus(23, 0);
  ReportStatus(3, 4);
  ReportStatus(5, 0);
  ReportStatus(14, 0);
  if (!m_pReportHandler) return;
  m_pReportHandler->SetValue(VrkCommon::kValueStartTimecode, static_cast<std::int64_t>(m_srcStartTC.GetFieldCount()));
  m_pReportHandler->SetValue(VrkCommon::kValueAudioChannels, static_cast<std::int64_t>(m_nOutputChannels));
  m_pReportHandler->SetValue(VrkCommon::kValueFileFormat, std::int64_t{53});
  m_pReportHandler->SetValue(VrkCommon::kValueAspectRatio, std::int64_t{0});
  m_pReportHandler->SetValue(VrkCommon::kValueProgressive, std::int64_t{0});
}

int CAACEncoder::InitFrameFormat(int channels, int, int, int) {
  try {
    m_nOutputChannels = AACOutputChannels(m_tags, channels);
    // The filter takes one sample per output channel: the first channels of
    // the frame, silence for those it lacks.
    const auto input = BuildInputInfo(m_nOutputChannels);
    const auto output = BuildOutputInfo();
    const auto filters = zok::CreateAudioEncoderFactory()->CreateMediaFilter(input, output);
    ReportStreamInfo();
    if (!filters.empty() && filters.front()) {
      // CloseStream flushes the filter but leaves it open, so the one from the previous stream is
      // closed here, when its successor exists.
      if (m_filter) m_filter->Close();
      m_filter = filters.front();
      // Audio has no picture size; the nonzero values tell PushFrame that the format is set, until
      // CloseStream zeroes them.
      m_nTargetWidth = m_nTargetHeight = 1;
      ReportStatus(27, 1);
    }
  } catch (const std::exception& e) {
    ReportError(VrkCommon::EncodersError(kAudioParamsFailed, std::string("FAILED: CAACEncoder::InitFrameFormat ") + e.what()));
    return kAudioParamsFailed;
  }
  return m_filter ? 0 : kAudioParamsFailed;
}

// Pops until the filter returns nothing or a container without audio. One push may yield no packet
// or several, so it runs after every push and after the flush. Exceptions from the sink pass to
// the caller, which turns them into an error code.
void CAACEncoder::DrainEncoder() {
  for (;;) {
    const auto out = m_filter->PopSample();
    const bool none = !out || out->GetAudioSampleList(nullptr, nullptr).empty();
    if (!none) m_sink->Write(out);
    if (none) return;
  }
}

int CAACEncoder::PushFrame(std::shared_ptr<zok::ISampleContainer> frame) {
  if (!frame) return -1;
  if (!m_sink) {
    ReportError(VrkCommon::EncodersError(kAudioParamsFailed, "CAACEncoder: no target configured"));
    return kAudioParamsFailed;
  }
  const auto audio = frame->GetAudioSampleList(nullptr, nullptr);
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (!audio.empty() && audio.front()) m_inputParams = audio.front()->GetParameters();
    // A first frame without audio has no parameters to offer; unless an earlier stream left some,
    // plain PCM parameters stand in.
    if (!m_inputParams) m_inputParams = zok::CreateAudioParameters(zok::ACodecFamily_PCM);
    InitFrameFormat(static_cast<int>(audio.size()), 0, 0, 0);
  }
  if (!m_filter) {
    ReportError(VrkCommon::EncodersError(kAudioParamsFailed, "CAACEncoder: no AAC encoder"));
    return kAudioParamsFailed;
  }
  try {
    if (!audio.empty()) {
      // The first sample is required even if others are present, because its time limits set the
      // length of the silence for missing channels.
      if (!audio.front()) throw std::runtime_error("[bad config] [ Pointer is null ]");
      const zok::TimeLimits limits = audio.front()->GetTimeLimits();
      auto pushed = zok::CreateSampleContainer();
      const auto track = Track("audio pcm", m_nOutputChannels);
      std::vector<float> silence;
      for (int c = 0; c < m_nOutputChannels; ++c) {
        const auto index = static_cast<std::size_t>(c);
        if (index < audio.size() && audio[index]) {
          pushed->AddSample(std::const_pointer_cast<zok::IAudioSample>(audio[index]));
          continue;
        }
        auto buffer = zok::CreateBuffer();
        // The duration is taken as a count of samples, each one float: 1920 gives 7680 bytes. A
        // negative duration becomes 0 instead of a huge unsigned size.
        const auto bytes = static_cast<std::uint32_t>(std::max<std::int64_t>(limits.duration, 0) * sizeof(float));
        buffer->Allocate(bytes);
        silence.assign(bytes / sizeof(float), 0.0f);
        buffer->SetData(reinterpret_cast<const std::uint8_t*>(silence.data()), bytes);
        pushed->AddSample(zok::CreateAudioSample(zok::CreateAudioParameters(m_inputParams),
                                                 zok::CreateChannelInfo(track, {c}), buffer, limits));
      }
      m_filter->PushSample(pushed);
      DrainEncoder();
    }
  } catch (const std::exception& e) {
    ReportError(VrkCommon::EncodersError(109, std::string("FAILED CAACEncoder::AddFrame") + e.what()));
    return 109;
  }
  // Reached also by a frame without audio, but not by one whose encoding or writing threw.
  ++m_nFramesPushed;
  return 0;
}

// May be called at any time and repeatedly: without a sink it just resets the counters. A failure
// is reported and gives -1, but the remaining steps still run.
int CAACEncoder::CloseStream() {
  int rc = 0;
  if (m_filter && m_sink) {
    try {
      m_filter->Flush();
      DrainEncoder();
    } catch (const std::exception& e) {
      ReportError(VrkCommon::EncodersError(116, std::string("FAILED: CAACEncoder::Close ") + e.what()));
      rc = -1;
    }
  }
  // Kept outside the flush's try block, so the sink is closed even when flushing failed.
  if (m_sink) {
    // Counts two for each pushed frame: 25 frames are reported as 50.
    ReportStatus(25, 2 * m_nFramesPushed);
    ReportStatus(8, 0);
    try {
      m_sink->Close();
    } catch (const std::exception& e) {
      ReportError(VrkCommon::EncodersError(116, std::string("FAILED: CAACEncoder::Close ") + e.what()));
      rc = -1;
    }
    m_sink.reset();
  }
  m_nFramesPushed = 0;
  // The next stream starts with a new encoder.
  m_nTargetWidth = m_nTargetHeight = 0;
  return rc;
}

int CAACEncoder::Close(int) { return CloseStream(); }

}  // namespace VrkEncoder
