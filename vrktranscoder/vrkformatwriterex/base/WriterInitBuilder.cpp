#include "vrktranscoder/vrkformatwriterex/base/WriterInitBuilder.h"

#include "mediavocab/codec/CodecHelpers.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "zok/core/params/audio_parameters.h"

#include <set>
#include <stdexcept>
#include <utility>

WriterInit WriterInitBuilder::getWriterInit(const std::shared_ptr<const zok::ISampleContainer>& frame, int variant) {
  WriterInit init;
  auto filter = std::make_shared<zok::VideoParameters>();
  filter->SetCodecVariant(static_cast<zok::CodecVariant>(variant));
  const auto video = frame->GetVideoSampleList(filter, nullptr);
  if (video.empty() || !video.front()->GetParameters()) {
    const char* text = "Init writers aborted : failed to retrieve video frame from sample container";
    LOG4CXX_ERROR(WriterLogger(), "WriterInitBuilder::getWriterInit: " << text);
    throw std::runtime_error(text);
  }
  const auto& s = video.front();
  const auto p = s->GetParameters();
  CTimeCode tc = TimeCodeFromVideoSample(s);
  int h = 0, m = 0, sec = 0, f = 0;
  if (tc.GetHMSF(h, m, sec, f)) {
    CTimeCode whole;
    whole.SetVideoSystem(tc.GetVideoSystem());
    whole.SetHMSF(h, m, sec, f);
    tc = whole;
  }
  init.startTimecode = tc;
  init.progressive = p->GetScanMode() == zok::scan_mode_Progressive;
  // Channels are counted once: the server samples of both fields of a frame
  // carry the same channels.
  std::set<std::pair<std::int32_t, std::int32_t>> channels;
  for (const auto& a : frame->GetAudioSampleList(std::make_shared<zok::OvxAudioParameters>(), nullptr)) {
    const auto info = a->GetChannelInfo();
    if (!info) continue;
    const std::int32_t track = info->GetTrack() ? info->GetTrack()->GetTrackId() : -1;
    for (const auto c : info->GetChannels()) channels.emplace(track, c);
  }
  init.audioChannels = static_cast<std::int32_t>(channels.size());
  init.aspectRatio = static_cast<std::uint8_t>(p->GetVideoAspectRatio());
  init.height = static_cast<std::int32_t>(p->GetVideoHeight());
  init.width = static_cast<std::int32_t>(p->GetVideoWidth());
  init.videoSystem = static_cast<std::uint8_t>(p->GetVideoSystem());
  init.videoChannels = 0;
  return init;
}

WriterInit WriterInitBuilder::BuildWriterInit(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  const auto video = frame ? frame->GetVideoSampleList(nullptr, nullptr) : zok::ISampleContainer::VideoSamples{};
  if (video.empty() || !video.front()->GetParameters())
    throw std::runtime_error("No videos frames provided, unable to get writerInit struct");
  const auto p = video.front()->GetParameters();
  switch (p->GetVideoCodecFamily()) {
    case zok::VCodecFamily_MJPEG: {
      WriterInit init = getWriterInit(frame, 1);
      if (const auto* mj = dynamic_cast<const zok::MJPEGVideoParameters*>(p.get())) {
        if (mj->GetDecimationFactor() == 2) {
          init.codecFlags = 1;
          init.progressive = false;
        } else if (mj->GetMjpegCodec() == zok::MJPEGVideoParameters::MJPEGCodecVariant_Hd) {
          init.codecFlags = 4;
        }
        if (mj->GetScanMode() == zok::scan_mode_Interlaced) init.height *= 2;
      }
      return init;
    }
    case zok::VCodecFamily_VC3: {
      WriterInit init = getWriterInit(frame, 2);
      if (const auto* vc3 = dynamic_cast<const zok::VC3VideoParameters*>(p.get()))
        if (vc3->getDNxQuality() == 3) init.codecFlags = 256;
      return init;
    }
    default:
      return getWriterInit(frame, 2);
  }
}
