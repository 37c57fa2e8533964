#pragma once

// The items of the archive metadata set, in the order the writer puts them:
// which clip-info (file level) or clip-record field each one holds and in
// what form. The reader, the writer and the tests all go through these
// tables.

#include <array>
#include <cstdint>
#include <variant>

#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"

namespace mxfmeta::tarro {

// The field an item holds: a 32-bit number (signed fields are stored as
// their two's complement), the clip codec (stored as its 32-bit code), a time
// in seconds (its low 32 bits stored), a text, or the fixed bytes of the audio
// signal types.
using FileItemField = std::variant<int32_t CMXF_Tarro_ClipInfo::*, uint32_t CMXF_Tarro_ClipInfo::*,
                                   qvn::media::ClipCodec CMXF_Tarro_ClipInfo::*, int64_t CMXF_Tarro_ClipInfo::*,
                                   CString CMXF_Tarro_ClipInfo::*, uint8_t (CMXF_Tarro_ClipInfo::*)[kAudioSignalTypes]>;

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

// A clip-record field: numbers of the item's width (32, 16 or 8 bits; the
// field keeps the value cast to its type), texts, and fixed byte runs.
enum class ClipItemForm : uint8_t { U32, U16, U8, Text, Bytes };
// When the writer puts the item in.
enum class ClipItemWhen : uint8_t { Always, ClipNameUnicode, CameraLabelUnicode, VarIdUnicode, TcVersionSet };

using L = CMXF_Tarro_ClipInfo_Louth;
using ClipItemField =
    std::variant<char L::*, uint8_t L::*, uint16_t L::*, uint32_t L::*, int32_t L::*, CString L::*,
                 uint8_t (L::*)[2 * L::kNameUnits + 1], uint8_t (L::*)[L::kVarIdBytes + 1], uint8_t (L::*)[8]>;

struct ClipItemDesc {
  uint16_t nTag;
  const char* pszLogName;  // as the reader's metadata log names it
  ClipItemForm form;
  ClipItemField field;
  ClipItemWhen when = ClipItemWhen::Always;
  uint32_t nWidth = 0;  // bytes of a Bytes item
  // False: the reader has steps of its own for the item (it names a new
  // clip, fills mirrors or thumbnails, or keeps part of the value).
  bool bReadByTable = true;
  // A Bytes item of another length is ignored.
  bool bExactWidth = false;
  // Set to 1 when a Bytes item is read: the field holds UTF-16 text.
  uint32_t L::*pUnicodeFlag = nullptr;
};

namespace items_detail {
using F = ClipItemForm;
using W = ClipItemWhen;
// Before the keyword packs, which end each clip record.
inline constexpr std::array<ClipItemDesc, 36> kClipItems = {{
    {Qzl_Clip_UmID, "Qzl clip_ID", F::Text, &L::m_szUmId, W::Always, 0, false},
    {Qzl_Clip_Name, "Qzl clip_name", F::Text, &L::m_szClipName},
    {unicode_Qzl_ClipName, "unicode Qzl ClipName", F::Bytes, &L::m_wszClipName, W::ClipNameUnicode, 24, true, false,
     &L::m_bClipNameUnicode},
    {Qzl_NumClip, "Qzl num_clip", F::U32, &L::m_nNumClip, W::Always, 0, false},
    {Qzl_camera, "Qzl camera", F::U8, &L::m_cCamera},
    {Qzl_numMachine, "Qzl numMachine", F::U8, &L::m_nUserNb},
    {Qzl_Short_in, "Qzl short_in", F::U32, &L::m_nShortIn, W::Always, 0, false},
    {Qzl_Short_out, "Qzl short_out", F::U32, &L::m_nShortOut, W::Always, 0, false},
    {Qzl_offset_TC, "Qzl offset_TC", F::U32, &L::m_nOffsetTc},
    {Qzl_camera_pref, "Qzl camera_pref", F::U8, &L::m_nCameraPref},
    {Qzl_Server_Name, "Qzl server_name", F::Text, &L::m_szServerName},
    {Qzl_Short_Ref, "Qzl short_ref", F::U32, &L::m_nShortRef, W::Always, 0, false},
    {Qzl_status, "Qzl status", F::U32, &L::m_nStatus, W::Always, 0, false},
    {Qzl_status_Tarro, "Qzl status_Tarro", F::U32, &L::m_nStatusTarro, W::Always, 0, false},
    {Qzl_TC_System, "Qzl TC_System", F::U32, &L::m_nTcSystem},
    {Qzl_Session, "Qzl Session", F::U32, &L::m_nSession},
    {Qzl_UnicodeFlag, "Qzl UnicodeFlag", F::U32, &L::m_nUnicodeFlags},
    {Qzl_FillAndKeyType, "Qzl FillAndKeyType", F::U32, &L::m_nFillAndKeyType},
    {cs_Qzl_FillAndKey, "Qzl FillAndKey", F::Text, &L::m_szFillAndKey},
    {cs_Qzl_ClipIdSrc, "Qzl ClipIdSrc", F::Text, &L::m_szClipIdSrc},
    {cs_Qzl_ClipNameSrc, "Qzl ClipNameSrc", F::Text, &L::m_szCameraLabel},
    {unicode_Qzl_ClipNameSrc, "unicode Qzl ClipNameSrc", F::Bytes, &L::m_wszCameraLabel, W::CameraLabelUnicode, 24,
     true, false, &L::m_bCameraLabelUnicode},
    {cs_Qzl_VarId, "Qzl VarId", F::Text, &L::m_szVarId},
    {unicode_Qzl_VarId, "unicode Qzl VarId", F::Bytes, &L::m_abVarId, W::VarIdUnicode, 32, true, false,
     &L::m_bVarIdUnicode},
    {unicode_Qzl_VarId_Size, "unicode Qzl VarId_Size", F::U16, &L::m_nVarIdCurSize, W::VarIdUnicode},
    {Qzl_quality, "Qzl quality", F::U16, &L::m_nRating},
    {Qzl_MchSerialNb, "Qzl MchSerialNb", F::U32, &L::m_nSerialNumber, W::Always, 0, false},
    {Qzl_UserBits, "Qzl UserBits", F::Bytes, &L::m_abUserBits, W::Always, 8, true, true},
    {Qzl_SerTC_version, "Qzl SerTC_version", F::U16, &L::m_nTcVersion, W::Always, 0, false},
    {Qzl_SerTCTod, "Qzl SerTCTod", F::Bytes, &L::m_abLtc, W::TcVersionSet, 8},
    {Qzl_SerTCUsr, "Qzl SerTCUsr", F::Bytes, &L::m_abUserTc, W::TcVersionSet, 8},
    {Qzl_SerTC_PrimaryTC, "Qzl SerTC_PrimaryTC", F::U8, &L::m_nPrimaryTc, W::TcVersionSet},
    {Qzl_TypeTCUser, "Qzl TypeTCUser", F::U8, &L::m_nUserTcType, W::TcVersionSet},
    {Qzl_SerTCTodSrc, "Qzl SerTCTodSrc", F::Bytes, &L::m_abLtcOriginal, W::TcVersionSet, 8},
    {Qzl_SerTCUsrSrc, "Qzl SerTCUsrSrc", F::Bytes, &L::m_abUserTcOriginal, W::TcVersionSet, 8},
    {Qzl_SerTC_PrimaryTCSrc, "Qzl SerTC_PrimaryTCSrc", F::U8, &L::m_nPrimaryTcOriginal, W::TcVersionSet},
}};
}  // namespace items_detail
using items_detail::kClipItems;

inline const ClipItemDesc* FindClipItem(uint16_t nTag) {
  for (const ClipItemDesc& d : kClipItems)
    if (d.nTag == nTag) return &d;
  return nullptr;
}

// Whether the writer puts the item of this record in.
inline bool ClipItemWritten(const ClipItemDesc& d, const CMXF_Tarro_ClipInfo_Louth& c) {
  switch (d.when) {
    case ClipItemWhen::ClipNameUnicode: return c.m_bClipNameUnicode != 0;
    case ClipItemWhen::CameraLabelUnicode: return c.m_bCameraLabelUnicode != 0;
    case ClipItemWhen::VarIdUnicode: return c.m_bVarIdUnicode != 0;
    case ClipItemWhen::TcVersionSet: return c.m_nTcVersion != 0xFFFF;
    case ClipItemWhen::Always: break;
  }
  return true;
}

// The value of a number item as stored: the field cast to the item's width.
template <class T>
uint32_t ClipItemNumber(ClipItemForm form, const T& value) {
  switch (form) {
    case ClipItemForm::U16: return static_cast<uint16_t>(value);
    case ClipItemForm::U8: return static_cast<uint8_t>(value);
    default: return static_cast<uint32_t>(value);
  }
}

}  // namespace mxfmeta::tarro
