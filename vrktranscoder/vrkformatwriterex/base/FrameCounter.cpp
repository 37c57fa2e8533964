/*
 * Converts a count of frames into a count of fields. A plain counter does the base conversion from
 * the scan mode of the first video sample, and wrappers around it scale or shorten the result.
 * Initialize must see a frame with video parameters before the fields are asked for, as the scan
 * mode comes from there.
 */
#include "vrktranscoder/vrkformatwriterex/base/FrameCounter.h"

#include <stdexcept>

#include "mediavocab/codec/MediaCodes.h"

// A null frame, or one without a usable first video sample, leaves the scan mode as it was.
void CFrameCounter::Initialize(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame) return;
  const auto video = frame->GetVideoSampleList(nullptr, nullptr);
  if (!video.empty() && video.front() && video.front()->GetParameters())
    m_nScanMode = video.front()->GetParameters()->GetScanMode();
}

std::uint32_t CFrameCounter::GetFieldCount() {
  if (m_nScanMode == zok::scan_mode_Interlaced) return m_nFrames * 2;
  if (m_nScanMode == zok::scan_mode_Progressive) return m_nFrames;
  throw std::runtime_error("scan mode not configured, unable to convert frames count to fields count");
}

std::uint32_t CAvidFrameCounter::GetFieldCount() {
  const std::uint32_t fields = m_pInner->GetFieldCount();
  // Clamping and the comparison below keep the unsigned result from wrapping: 3 fields with offset
  // 4 give 0.
  const auto offset = static_cast<std::uint32_t>(m_nOffset < 0 ? 0 : m_nOffset);
  return fields > offset ? fields - offset : 0;
}

void CFakeSslmCounter::Initialize(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  m_pInner->Initialize(frame);
  const auto video = frame ? frame->GetVideoSampleList(nullptr, nullptr) : zok::ISampleContainer::VideoSamples{};
  if (!video.empty() && video.front() && video.front()->GetParameters())
    m_nFactor = video.front()->GetParameters()->GetNsslm();
}

std::unique_ptr<IFrameCounter> CreateFrameCounter(const std::shared_ptr<const zok::IVideoParameters>& p,
                                                  qvn::media::WrapperType wrapper, bool allFrames) {
  std::unique_ptr<IFrameCounter> counter = std::make_unique<CFrameCounter>();
  // M-JPEG is tested first, so it gets the decimation factor even in an Avid OP-Atom wrapper, and
  // no offset.
  if (p && p->GetVideoCodecFamily() == zok::VCodecFamily_MJPEG) {
    const auto* mjpeg = dynamic_cast<const zok::MJPEGVideoParameters*>(p.get());
    counter = std::make_unique<CMjpegFrameCounter>(std::move(counter), mjpeg ? mjpeg->GetDecimationFactor() : 1);
  } else if (wrapper == qvn::media::WrapperType::kAvidOpAtom) {
    std::int32_t offset = 0;
    if (const auto* m2 = dynamic_cast<const zok::Mpeg2VideoParameters*>(p.get())) {
      // An open GOP with temporal reference 2 gives offset 4 when interlaced, so 10 frames count
      // as 20 - 4 = 16 fields.
      if (m2->GetGopType() == zok::gop_type_Open)
        offset = m2->GetTemporalReference() * (m2->GetScanMode() == zok::scan_mode_Interlaced ? 2 : 1);
    }
    counter = std::make_unique<CAvidFrameCounter>(std::move(counter), offset);
  }
  if (allFrames) counter = std::make_unique<CFakeSslmCounter>(std::move(counter));
  return counter;
}
