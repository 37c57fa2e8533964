#pragma once

// The file-level items of the archive metadata set, in the order the writer
// puts them: which clip-info field each one holds and in what form. The
// reader, the writer and the tests all go through this one table.

#include <array>
#include <cstdint>
#include <variant>

#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mxfmeta/clipinfo/MXF_Tarro_ClipInfo.h"

namespace mxfmeta::tarro {

// The field an item holds: a 32-bit number (signed fields are stored as
// their two's complement), a time in seconds (its low 32 bits stored), a text,
// or the fixed bytes of the audio signal types.
using FileItemField = std::variant<int32_t CMXF_Tarro_ClipInfo::*, uint32_t CMXF_Tarro_ClipInfo::*,
                                   int64_t CMXF_Tarro_ClipInfo::*, CString CMXF_Tarro_ClipInfo::*,
                                   uint8_t (CMXF_Tarro_ClipInfo::*)[kAudioSignalTypes]>;

struct FileItemDesc {
  uint16_t nTag;
  const char* pszLogName;  // as the reader's metadata log names it
  FileItemField field;
};

namespace items_detail {
using C = CMXF_Tarro_ClipInfo;
inline constexpr std::array<FileItemDesc, 36> kFileItems = {{
    {Qzl_in, "Qzl in", &C::IN},
    {Qzl_out, "Qzl out", &C::OUT},
    {Qzl_nb_audios, "Qzl nb_audios", &C::nb_audio_tracks},
    {Qzl_VideoFormat, "Qzl_VideoFormat", &C::video_format},
    {Qzl_system, "Qzl system", &C::video_system},
    {Qzl_2K_TableVersion, "Qzl 2K_TableVersion", &C::table2k_version},
    {Qzl_VideoRate, "Qzl VideoRate", &C::video_rate},
    {Qzl_Clip_ID_Material, "Qzl Clip_ID_Material", &C::Id_Material},
    {Qzl_nb_videos, "Qzl nb_videos", &C::nb_videos},
    {Qzl_audio_type, "Qzl audio_type", &C::audio_type},
    {Qzl_creation_time_GMT, "Qzl creation_time_GMT", &C::Qzl_creation_time_GMT},
    {Qzl_creation_TimeZone, "Qzl creation_TimeZone", &C::Qzl_creation_time_TimeZone},
    {Qzl_block_size, "Qzl block_size", &C::block_size},
    {Qzl_block_type, "Qzl block_type", &C::block_type},
    {Qzl_VideoCodec, "Qzl_VideoCodec", &C::video_codec},
    {Qzl_videos_dual_link, "Qzl videos_dual_link", &C::dual_link},
    {Qzl_videos_simultaneous, "Qzl videos_simultaneous", &C::simultaneous_videos},
    {Qzl_VideoEncodingDepth, "Qzl VideoEncodingDepth", &C::encoding_depth},
    {Qzl_VideoAspectRatio, "Qzl VideoAspectRatio", &C::aspect_ratio},
    {Qzl_VideoAFD, "Qzl VideoAFD", &C::afd},
    {Qzl_VideoCompType, "Qzl VideoCompType", &C::compression_type},
    {Qzl_VideoCompInfo, "Qzl VideoCompInfo", &C::compression_info},
    {Qzl_VideoStoredWidth, "Qzl VideoStoredWidth", &C::stored_width},
    {Qzl_VideoStoredHeight, "Qzl VideoStoredHeight", &C::stored_height},
    {Qzl_QuadLinkMode, "Qzl QuadLinkMode", &C::quad_link_mode},
    {Qzl_AudioSignalType, "Qzl AudioSignalType", &C::audio_signal_types},
    {Tarro_session_date, "Tarro session_date", &C::session_date},
    {Tarro_session_date_text, "Tarro session_date", &C::session_date_str},
    {Tarro_session_name, "Tarro session_name", &C::session_name},
    {Tarro_session_sport, "Tarro session_sport", &C::session_sport},
    {Tarro_session_compet, "Tarro session_compet", &C::session_competition},
    {Tarro_session_compet_level, "Tarro session_compet_level", &C::session_competition_level},
    {Tarro_session_location, "Tarro session_location", &C::session_location},
    {Tarro_session_player_A, "Tarro session_player_A", &C::session_team_a},
    {Tarro_session_player_B, "Tarro session_player_B", &C::session_team_b},
    {Tarro_backup_completion_time, "Tarro backup_completion_time", &C::tarro_backup_completion_time},
}};
// Before the table: the signature and the metadata version; after it: the
// session keywords (a pack of texts), then the clip records.

}  // namespace items_detail
using items_detail::kFileItems;

// The entry of a tag, or null for the items that are not file-level fields.
inline const FileItemDesc* FindFileItem(uint16_t nTag) {
  for (const FileItemDesc& d : kFileItems)
    if (d.nTag == nTag) return &d;
  return nullptr;
}

}  // namespace mxfmeta::tarro
