#pragma once

// Properties of a record's server video codec that several readers ask, by
// its names: the flag columns of the registry's rows.

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codec/MediaRegistry.h"

namespace qvn::media {

constexpr bool IsFrameCoded(OvxVideoCodec codec) { return OvxVideoCodecHas(codec, &OvxVideoCodecRow::frameCoded); }
constexpr bool IsReadByField(OvxVideoCodec codec) { return OvxVideoCodecHas(codec, &OvxVideoCodecRow::readByField); }
constexpr bool IsTwoFieldFrame(OvxVideoCodec codec) { return OvxVideoCodecHas(codec, &OvxVideoCodecRow::twoFieldFrame); }
constexpr bool IsAvcIntra(OvxVideoCodec codec) { return OvxVideoCodecHas(codec, &OvxVideoCodecRow::avcIntra); }
// DVCPRO HD (either scan) and DVCPRO 50: DIF sequences, the codecs the
// registry gives the DVCPRO writers.
constexpr bool IsDvcProHdOr50(OvxVideoCodec codec) { return WriterFamilyOf(codec) == WriterFamily::kDvcpro; }

}  // namespace qvn::media
