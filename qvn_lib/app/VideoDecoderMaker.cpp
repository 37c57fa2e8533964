#include "qvn_lib/app/VideoDecoderMaker.h"

#include <log4cxx/logger.h>

#include <exception>
#include <mutex>

#include "toolbox/log/Loggers.h"
#include "transcoder/grabs/GrabFieldDecoder.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace quorvane_app {
namespace {

using VrkTbx::Log::TranscoderLog;

// The clip-info video standard of a picture height (what the AVC-Intra
// header variant and the thumbnails are chosen by).
int StandardOfHeight(uint32_t height) {
  if (height == 0) return 0;
  if (height <= 512) return 1;   // 525 lines
  if (height <= 608) return 2;   // 625 lines
  if (height <= 720) return 3;   // 720 lines
  if (height <= 1088) return 4;  // 1080 lines
  return 6;
}

class CFieldVideoDecoderEx : public CVideoDecoderEx {
 public:
  explicit CFieldVideoDecoderEx(int32_t videoType) : m_videoType(videoType) {}

  bool Decode(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!frame) return false;
    try {
      return DecodeLocked(*frame);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(TranscoderLog(), "VideoDecoderEx::Decode: " << e.what());
      return false;
    }
  }

  std::shared_ptr<zok::ISampleContainer> GetDecodedFrames() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_out;
  }

  // A single-frame decoder holds nothing back.
  std::shared_ptr<zok::ISampleContainer> FlushFrames() override { return zok::CreateSampleContainer(); }

 private:
  bool DecodeLocked(const zok::ISampleContainer& frame) {
    const auto samples = frame.GetVideoSampleList(nullptr, nullptr);
    if (samples.empty()) {
      LOG4CXX_ERROR(TranscoderLog(), "VideoDecoderEx::Decode: No standard frame found");
      return false;
    }
    // Two encoders sharing this decoder push the same frame: decoded once.
    const int64_t first = samples.front()->GetTimeLimits().start;
    if (m_out && m_hasLast && first == m_last) return true;
    auto out = zok::CreateSampleContainer();
    for (const auto& sample : samples) {
      if (!sample || !sample->HasData()) continue;
      const auto params = sample->GetParameters();
      if (params && params->GetVideoCodecFamily() == zok::VCodecFamily_Raw) continue;
      if (decodeAllSslmPhases == 0 && params && zok::GetSslmNumber(sample) != 0) continue;
      if (!Open(*sample)) return false;
      const auto data = sample->GetData();
      if (m_decoder->Decode(data->GetInnerBuffer(), data->GetDataSize(), CTimeCode()) != 0) {
        LOG4CXX_ERROR(TranscoderLog(), "VideoDecoderEx::Decode: the frame of type " << m_videoType << " could not be decoded");
        return false;
      }
      auto raw = RawCopy(*sample);
      if (!raw) return false;
      out->AddSample(raw);
    }
    m_out = out;
    m_last = first;
    m_hasLast = true;
    return true;
  }

  bool Open(const zok::IVideoSample& sample) {
    if (m_decoder) return true;
    const auto params = sample.GetParameters();
    const int system = params ? static_cast<int>(params->GetVideoSystem()) : 0;
    const int standard = params ? StandardOfHeight(params->GetVideoHeight()) : 0;
    m_decoder = CreateGrabFieldDecoder(m_videoType, system, standard);
    if (!m_decoder) {
      LOG4CXX_ERROR(TranscoderLog(), "VideoDecoderEx::Decode: no decoder could be opened for type " << m_videoType);
      return false;
    }
    return true;
  }

  // The decoded picture as a raw sample with the compressed sample's view
  // and timing; it owns its pixels.
  std::shared_ptr<zok::IVideoSample> RawCopy(const zok::IVideoSample& compressed) {
    CVideoTarget* target = m_decoder->GetDecodedTarget();
    const CYUVFrame* picture = target != nullptr ? target->GetFrame() : nullptr;
    if (picture == nullptr || picture->buffer == nullptr || picture->TotalSize() == 0) {
      LOG4CXX_ERROR(TranscoderLog(), "VideoDecoderEx::Decode: Failed to build VideoFrame");
      return nullptr;
    }
    auto params = std::make_shared<zok::RawVideoParameters>();
    params->SetFourCC(static_cast<zok::FourCC>(picture->fourCC));
    params->SetVideoWidth(picture->width);
    params->SetVideoHeight(picture->height);
    params->SetVideoChroma(static_cast<zok::VideoChroma>(picture->chromaFormat));
    if (const auto in = compressed.GetParameters()) {
      params->SetScanMode(in->GetScanMode());
      params->SetVideoSystem(in->GetVideoSystem());
      params->SetNsslm(in->GetNsslm());
      params->SetVideoAspectRatio(in->GetVideoAspectRatio());
      params->SetPictureStructure(in->GetPictureStructure());
    }
    auto buffer = zok::CreateBuffer();
    buffer->Allocate(picture->TotalSize());
    buffer->SetData(picture->buffer, picture->TotalSize());
    auto channel = compressed.GetChannelInfo() ? zok::CreateChannelInfo(compressed.GetChannelInfo()) : nullptr;
    return zok::CreateVideoSample(params, channel, buffer, compressed.GetTimeLimits());
  }

  const int32_t m_videoType;
  std::mutex m_lock;
  std::unique_ptr<GrabFieldDecoder::IInitVideoDecoder> m_decoder;
  std::shared_ptr<zok::ISampleContainer> m_out;
  int64_t m_last = 0;
  bool m_hasLast = false;
};

}  // namespace

bool IsDecodedVideoType(int32_t videoType) { return videoType >= 1 && videoType <= 18 && videoType != 14; }

std::shared_ptr<CVideoDecoderEx> MakeVideoDecoder(int32_t videoType) {
  if (!IsDecodedVideoType(videoType)) return nullptr;
  return std::make_shared<CFieldVideoDecoderEx>(videoType);
}

}  // namespace quorvane_app
