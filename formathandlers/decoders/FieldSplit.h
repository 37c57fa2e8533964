#pragma once

// What the intra-frame decoders share: stamping a decoded picture with its
// timecode and splitting it into fields.

#include <cstdint>
#include <string>

#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace qvn::decoders {

// The target's timecode becomes tc, its time TcToSeconds(tc) and, unless
// keepRateCode, its frame-rate code the timecode's video system.
void StampPicture(CVideoTarget* target, const CTimeCode& tc, bool keepRateCode = false);

// 5 (BT.601) for pictures at most 720 wide, else 1 (BT.709).
inline int32_t MatrixForWidth(uint32_t width) { return width <= 720 ? 5 : 1; }

// A timecode with 33 hundredths marks a picture whose field labels are swapped.
inline bool SwapsFieldLabels(const CTimeCode& tc) { return tc.GetHundredths() == 33; }

struct FieldSplitStyle {
  std::string prefix = "*** ";    // in front of every message
  uint32_t fourCC = 0;            // written on the field targets before the split
  bool markFirstField = true;     // the first target's timecode is marked as a first field
  bool singleField = false;       // the first target is labelled a frame (3)
  std::string logSource = "VideoDecoder";
};

// The decoded picture of `decoded` as the field targets first (and second,
// may be null): 0, -1 no decoded target, -2 no source picture, -3 no first
// target, -5 a field could not be allocated. topFirst: the first target gets
// the top field (lines 0, 2, ...).
int SplitFields(CVideoTarget* decoded, CVideoTarget* first, CVideoTarget* second, bool topFirst,
                const FieldSplitStyle& style);

// The whole picture into `first` (the decoders' answer without a second
// target): timecode, aspect-ratio code and FourCC set, marked as first field.
int CopyWholePicture(CVideoTarget* decoded, CVideoTarget* first, uint32_t fourCC, bool markFirstField);

}  // namespace qvn::decoders
