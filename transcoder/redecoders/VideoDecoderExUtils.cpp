/*
 * Small helpers around decoded targets and sample selection, which keep no state between calls
 * except two codec variant filters built once.
 */
#include "transcoder/redecoders/VideoDecoderExUtils.h"

#include <stdexcept>

#include "mediavocab/codec/CodecHelpers.h"
#include "zok/core/params/video_parameters.h"

namespace VideoDecoderExUtils {

std::unique_ptr<CVideoTarget> NewTarget() { return std::make_unique<CVideoTarget>(new CVideoFrameInfos()); }

std::unique_ptr<CVideoTarget> BasicVideoTargetAllocator::Clone(const CVideoTarget& target) {
  auto copy = NewTarget();
  if (copy->CopyFrom(target) != 0) throw std::runtime_error("Failed to copy decoded frame");
  return copy;
}

CVideoTarget& TargetOf(FrameMap& map, uint32_t key) {
  // Indexing adds a null entry for a new key, which the next line fills together with an entry
  // that was already null.
  auto& slot = map[key];
  if (!slot) slot = NewTarget();
  return *slot;
}

bool HasDenseKeys(const FrameMap& map) {
  uint32_t expected = 0;
  for (const auto& [key, target] : map) {
    // Map order is ascending, so keys 0, 1, 2 pass and 0, 2 fail at the second entry; an empty map
    // passes.
    if (key != expected++ || !target) return false;
  }
  return true;
}

std::shared_ptr<const zok::IVideoParameters> VariantFilter(int32_t variant) {
  auto filter = zok::CreateVideoParameters(zok::VCodecFamily_Undefined);
  filter->SetCodecVariant(static_cast<zok::CodecVariant>(variant));
  return filter;
}

zok::ISampleContainer::VideoSamples SamplesOfVariant(const zok::ISampleContainer& container, int32_t variant) {
  static const auto variant1 = VariantFilter(1);
  static const auto variant2 = VariantFilter(2);
  // The reference keeps the chosen pointer alive until the return, also for a filter built just
  // for this call.
  const auto& filter = variant == 1 ? variant1 : variant == 2 ? variant2 : VariantFilter(variant);
  return container.GetVideoSampleList(filter, nullptr);
}

CTimeCode TimeCodeOf(const std::shared_ptr<const zok::IVideoSample>& sample) {
  return TimeCodeFromVideoSample(sample);
}

bool HasPicture(const CVideoTarget& target) {
  const CYUVFrame* picture = target.GetFrame();
  return picture != nullptr && picture->buffer != nullptr && picture->TotalSize() > 0;
}

}  // namespace VideoDecoderExUtils
