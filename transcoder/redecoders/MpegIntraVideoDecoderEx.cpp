/*
 * Decodes MPEG-2 intra frames and cuts IMX pictures down to their active lines in place. Each pass
 * decodes the selected phases, checks that their heights agree, crops if the source is IMX, and
 * only then reorders fields. Cropping changes a picture's geometry but keeps its larger buffer;
 * m_imxAllocator remembers the full height and which pictures own such buffers. RestoreFullHeight
 * uses that record on the next pass to decode into the same memory, and Clone uses it to give
 * copies buffers of the same size.
 */
#include "transcoder/redecoders/MpegIntraVideoDecoderEx.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "zok/core/media/time_utils.h"
#include "zok/core/params/video_parameters.h"

namespace {

constexpr int32_t kStandardVariant = 2;
constexpr uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};

uint16_t ChromaLines(const CYUVFrame& picture, uint16_t lines) {
  // Chroma format 1 has half the luma lines, so 576 gives 288; other formats keep 576.
  return picture.chromaFormat == 1 ? static_cast<uint16_t>(lines / 2) : lines;
}

}  // namespace

void MpegIntraVideoDecoderEx::SetLineCount(CYUVFrame& picture, uint16_t lines) {
  picture.height = lines;
  // Set before chromaSize, which is computed from it.
  picture.chromaHeight = ChromaLines(picture, lines);
  picture.lumaSize = static_cast<int32_t>(uint32_t{picture.width} * lines);
  picture.chromaSize = static_cast<int32_t>(uint32_t{picture.chromaWidth} * picture.chromaHeight);
}

std::unique_ptr<CVideoTarget> IMXVideoTargetAllocator::Clone(const CVideoTarget& target) {
  // The copy takes the source's whole buffer: widen the source to its full
  // height for the copy, then give both the cropped geometry.
  auto& source = const_cast<CVideoTarget&>(target);
  CYUVFrame* picture = source.GetFrame();
  if (picture == nullptr) throw std::runtime_error("Missing picture to clone");
  const uint16_t cropped = picture->height;
  // For example, with a full height of 608 and a picture cropped to 576, the copy is made at 608
  // lines.
  const bool widen = m_fullHeight > cropped;
  if (widen) MpegIntraVideoDecoderEx::SetLineCount(*picture, m_fullHeight);
  auto copy = VideoDecoderExUtils::NewTarget();
  const int32_t r = copy->CopyFrom(source);
  // The source gets its cropped geometry back before the result is tested, so a copy that reports
  // failure does not leave it widened.
  if (widen) MpegIntraVideoDecoderEx::SetLineCount(*picture, cropped);
  if (r != 0 || copy->GetFrame() == nullptr) throw std::runtime_error("Failed to copy decoded frame");
  if (widen) {
    MpegIntraVideoDecoderEx::SetLineCount(*copy->GetFrame(), cropped);
    fullBuffers[copy->GetFrame()] = copy->GetFrame()->buffer;
  }
  return copy;
}

MpegIntraVideoDecoderEx::MpegIntraVideoDecoderEx()
    : ReorderingIntraVideoDecoderEx("MpegIntraVideoDecoderEx", kStandardVariant), m_decoder(0) {}

void MpegIntraVideoDecoderEx::DecodeSteps(const zok::ISampleContainer& container) {
  if (!m_setupDone) {
    // Every decoded picture straight into its target.
    m_decoder.SetReorderMode(0);
    m_setupDone = true;
  }
  BuildOuputFrame(container);
  DecodeFrames(container);
  // Heights are compared before the crop, which would hide a difference by cutting 608 and 592
  // lines alike to 576.
  CheckFrameHeights();
  if (IsImxSource(container)) CropImxFrames(container);
  ReorderSslmFrames(container, true);
}

void MpegIntraVideoDecoderEx::RestoreFullHeight(CVideoTarget& target) {
  CYUVFrame* picture = target.GetFrame();
  const uint16_t full = m_imxAllocator.FullHeight();
  if (picture == nullptr || picture->buffer == nullptr || full <= picture->height) return;
  // Only a picture whose buffer was made at the full height.
  const auto it = m_imxAllocator.fullBuffers.find(picture);
  // The buffer must match as well as the picture: if it was replaced since the crop, it may be too
  // small for the full height.
  if (it == m_imxAllocator.fullBuffers.end() || it->second != picture->buffer) return;
  SetLineCount(*picture, full);
}

void MpegIntraVideoDecoderEx::DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode&) {
  CVideoTarget& target = TargetOf(key);
  RestoreFullHeight(target);
  m_decoder.m_pTarget = &target;
  m_decoder.SetTarget(&target);
  // The buffer only grows, so the length passed to Decode is size + 4 and not the vector's size:
  // after a frame of 1000 bytes, one of 900 is passed as 904.
  if (m_frame.size() < size + 4u) m_frame.resize(size + 4u);
  std::memcpy(m_frame.data(), data, size);
  std::memcpy(m_frame.data() + size, kSequenceEnd, sizeof kSequenceEnd);
  if (m_decoder.Decode(m_frame.data(), size + 4u, CTimeCode()) != 0) Fail("Failed to decode frame");
}

void MpegIntraVideoDecoderEx::CheckFrameHeights() {
  auto& frames = Frames();
  const uint32_t n = PassRate();
  // Comparing neighbours is enough to prove all heights equal. A missing picture counts as height
  // 0, and a pass of one phase compares nothing.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const CYUVFrame* a = frames.at(i)->GetFrame();
    const CYUVFrame* b = frames.at(i + 1)->GetFrame();
    const unsigned ha = a != nullptr ? a->height : 0;
    const unsigned hb = b != nullptr ? b->height : 0;
    if (ha != hb)
      throw std::runtime_error("Multiple frames with different height found : " + std::to_string(ha) + " vs " +
                               std::to_string(hb) + "\n");
  }
}

bool MpegIntraVideoDecoderEx::IsImxSource(const zok::ISampleContainer&) const {
  const auto& samples = PassVideo();
  if (samples.empty()) return false;
  const auto* mpeg2 = dynamic_cast<const zok::Mpeg2VideoParameters*>(samples.front()->GetParameters().get());
  if (mpeg2 == nullptr) return false;
  const int32_t codec = mpeg2->GetMpeg2Codec();
  using P = zok::Mpeg2VideoParameters;
  // The range test relies on the IMX codec values lying next to each other in the enumeration.
  return codec >= P::Mpeg2Codec_Imx30 && codec <= P::Mpeg2Codec_Imx50;
}

void MpegIntraVideoDecoderEx::CropImxFrames(const zok::ISampleContainer&) {
  auto& frames = Frames();
  if (frames.empty()) return;
  if (const CYUVFrame* first = frames.begin()->second->GetFrame()) {
    if (first->height > m_imxAllocator.FullHeight()) m_imxAllocator.SetFullHeight(first->height);
  }
  // Has to be set before the reordering, which clones through m_allocator; it stays set for later
  // passes.
  m_allocator = &m_imxAllocator;
  for (const auto& sample : PassVideo()) {
    const auto it = frames.find(zok::GetSslmNumber(sample));
    if (it == frames.end() || !VideoDecoderExUtils::HasPicture(*it->second)) continue;
    CYUVFrame& picture = *it->second->GetFrame();
    const auto params = sample->GetParameters();
    const uint16_t active = params && params->GetVideoSystem() == VrkTbx::VS_PAL ? 576 : 480;
    const uint16_t h = picture.height;
    // Also skips a picture already cropped, as when two samples share a phase, so lines are not
    // cut twice.
    if (active >= h) continue;
    const uint32_t lumaLine = picture.width;
    const uint32_t chromaLine = picture.chromaWidth;
    const uint16_t chromaLines = picture.chromaHeight;
    const uint16_t keptChroma = ChromaLines(picture, active);
    uint8_t* base = picture.buffer;
    // Planes are moved down in order, so no kept area is overwritten
    // before it moves.
    std::memmove(base, base + lumaLine * (h - active), lumaLine * active);
    uint8_t* chroma1 = base + lumaLine * h;
    uint8_t* out = base + lumaLine * active;
    std::memmove(out, chroma1 + chromaLine * (chromaLines - keptChroma), chromaLine * keptChroma);
    uint8_t* chroma2 = chroma1 + chromaLine * chromaLines;
    out += chromaLine * keptChroma;
    std::memmove(out, chroma2 + chromaLine * (chromaLines - keptChroma), chromaLine * keptChroma);
    SetLineCount(picture, active);
    m_imxAllocator.fullBuffers[&picture] = picture.buffer;
  }
}
