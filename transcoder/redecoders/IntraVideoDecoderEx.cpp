#include "transcoder/redecoders/IntraVideoDecoderEx.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "toolbox/log/Loggers.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

using VrkTbx::Log::TranscoderLog;

IntraVideoDecoderEx::IntraVideoDecoderEx(const char* className, int32_t variant)
    : m_className(className), m_variant(variant) {}

void IntraVideoDecoderEx::Fail(const std::string& text) const {
  LOG4CXX_ERROR(TranscoderLog(), text);
  throw std::runtime_error(text);
}

bool IntraVideoDecoderEx::Decode(const std::shared_ptr<const zok::ISampleContainer>& container) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The source's samples are not held past the call (their memory may be a
  // reader's block); the lists keep their capacity.
  struct Release {
    IntraVideoDecoderEx& self;
    ~Release() {
      self.m_all.clear();
      self.m_frames_.clear();
    }
  } release{*this};
  try {
    if (!container) throw std::runtime_error("No sample container");
    // The container's video is listed once; the variant's frames are picked
    // into a list that keeps its capacity from pass to pass.
    container->ListVideoSamples(nullptr, nullptr, m_all);
    m_frames_.clear();
    for (const auto& sample : m_all) {
      const auto params = sample->GetParameters();
      if (params && params->GetCodecVariant() == m_variant) m_frames_.push_back(sample);
    }
    if (IsAlreadyDecoded(*container)) return true;
    m_passTimeCode = CTimeCode();
    m_passPhases.clear();
    DecodeSteps(*container);
    FillOutputFrames(*container);
    // Only a complete pass counts as decoded: a failed frame given again is
    // decoded again.
    m_lastTimeCode = m_passTimeCode;
    return true;
  } catch (const std::exception& e) {
    // The pictures may be half overwritten: nothing counts as decoded now.
    m_lastTimeCode = CTimeCode();
    LOG4CXX_ERROR(TranscoderLog(), m_className << "::Decode: " << e.what());
    return false;
  }
}

bool IntraVideoDecoderEx::IsAlreadyDecoded(const zok::ISampleContainer&) const {
  if (!m_output || m_all.empty()) return false;
  const CTimeCode first = VideoDecoderExUtils::TimeCodeOf(m_all.front());
  return first.GetFieldCount() != CTimeCode::kInvalidCount && first == m_lastTimeCode;
}

bool IntraVideoDecoderEx::IsInterlaced() const {
  if (m_frames_.empty() || !m_frames_.front()->GetParameters()) return false;
  return m_frames_.front()->GetParameters()->GetScanMode() == zok::scan_mode_Interlaced;
}

void IntraVideoDecoderEx::BuildOuputFrame(const zok::ISampleContainer&) {
  if (m_output) return;
  auto output = zok::CreateSampleContainer();
  if (!output) Fail("Failed to build raw sample container");
  RawSamples raw = BuildRawSamples(m_frames_);
  for (const auto& sample : raw) output->AddSample(sample);
  // Kept only once every raw sample exists.
  m_raw = std::move(raw);
  m_rawInOutput.assign(m_raw.size(), true);
  m_output = std::move(output);
}

IntraVideoDecoderEx::RawSamples IntraVideoDecoderEx::BuildRawSamples(const zok::ISampleContainer::VideoSamples& frames) {
  RawSamples raw;
  for (const auto& sample : frames) {
    if (!Selected(zok::GetSslmNumber(sample))) continue;
    const auto channel = sample->GetChannelInfo();
    auto made = zok::CreateVideoSample(std::make_shared<zok::RawVideoParameters>(),
                                       channel ? zok::CreateChannelInfo(channel) : nullptr, zok::CreateBuffer(),
                                       zok::TimeLimits());
    if (!made) throw std::runtime_error("Failed to build VideoFrame");
    made->DeepCopyFrom(sample);
    raw.push_back(std::move(made));
  }
  return raw;
}

void IntraVideoDecoderEx::DecodeFrames(const zok::ISampleContainer&) {
  const auto& samples = m_frames_;
  if (samples.empty()) Fail("No standard frame found");
  m_passTimeCode = VideoDecoderExUtils::TimeCodeOf(samples.front());
  for (const auto& sample : samples) {
    const uint32_t phase = zok::GetSslmNumber(sample);
    if (!Selected(phase)) continue;
    const auto data = sample->GetData();
    if (!data || data->GetDataSize() == 0) {
      LOG4CXX_ERROR(TranscoderLog(), "Invalid frame received, data size = 0");
      throw std::runtime_error("Invalid frame received");
    }
    NotePhase(phase);
    DecodeFrame(data->GetInnerBuffer(), data->GetDataSize(), phase, FrameTimeCode(sample));
  }
}

uint32_t IntraVideoDecoderEx::PassRate() {
  std::sort(m_passPhases.begin(), m_passPhases.end());
  m_passPhases.erase(std::unique(m_passPhases.begin(), m_passPhases.end()), m_passPhases.end());
  for (size_t i = 0; i < m_passPhases.size(); ++i) {
    if (m_passPhases[i] != i) throw std::runtime_error("Super slow motion phases are not 0 to N-1");
  }
  return static_cast<uint32_t>(m_passPhases.size());
}

void IntraVideoDecoderEx::FillOutputFrames(const zok::ISampleContainer& container) {
  // The output container keeps its raw samples from pass to pass; only
  // their pictures, parameters and times change, and the audio and
  // ancillary samples are those of this container.
  for (size_t i = 0; i < m_raw.size(); ++i) {
    const auto& raw = m_raw[i];
    const uint32_t phase = zok::GetSslmNumber(raw);
    // The raw samples are made once; each pass gives them the time span of
    // its own first frame of their phase.
    for (const auto& sample : m_frames_) {
      if (zok::GetSslmNumber(sample) == phase) {
        raw->GetTimeLimits() = sample->GetTimeLimits();
        break;
      }
    }
    const auto it = m_frames.find(phase);
    if (it == m_frames.end() || !VideoDecoderExUtils::HasPicture(*it->second)) {
      if (m_rawInOutput[i]) m_output->RemoveSample(raw);
      m_rawInOutput[i] = false;
      continue;
    }
    CVideoTarget& target = *it->second;
    CYUVFrame* picture = target.GetFrame();
    auto params = std::static_pointer_cast<zok::RawVideoParameters>(raw->GetParameters());
    params->SetVideoChroma(static_cast<zok::VideoChroma>(picture->chromaFormat));
    if (const CVideoFrameInfos* infos = target.GetInfos())
      params->SetColorSpace(static_cast<zok::color_space_enum>(infos->matrixCoefficients));
    params->SetFourCC(static_cast<zok::FourCC>(picture->fourCC));
    params->SetVideoHeight(picture->height);
    params->SetVideoWidth(picture->width);
    // The whole picture (luma and both chroma planes), not owned.
    raw->GetData()->Attach(picture->buffer, picture->TotalSize(), picture->TotalSize());
    if (!m_rawInOutput[i]) m_output->AddSample(raw);
    m_rawInOutput[i] = true;
  }
  for (const auto& audio : m_outAudio) m_output->RemoveSample(audio);
  for (const auto& anc : m_outAncillary) m_output->RemoveSample(anc);
  static const auto pcm = zok::CreateAudioParameters(zok::ACodecFamily_PCM);
  container.ListAudioSamples(pcm, nullptr, m_outAudio);
  container.ListAncillarySamples(nullptr, nullptr, m_outAncillary);
  for (const auto& audio : m_outAudio) m_output->AddSample(audio);
  for (const auto& anc : m_outAncillary) m_output->AddSample(anc);
}
