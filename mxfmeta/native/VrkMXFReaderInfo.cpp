// The archive clip info of an open file turned back into a file info.
#include <cstring>
#include <ctime>

#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/common/VideoStandard.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mxfmeta/native/VrkMXFNativeCommon.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "toolbox/datetime/TcDate.h"

namespace {


// A short-IN date-timecode of the archive record into the file-info record
// through its setter; false when the stored value cannot be decoded.
bool LoadShortIn(const uint8_t* pPacked, VrkMXFClipInfo& clip, int nWhich) {
  // nWhich picks the setter: 0 is the LTC, 1 the user timecode, 2 and 3 their originals, the same
  // order in which GetInfo lists its four sources. The decode serves only as a check of the packed
  // bytes; the values handed on come from SplitClipTcDate, which reads those bytes again.
  TcDate date;
  if (date.Decode8(false, pPacked) != 8) return false;
  int nSystem = 0, nSource = 0;
  std::tm tmDate{};
  int32_t nField = 0;
  SplitClipTcDate(pPacked, &nSystem, &tmDate, &nField, &nSource);
  // A negative field number is refused before it reaches a setter. The setter's own result counts
  // too: anything other than 8 is reported as false.
  if (nField < 0) return false;
  switch (nWhich) {
    case 0:
      return clip.SetShortInLtc(nSystem, &tmDate, nField) == 8;
    case 1:
      return clip.SetShortInUserTc(nSystem, &tmDate, nField, nSource) == 8;
    case 2:
      return clip.SetShortInLtcOriginal(nSystem, &tmDate, nField) == 8;
    default:
      return clip.SetShortInUserTcOriginal(nSystem, &tmDate, nField, nSource) == 8;
  }
}

}  // namespace

// Needs an open file and reads the header again at each call, so a footer that has appeared since
// Open is noticed here. Until that read succeeds info is untouched; afterwards it is cleared, and
// a later error leaves it partly filled.
uint32_t VrkMXFReader::GetInfo(VrkMXFInfo& info) {
  if (!IsOpen()) return VRKMXFERR_UNSUCCESSFUL;
  CMXF_Tarro_ClipInfo& ci = *m_pClipInfo;
  int nFooter = 0;
  const int nResult = m_pFileReader->GetHeaderData(&ci, true, &nFooter, 0);
  if (nResult != 0)
    return Fail(VRKMXFERR_MXF_READ, "(VrkMXFReader::GetInfo) CMXF_Tarro_FileReader::GetHeaderData failed: result=%d",
                nResult);
  // The flag is raised here but not lowered: once a footer has been seen, the field range below
  // comes from the clip info and not from the block scan.
  if (nFooter != 0 && !m_bFooterFound) {
    Log("(VrkMXFReader::GetInfo) CMXF_Tarro_FileReader::GetHeaderData - Valid footer found");
    m_bFooterFound = true;
  }

  info.Clear();
  info.Init();
  info.SetMaterialId(ci.Id_Material.GetString());
  // The format word is split by bits: 28 to 31 hold the standard less one, 24 to 27 the system, 23
  // the video flag and 22 progressive. 0x10C00000 gives standard 2, system 0 and both flags 1.
  const uint32_t dwWord = ci.video_format;
  info.m_nVideoSystem = static_cast<int32_t>((dwWord >> 24) & 0xF);
  info.m_nVideoStandard = static_cast<int32_t>(dwWord >> 28) + 1;
  info.m_nProgressive = (dwWord >> 22) & 1;
  info.m_nVideoFlag = (dwWord >> 23) & 1;
  // The two records number the ratios differently: 1 becomes 2, 2 becomes 3, and other values
  // become 0.
  info.m_nAspectRatio = ci.aspect_ratio == 1 ? 2 : ci.aspect_ratio == 2 ? 3 : 0;
  info.m_nAfd = ci.afd;
  info.m_nDualLink = ci.dual_link;
  info.m_nQuadLinkMode = ci.quad_link_mode;
  // Depends on the standard set above. UHD 2160 gives 4 whatever simultaneous_videos says; for
  // other standards a non-zero simultaneous_videos gives 2.
  info.m_byVideosPerClip = info.m_nVideoStandard == mxfmeta::INFO_STD_UHD_2160 ? 4 : ci.simultaneous_videos ? 2 : 1;
  const bool bHd = info.IsHD();
  info.m_nCompressionType = qvn::media::Code(mxfmeta::native::VideoTypeFromCompressionType(ci.compression_type, bHd));
  // Only the two end values map to codes of their own: 0 turns into 2 and 0xFF into 1, while 1 to
  // 0xFE turn into 0.
  for (int i = 0; i < 16; ++i) {
    const uint8_t t = ci.audio_signal_types[i];
    info.m_AudioSignalTypes[i] = t == 0 ? 2 : t == 0xFF ? 1 : 0;
  }
  info.m_byBlockByte = static_cast<uint8_t>(m_n296LineFlag);
  info.m_byNumberOfVideos = static_cast<uint8_t>(ci.nb_videos);
  info.m_byNumberOfAudioTracks = static_cast<uint8_t>(ci.nb_audio_tracks);
  info.m_nAudioType = ci.audio_type;
  using qvn::media::ClipCodec;
  const ClipCodec nCodec = ci.video_codec;
  info.m_nLowResolution = nCodec == ClipCodec::kSdMjpegLowRes ? 1 : 0;
  // The three IMX codecs imply their rate, so video_rate counts only for other codecs: a kImx40
  // file reports 40 whatever video_rate holds.
  info.m_nVideoBitrate = nCodec == ClipCodec::kImx30   ? 30
                         : nCodec == ClipCodec::kImx40 ? 40
                         : nCodec == ClipCodec::kImx50 ? 50
                                                       : ci.video_rate;
  info.m_nDnxHdKind = nCodec == ClipCodec::kDnxhd8Low     ? 1
                      : nCodec == ClipCodec::kDnxhd8High  ? 2
                      : nCodec == ClipCodec::kDnxhd10High ? 3
                                                          : 0;
  info.m_nProResKind = nCodec == ClipCodec::kProRes422     ? 1
                       : nCodec == ClipCodec::kProRes422Hq ? 2
                       : nCodec == ClipCodec::kProRes422Lt ? 3
                                                           : 0;
  info.m_nEncodingDepth = ci.encoding_depth;
  info.m_nStoredWidth = ci.stored_width;
  info.m_nStoredHeight = ci.stored_height;
  // Without a footer both scanned boundaries must be known, so a half-known range is not reported;
  // the two fields then stay as Clear and Init left them.
  if (m_bFooterFound) {
    info.m_nFileFirstField = ci.file_field_in;
    info.m_nFileEndField = ci.file_field_out;
  } else if (m_bFldInKnown && m_bFldOutKnown) {
    // No index yet: the boundaries found in the blocks so far.
    info.m_nFileFirstField = static_cast<int32_t>(m_dwFldIn);
    info.m_nFileEndField = static_cast<int32_t>(m_dwFldOut);
  }
  info.m_nIn = ci.IN;
  info.m_nOut = ci.OUT;
  info.m_qwSessionTime = ci.session_date;

  uint32_t dwResult = VRKMXFERR_SUCCESS;
  // Keeps the first failure. Later setters still run, so one refused string does not stop the
  // other session texts, but no clip is added once dwResult is set.
  auto keep = [&dwResult](uint32_t r) {
    if (dwResult == 0) dwResult = r;
  };
  keep(info.SetSessionDate(ci.session_date_str.GetString()));
  keep(info.SetSessionName(ci.session_name.GetString()));
  keep(info.SetSessionSport(ci.session_sport.GetString()));
  keep(info.SetSessionCompetition(ci.session_competition.GetString()));
  keep(info.SetSessionCompetitionLevel(ci.session_competition_level.GetString()));
  keep(info.SetSessionLocation(ci.session_location.GetString()));
  keep(info.SetSessionTeamA(ci.session_team_a.GetString()));
  keep(info.SetSessionTeamB(ci.session_team_b.GetString()));
  // The stored count is clamped to 0 through 4 before it limits the index: -1 reads no keyword, 7
  // reads four.
  const int nKeywords = ci.session_keyword_count < 0 ? 0 : ci.session_keyword_count > 4 ? 4 : ci.session_keyword_count;
  for (int k = 0; k < nKeywords; ++k) keep(info.AddSessionKeyword(ci.session_keywords[k].GetString()));
  if (dwResult != 0) return dwResult;

  for (const CMXF_Tarro_ClipInfo_Louth* c = ci.GetFirstClipInfo(); c != nullptr; c = c->m_pNext) {
    VrkMXFClipInfo clip;
    clip.SetUmId(c->m_szUmId.GetString());
    // The stored size of a Unicode id is capped at 32, so a larger value cannot lengthen the read
    // from m_abVarId.
    if (c->m_bVarIdUnicode) {
      const uint32_t n = c->m_nVarIdCurSize > 32 ? 32 : c->m_nVarIdCurSize;
      clip.SetVarId(c->m_abVarId, static_cast<int>(n), true);
    } else {
      clip.SetVarId(reinterpret_cast<const uint8_t*>(c->m_szVarId.GetString()), c->m_szVarId.GetLength(), false);
    }
    // One scratch buffer serves the clip name, the keywords and the camera label, so each
    // conversion must be followed by its setter before the next one overwrites it.
    char16_t wsz[13];
    if (c->m_bClipNameUnicode) {
      CMXF_Tarro_ClipInfo_Louth::UnitsFromBytes(c->m_wszClipName, CMXF_Tarro_ClipInfo_Louth::kNameUnits, wsz);
      clip.SetClipNameW(wsz);
    } else {
      clip.SetClipName(c->m_szClipName.GetString());
    }
    clip.SetServerName(c->m_szServerName.GetString());

    // A record marked kNoTcVersion skips the timecodes. Otherwise all four must load: the first
    // failure ends GetInfo, with the clips added earlier still in info.
    if (c->m_nTcVersion != CMXF_Tarro_ClipInfo_Louth::kNoTcVersion) {
      const uint8_t* points[4] = {c->m_abLtc, c->m_abUserTc, c->m_abLtcOriginal, c->m_abUserTcOriginal};
      for (int i = 0; i < 4; ++i)
        if (!LoadShortIn(points[i], clip, i))
          return Fail(VRKMXFERR_INVALID_DATA, "(VrkMXFReader::GetInfo) TcDate::Load failed");
    }
    for (int k = 0; k < 5; ++k) {
      if (c->m_bKeywordUnicode[k]) {
        CMXF_Tarro_ClipInfo_Louth::UnitsFromBytes(c->m_wszKeyword[k], CMXF_Tarro_ClipInfo_Louth::kKeywordUnits, wsz);
        clip.SetKeywordW(k, wsz);
      } else {
        clip.SetKeyword(k, c->m_szKeyword[k].GetString());
      }
    }
    // The size is the destination's, so m_abUserBits must be at least as long.
    std::memcpy(clip.m_UserBits, c->m_abUserBits, sizeof clip.m_UserBits);
    clip.m_byUserNumber = c->m_nUserNb;
    clip.m_wClipNumber = c->m_nNumClip;
    clip.m_cCamera = c->m_cCamera;
    clip.m_byCameraPreference = static_cast<uint8_t>(c->m_nCameraPref);
    clip.m_nShortIn = static_cast<int32_t>(c->m_nShortIn);
    clip.m_nShortOut = static_cast<int32_t>(c->m_nShortOut);
    clip.m_nShortRef = static_cast<int32_t>(c->m_nShortRef);
    clip.m_nOffsetTc = c->m_nOffsetTc;
    clip.m_nTcSystem = c->m_nTcSystem;
    clip.m_sRating = static_cast<int16_t>(c->m_nRating);
    clip.m_nSession = static_cast<int32_t>(c->m_nSession);
    clip.m_byFillAndKeyType = static_cast<uint8_t>(c->m_nFillAndKeyType);
    clip.m_byPrimaryTc = c->m_nPrimaryTc;
    clip.m_byOriginalPrimaryTc = c->m_nPrimaryTcOriginal;
    clip.SetFillAndKeyId(c->m_szFillAndKey.GetString());
    clip.SetClipIdSrc(c->m_szClipIdSrc.GetString());
    if (c->m_bCameraLabelUnicode) {
      CMXF_Tarro_ClipInfo_Louth::UnitsFromBytes(c->m_wszCameraLabel, CMXF_Tarro_ClipInfo_Louth::kNameUnits, wsz);
      clip.SetCameraLabelW(wsz);
    } else {
      clip.SetCameraLabel(c->m_szCameraLabel.GetString());
    }
    const uint32_t r = info.AddClipInfo(clip);
    if (r != 0) return r;
  }
  return VRKMXFERR_SUCCESS;
}
