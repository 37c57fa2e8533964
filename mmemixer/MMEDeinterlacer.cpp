/*
 * Builds one output picture from two field targets: a first target that already holds both fields
 * is copied, otherwise the lines are packed field by field, and the output's field mask records
 * what it received.
 */
#include "mmemixer/MMEDeinterlacer.h"

#include "imaging/frame/FourCC.h"
#include "vrkdatareader/targets/VideoTarget.h"

void CMMEDeinterlacerWeave::Copy(CVideoTarget* src, CVideoTarget* dst) {
  if (src == nullptr || dst == nullptr || src == dst) return;
  dst->CopyFrom(*src);
}

void CMMEDeinterlacerWeave::Deinterlace(CVideoTarget* first, CVideoTarget* second, CVideoTarget* out,
                                        bool bWholeFrame) {
  if (out == nullptr) return;
  if (bWholeFrame || first == nullptr) {
    if (first != nullptr) {
      Copy(first, out);
      out->SetFieldMask(3);
      if (CYUVFrame* frame = out->GetFrame()) frame->progressive = 1;
      return;
    }
    if (second == nullptr) return;
  }
  // At least one field is non-null here, so the mask ends as 1, 2 or 3.
  m_processor.PackFields(first, second, out, fourcc::YY2F, true);
  if (first != nullptr && second != nullptr) {
    out->SetFieldMask(3);
  } else {
    out->SetFieldMask(first != nullptr ? 1 : 2);
  }
}
