#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"

class VrkMXFInfoEx;

// The codec numbers and names the clip metadata XML and the reports carry,
// from and to the record's codec description (type, standard, bit rate,
// sub-types, low-resolution and progressive flags).
namespace qvn::clipinfo {

// "Ovx_Video_Codec" of the record.
qvn::media::ClipCodec GetVideoCodecCode(const VrkMXFInfoEx& info);
// Family of a codec type, by type alone.
std::string GetCodecFamilyName(qvn::media::OvxVideoCodec nCodecType);
// The 39 codec types in the order the application lists families; 0.
int FillCodecTypeList(std::vector<qvn::media::OvxVideoCodec>& list);
// Codec type and qualifiers from an "Ovx_Video_Codec" code; codes without a
// type leave it (the low-resolution flag is cleared in any case).
void SetVideoCodecFromCode(VrkMXFInfoEx& info, qvn::media::ClipCodec code);
// "File_Format_HiRes" code of a reader's media-file type; 99 when none.
int32_t MediaFileTypeToFormatCode(qvn::media::MediaFile nMediaFileType);
// Record codec type of a reader's video essence type; kNotSet when none.
qvn::media::OvxVideoCodec VideoDataTypeToCodecType(qvn::media::VideoDataType nVideoDataType);
// The record's DNxHD or ProRes variant (m_nDnxHdKind: 1 8-bit low, 2 8-bit
// high, 3 10-bit; m_nProResKind: 1 422, 2 HQ, 3 LT) of a reader's video
// essence type; 0 for the others.
int32_t VideoDataTypeToCodecKind(qvn::media::VideoDataType nVideoDataType);
// "Ovx_Audio_Codec_str" of a record's audio signal type (m_AudioSignalTypes:
// 0 and 1 PCM, 2 Dolby E, 3 MPEG, 4 AAC, 5 MP3, 6 WMA).
const char* AudioCodecToString(int32_t nAudioCodec);

}  // namespace qvn::clipinfo
