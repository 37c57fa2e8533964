/*
 * Filters sample containers on their way into and out of a video decoder. SetSourceInfo stores the
 * one video stream to keep, and Decode, GetDecodedFrame and Flush all pass their containers
 * through Restrict, which reads that stored stream. Until a description has been accepted,
 * Restrict lets every video sample through.
 */
#include "transcoder/base/FrameDecoderStage.h"

#include <algorithm>
#include <stdexcept>

#include "zok/core/media/channel_info.h"
#include "zok/core/media/video_info.h"
#include "zok/core/media/video_sample.h"

CFrameDecoderStage::CFrameDecoderStage(std::shared_ptr<CVideoDecoderEx> decoder) : m_pDecoder(std::move(decoder)) {
  if (!m_pDecoder) throw std::runtime_error("Invalid decoder");
}

void CFrameDecoderStage::SetSourceInfo(const std::shared_ptr<const zok::IInfoContainer>& info) {
  if (!info) throw std::runtime_error("Invalid config");
  // Audio and ancillary entries are refused before the video is looked at, so a description with
  // both audio and no video reports the audio error. A throw leaves the previously stored stream
  // in effect, since m_video is set last.
  if (!info->GetAudioInfoList().empty()) throw std::runtime_error("Audio selection isn't implemented");
  if (!info->GetAncillaryInfoList().empty()) throw std::runtime_error("Anc selection isn't implemented");
  const auto videos = info->GetVideoInfoList();
  if (videos.size() != 1 || !videos.front() || !videos.front()->GetParameters()) {
    throw std::runtime_error("Invalid config");
  }
  m_video = videos.front();
}

std::shared_ptr<zok::ISampleContainer> CFrameDecoderStage::Restrict(
    const std::shared_ptr<const zok::ISampleContainer>& frame) const {
  if (!frame) return nullptr;
  auto out = zok::CreateSampleContainer();
  std::vector<int32_t> wanted;
  // An empty list means no filtering. It stays empty when no stream is set, or when the stream has
  // no channel info or names no channels.
  if (m_video && m_video->GetChannelInfo()) wanted = m_video->GetChannelInfo()->GetChannels();
  for (const auto& s : frame->GetVideoSampleList(nullptr, nullptr)) {
    bool keep = true;
    if (!wanted.empty() && s->GetChannelInfo()) {
      const auto have = s->GetChannelInfo()->GetChannels();
      // One shared channel is enough. With wanted {1}, a sample with channels {0} is dropped and
      // one with {0, 1} is kept. Samples that name no channels are kept too, as nothing rules them
      // out.
      keep = have.empty() || std::any_of(have.begin(), have.end(), [&](int32_t c) {
               return std::find(wanted.begin(), wanted.end(), c) != wanted.end();
             });
    }
    if (keep) out->AddSample(s);
  }
  // The description selects a video stream only: the frame's audio and
  // ancillary data go along with its picture.
  out->AddSampleList(frame->GetAllAudioSamples());
  out->AddSampleList(frame->GetAncillarySampleList(nullptr, nullptr));
  return out;
}

bool CFrameDecoderStage::Decode(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  // A null frame reaches the decoder as null, because Restrict returns null for it.
  return m_pDecoder->Decode(Restrict(frame));
}

std::shared_ptr<zok::ISampleContainer> CFrameDecoderStage::GetDecodedFrame() {
  auto decoded = m_pDecoder->GetDecodedFrames();
  return decoded ? Restrict(decoded) : nullptr;
}

std::shared_ptr<zok::ISampleContainer> CFrameDecoderStage::Flush() {
  auto held = m_pDecoder->FlushFrames();
  return held ? Restrict(held) : nullptr;
}
