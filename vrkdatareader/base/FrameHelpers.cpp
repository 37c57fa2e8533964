/*
 * Answers the readers' questions about single essence frames by passing each frame to a codec
 * helper. Both DVCPRO calls take one path: the frame's size is analysed, then its DIF blocks are
 * reordered inside a helper that lives for that call only. A caller can therefore ask for the
 * output size first and come back with a buffer of exactly that size.
 */
#include "vrkdatareader/base/FrameHelpers.h"

#include <cstring>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/DVCProHelper.h"

namespace {

// A helper whose geometry comes from this frame (the readers ask frame by
// frame; a frame of another size gives another standard size).
bool Reordered(CVrkDVCProHelper& h, const std::uint8_t* field, std::uint32_t size, int videoSystem, int aspect) {
  // The order matters: the range check must precede the narrowing to 8 bits, where 256 would turn
  // into 0, and the analysis supplies the geometry that the reordering uses.
  return field && videoSystem >= 0 && videoSystem < CVrkDVCProHelper::kNoVideoSystem &&
         h.AnalyseFrameSize(field, size, static_cast<std::uint8_t>(videoSystem), static_cast<std::uint8_t>(aspect)) &&
         h.ReorderDIFBlocks(field, size);
}

}  // namespace

int CFormatFrameHelpers::ClassifyAvcIntraFrame(const std::uint8_t* pFrame, std::uint32_t nSize) {
  return DetectAVCIntraMode(pFrame, nSize);
}

std::uint32_t CFormatFrameHelpers::AnalyseDVCProFrameSize(const std::uint8_t* field, std::uint32_t size,
                                                          int videoSystem, int aspect) {
  CVrkDVCProHelper h;
  // Runs the full reordering just to learn the length; 0 means the frame was refused.
  return Reordered(h, field, size, videoSystem, aspect) ? h.OutputLength() : 0;
}

bool CFormatFrameHelpers::ReorderDIFBlocks(const std::uint8_t* field, std::uint32_t size, int videoSystem, int aspect,
                                           std::uint8_t* frame, std::uint32_t frameSize) {
  CVrkDVCProHelper h;
  // The size must match exactly, and nothing is written to frame before all checks have passed.
  if (!frame || !Reordered(h, field, size, videoSystem, aspect) || h.OutputLength() != frameSize) return false;
  std::memcpy(frame, h.OutputStart(), frameSize);
  return true;
}

bool CFormatFrameHelpers::BuildAvcIntraFrameHeader(int formatIndex, const std::uint8_t* field, std::uint32_t size,
                                                   std::vector<std::uint8_t>& frame, int options) {
  CVrkAVCIntraHelper h;
  std::vector<std::uint8_t> work;
  const std::uint8_t* out = nullptr;
  std::uint32_t outSize = 0;
  if (!h.BuildFrameHeader(formatIndex, field, size, out, outSize, &work, options)) return false;
  // Copied while the helper and the work buffer still exist, since out may point into either. On
  // failure frame keeps its old content.
  frame.assign(out, out + outSize);
  return true;
}

std::shared_ptr<VrkDataReader::IVrkFrameHelpers> VrkDataReader::StandardFrameHelpers() {
  // Stateless: one for every reader.
  static const std::shared_ptr<IVrkFrameHelpers> helpers = std::make_shared<CFormatFrameHelpers>();
  return helpers;
}
