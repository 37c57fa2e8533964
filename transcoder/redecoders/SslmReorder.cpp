/*
 * Rebuilds the pictures of a super-slow-motion group by exchanging fields between its phases.
 * ReorderSslmFields checks that the phases are complete, picks the function for the rate, makes
 * sure each phase has a target picture, fills the targets field by field, then swaps them with the
 * sources. The caller keeps both maps between passes, so the old sources serve as the next
 * targets.
 */
#include "transcoder/redecoders/SslmReorder.h"

#include <stdexcept>
#include <utility>

#include "imaging/processors/ImageProcessor.h"

namespace VideoDecoderExUtils {
namespace {

// Part codes: low nibble the source field, next nibble the target field
// (1 the even lines, 2 the odd lines).
constexpr int kField1To1 = 0x11;
constexpr int kField1To2 = 0x21;
constexpr int kField2To1 = 0x12;
constexpr int kField2To2 = 0x22;

void CopyField(CImageProcessor& processor, const CVideoTarget& source, CVideoTarget& target, int code) {
  CYUVFrame* dst = target.GetFrame();
  const CYUVFrame* src = source.GetFrame();
  if (src == nullptr || dst == nullptr) throw std::runtime_error("Missing picture to reorder");
  processor.PrepareTargetAndConvert(src, dst, dst->fourCC, code);
}

CVideoTarget& At(FrameMap& map, uint32_t key) {
  const auto it = map.find(key);
  // Uses find because operator[] would insert an empty entry for a missing phase.
  if (it == map.end() || !it->second) throw std::runtime_error("Missing picture to reorder");
  return *it->second;
}

void ReorderEven(FrameMap& source, FrameMap& target, uint32_t rate) {
  // At rate 4, sources 0 and 1 give their first fields to target 0 and their second fields to
  // target 2; sources 2 and 3 do the same for targets 1 and 3. The rate must be even, or targets
  // would collide.
  const uint32_t half = rate / 2;
  for (uint32_t k = 0; k < rate; ++k) {
    const CVideoTarget& picture = At(source, k);
    CImageProcessor processor;
    const bool even = (k % 2) == 0;
    CopyField(processor, picture, At(target, k / 2), even ? kField1To1 : kField1To2);
    CopyField(processor, picture, At(target, k / 2 + half), even ? kField2To1 : kField2To2);
  }
}

}  // namespace

void ReorderSslm2x(FrameMap& source, FrameMap& target) { ReorderEven(source, target, 2); }
void ReorderSslm4x(FrameMap& source, FrameMap& target) { ReorderEven(source, target, 4); }
void ReorderSslm6x(FrameMap& source, FrameMap& target) { ReorderEven(source, target, 6); }
void ReorderSslm10x(FrameMap& source, FrameMap& target) { ReorderEven(source, target, 10); }

void ReorderSslm3x(FrameMap& source, FrameMap& target) {
  // Target 0 takes the first fields of sources 0 and 1, target 1 the first of 2 and the second of
  // 0, target 2 the second fields of 1 and 2.
  static constexpr uint32_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (uint32_t k = 0; k < 3; ++k) {
    const CVideoTarget& picture = At(source, k);
    CImageProcessor processor;
    CopyField(processor, picture, At(target, kPairs[k][0]), k == 1 ? kField1To2 : kField1To1);
    CopyField(processor, picture, At(target, kPairs[k][1]), k == 1 ? kField2To1 : kField2To2);
  }
}

SslmReorderFunction SelectSslmReorderFunction(uint32_t rate) {
  switch (rate) {
    case 2: return &ReorderSslm2x;
    case 3: return &ReorderSslm3x;
    case 4: return &ReorderSslm4x;
    case 6: return &ReorderSslm6x;
    case 10: return &ReorderSslm10x;
    default: throw std::runtime_error("No sslm reordering function for this sslm rate");
  }
}

void CopyMissingFrames(FrameMap& target, const FrameMap& source, IVideoTargetAllocator& allocator, uint32_t limit) {
  for (const auto& [key, picture] : source) {
    // Stopping here relies on the map's ascending keys.
    if (key >= limit) break;
    auto& slot = target[key];
    if (!slot) slot = allocator.Clone(*picture);
  }
}

void ReorderSslmFields(FrameMap& source, FrameMap& target, IVideoTargetAllocator& allocator, uint32_t rate) {
  if (rate < 2) return;
  for (uint32_t k = 0; k < rate; ++k) {
    const auto it = source.find(k);
    if (it == source.end() || !it->second) throw std::runtime_error("Super slow motion phases are not 0 to N-1");
  }
  // Chosen before any picture is cloned or written, so an unsupported rate such as 5 throws with
  // both maps unchanged.
  const SslmReorderFunction reorder = SelectSslmReorderFunction(rate);
  CopyMissingFrames(target, source, allocator, rate);
  reorder(source, target);
  for (uint32_t k = 0; k < rate; ++k) std::swap(source[k], target[k]);
}

void ReorderSslmFields(FrameMap& source, FrameMap& target, IVideoTargetAllocator& allocator) {
  if (source.size() < 2) return;
  if (!HasDenseKeys(source)) throw std::runtime_error("Super slow motion phases are not 0 to N-1");
  // Here the map's size is the rate, so it must hold no phases beyond the current group.
  ReorderSslmFields(source, target, allocator, static_cast<uint32_t>(source.size()));
}

}  // namespace VideoDecoderExUtils
