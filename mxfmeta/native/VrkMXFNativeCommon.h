#pragma once

#include <cstdint>

#include "mediavocab/codec/MediaCodes.h"

class VrkMXFBlockReader;

// Codes shared by the server-native writer and reader.
namespace mxfmeta::native {

// Output block format (1-5) of a decoded block; 0 for any other block.
int FileBlockFormatOf(const VrkMXFBlockReader& reader);

// Archive video codec of a video type (kUndefined when it has none).
qvn::media::ClipCodec VideoCodecFromVideoType(int nVideoType, bool bSd, bool bLowResolution, int nBitrate, int nDnxHdKind,
                                              int nProResKind, int nOutputBlockFormat);
// Archive compression type of a video type (-1 when it has none).
int32_t CompressionTypeFromVideoType(int nVideoType, bool bHd);
// The reverse: video type of an archive compression type.
int VideoTypeFromCompressionType(int32_t nCompressionType, bool bHd);

}  // namespace mxfmeta::native
