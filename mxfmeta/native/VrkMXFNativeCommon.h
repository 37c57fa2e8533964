#pragma once

#include <cstdint>

#include "mediavocab/codec/MediaCodes.h"

class VrkMXFBlockReader;

// Codes shared by the server-native writer and reader.
namespace mxfmeta::native {

// Output block format (1-5) of a decoded block; 0 for any other block.
int FileBlockFormatOf(const VrkMXFBlockReader& reader);

// Archive video codec of a record codec (kUndefined when it has none).
qvn::media::ClipCodec VideoCodecFromVideoType(qvn::media::OvxVideoCodec codec, bool bSd, bool bLowResolution,
                                              int nBitrate, int nDnxHdKind, int nProResKind, int nOutputBlockFormat);
// Archive compression type (the file's own number) of a record codec (-1
// when it has none).
int32_t CompressionTypeFromVideoType(qvn::media::OvxVideoCodec codec, bool bHd);
// The reverse: the record codec of an archive compression type (kNotSet when
// it names none).
qvn::media::OvxVideoCodec VideoTypeFromCompressionType(int32_t nCompressionType, bool bHd);

}  // namespace mxfmeta::native
