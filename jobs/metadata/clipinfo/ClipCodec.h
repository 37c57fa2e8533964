#pragma once

#include <cstdint>

// The record's codec type and qualifiers from the code the clip metadata XML
// carries ("Ovx_Video_Codec").
namespace qvn::clipinfo {

struct RecordCodec {
  int32_t type = 0;
  int32_t subType = 0;  // DNxHD 1 to 3, ProRes 1 (422), 2 (HQ), 3 (LT)
  bool lowResolution = false;
};

// Unknown codes give type 0.
RecordCodec CodecFromClipCode(int32_t nCode, bool bProgressive);

}  // namespace qvn::clipinfo
