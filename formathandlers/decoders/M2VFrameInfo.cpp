/*
 * Resets, clones and copies picture information by whole-object assignment, so a field added to
 * the class needs no change here.
 */
#include "formathandlers/decoders/M2VFrameInfo.h"

void CM2VFrameInfo::Reset() { *this = CM2VFrameInfo(); }

CVideoFrameInfos* CM2VFrameInfo::Clone() const { return new CM2VFrameInfo(*this); }

int CM2VFrameInfo::CopyFrom(const CVideoFrameInfos& other) {
  if (&other == this) return 0;
  CVideoFrameInfos::CopyFrom(other);
  if (const auto* m = dynamic_cast<const CM2VFrameInfo*>(&other)) {
    CM2VFrameInfo copy(*m);
    *this = copy;
  }
  return 0;
}
