#pragma once

#include <cstdint>

#include "mediavocab/codec/MediaCodes.h"

// The record's codec type and qualifiers from the code the clip metadata XML
// carries ("Ovx_Video_Codec").
namespace qvn::clipinfo {

struct RecordCodec {
  qvn::media::OvxVideoCodec type = qvn::media::OvxVideoCodec::kNotSet;
  int32_t subType = 0;  // DNxHD 1 to 3, ProRes 1 (422), 2 (HQ), 3 (LT)
  bool lowResolution = false;
};

// Unknown codes give type kNotSet.
RecordCodec CodecFromClipCode(qvn::media::ClipCodec code, bool bProgressive);

// The display name of a record's codec ("Unknown" for a codec without one).
// HD means video standard 3 or 4.
const char* GetCodecDisplayName(const RecordCodec& codec, int32_t nVideoStandard, int32_t nBitrate);

}  // namespace qvn::clipinfo
