// A file info turned into the archive clip info that the header and footer
// are written from.
#include <cstring>
#include <ctime>

#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mxfmeta/native/VrkMXFNativeCommon.h"
#include "mxfmeta/native/VrkMXFWriter.h"
#include "toolbox/datetime/TcDate.h"

namespace {

// A record's UTF-16 text as the little-endian bytes of the archive record.
void BytesFromUnits(const char16_t* pUnits, size_t nUnits, uint8_t* pOut) {
  // Copies exactly nUnits units, whatever follows a terminator included, then adds a single zero
  // byte. pOut must therefore hold 2 * nUnits + 1 bytes. The unit 0x4E2D becomes the bytes 2D 4E,
  // whatever the byte order of the host.
  for (size_t i = 0; i < nUnits; ++i) {
    pOut[2 * i] = static_cast<uint8_t>(pUnits[i] & 0xFF);
    pOut[2 * i + 1] = static_cast<uint8_t>(pUnits[i] >> 8);
  }
  pOut[2 * nUnits] = 0;
}

// A null text becomes an empty CString, so the session getters below can be passed on without a
// check.
CString Text(const char* psz) { return CString(psz != nullptr ? psz : ""); }

}  // namespace

// Sets up the block writer first and the archive clip info second, because the format word stored
// in the clip info is read back from the block writer. Both objects must exist before the call. A
// failure in the clip loop returns at once and leaves the records made so far in the list.
uint32_t VrkMXFWriter::FillClipInfo(const VrkMXFInfo& info) {
  VrkMXFBlockWriter& bw = *m_pBlockWriter;
  bw.SetVideoSystem(info.m_nVideoSystem);
  bw.SetVideoStandard(info.m_nVideoStandard);
  bw.SetAspectRatio(info.m_nAspectRatio);
  bw.SetAfd(info.m_nAfd);
  bw.SetProgressive(info.m_nProgressive != 0);
  bw.SetVideoFlag(info.m_nVideoFlag != 0);
  bw.SetDualLink(info.m_nDualLink != 0);
  bw.SetQuadLinkMode(info.m_nQuadLinkMode);
  // A clip information that names no count (0: the AVI, QuickTime, P2 and
  // OP-Atom handlers give that) has one picture at a time, as the server
  // writer takes it.
  bw.SetSimultaneousCount(info.m_byVideosPerClip == 0 ? 1 : info.m_byVideosPerClip);
  bw.SetVideoFormat(qvn::media::OvxVideoCodecOf(info.m_nCompressionType));
  bw.SetVc3Quality(info.m_nDnxHdKind);
  bw.SetProResQuality(info.m_nProResKind);
  // Each audio track counts as four channels: two tracks set channels 0 to 7. Five would ask for
  // 20, but the loop stops at 16, the number of signal types the file info is read for.
  const int nChannels = 4 * info.m_byNumberOfAudioTracks;
  for (int i = 0; i < nChannels && i < 16; ++i) bw.SetAudioFormat(i, info.m_AudioSignalTypes[i]);
  bw.Set296LineFlag(info.m_byBlockByte != 0);
  bw.SetVideoChannelCount(info.m_byNumberOfVideos);
  bw.SetAudioGroupCount(info.m_byNumberOfAudioTracks);
  bw.SetLowResolution(info.m_nLowResolution);

  CMXF_Tarro_ClipInfo& ci = *m_pClipInfo;
  ci.Id_Material = Text(info.m_szMaterialId);
  const int64_t qwCreated = GetGeneratedIdTime(info.m_szMaterialId);
  ci.Qzl_creation_time_GMT = qwCreated;
  {
    // The GMT calendar fields are handed to mktime, which reads them as local time, with -1
    // leaving the daylight saving decision to the library. In a zone one hour ahead of GMT the
    // result is 3600 less than qwCreated and the zone field becomes -1. The division drops part
    // hours. If mktime fails, the GMT value is kept and the zone is 0.
    const std::time_t t = static_cast<std::time_t>(qwCreated);
    std::tm tmCreated{};
    gmtime_r(&t, &tmCreated);
    tmCreated.tm_isdst = -1;
    const std::time_t tLocal = mktime(&tmCreated);
    ci.Qzl_creation_time = tLocal == static_cast<std::time_t>(-1) ? qwCreated : static_cast<int64_t>(tLocal);
    ci.Qzl_creation_time_TimeZone = static_cast<int32_t>((ci.Qzl_creation_time - qwCreated) / 3600);
  }
  const bool bSd = info.IsSD();
  const bool bHd = info.IsHD();
  const qvn::media::OvxVideoCodec type = qvn::media::OvxVideoCodecOf(info.m_nCompressionType);
  ci.video_codec = mxfmeta::native::VideoCodecFromVideoType(type, bSd, info.m_nLowResolution != 0, info.m_nVideoBitrate,
                                                            info.m_nDnxHdKind, info.m_nProResKind, m_nOutputBlockFormat);
  ci.encoding_depth = info.m_nEncodingDepth;
  ci.stored_width = info.m_nStoredWidth;
  ci.stored_height = info.m_nStoredHeight;
  ci.video_rate = info.m_nVideoBitrate;
  using qvn::media::MaterialAudioCodec;
  // Only the first channel decides the codec of the whole file; the others show up just in
  // audio_signal_types below.
  ci.audio_codec = info.m_AudioSignalTypes[0] == 1   ? MaterialAudioCodec::kPcm
                   : info.m_AudioSignalTypes[0] == 2 ? MaterialAudioCodec::kDolbyE
                                                     : MaterialAudioCodec::kOther;
  // Valid only after the block writer setters above have run. The low byte of this word is stored
  // again as table2k_version, so 0x1234 would give 0x34 there.
  ci.video_format = bw.GetFormatWord();
  ci.compression_type = mxfmeta::native::CompressionTypeFromVideoType(type, bHd);
  ci.compression_info = type == qvn::media::OvxVideoCodec::kDnxhd    ? info.m_nDnxHdKind
                        : type == qvn::media::OvxVideoCodec::kProRes ? info.m_nProResKind
                                                                     : 0;
  // The archive numbers the ratios differently: 2 becomes 1, 3 becomes 2, and every other value
  // becomes 0.
  ci.aspect_ratio = info.m_nAspectRatio == 2 ? 1 : info.m_nAspectRatio == 3 ? 2 : 0;
  ci.afd = info.m_nAfd;
  ci.video_system = info.m_nVideoSystem;
  ci.table2k_version = static_cast<int32_t>(ci.video_format & 0xFF);
  ci.nb_videos = info.m_byNumberOfVideos;
  ci.nb_audio_tracks = info.m_byNumberOfAudioTracks;
  ci.audio_type = info.m_nAudioType;
  // A channel of signal type 2 is marked 0 and any other 0xFF. The archive array has 32 entries
  // but the file info is read for 16, so the index test comes first and the upper half is always
  // 0xFF.
  for (int i = 0; i < 32; ++i) ci.audio_signal_types[i] = i < 16 && info.m_AudioSignalTypes[i] == 2 ? 0 : 0xFF;
  ci.dual_link = info.m_nDualLink;
  // This is a flag, not a count: 2 videos per clip give 1, while 0 and 1 both give 0.
  ci.simultaneous_videos = info.m_byVideosPerClip == 2 ? 1 : 0;
  ci.quad_link_mode = info.m_nQuadLinkMode;
  ci.IN = info.m_nIn;
  ci.OUT = info.m_nOut;
  ci.session_date = info.m_qwSessionTime;
  ci.session_date_str = Text(info.GetSessionText(0));
  ci.session_name = Text(info.GetSessionText(1));
  ci.session_sport = Text(info.GetSessionText(2));
  ci.session_competition = Text(info.GetSessionText(3));
  ci.session_competition_level = Text(info.GetSessionText(4));
  ci.session_location = Text(info.GetSessionText(5));
  ci.session_team_a = Text(info.GetSessionText(6));
  ci.session_team_b = Text(info.GetSessionText(7));
  ci.session_keyword_count = info.GetSessionKeywordCount();
  for (int k = 0; k < 4; ++k) ci.session_keywords[k] = Text(info.GetSessionKeyword(k));
  // Empties the list before the loop below fills it, so that a second call does not add its clips
  // to those of the first.
  ci.RemoveAllClipInfos();

  // The creation day in GMT for the clip timecodes. It is worked out afresh because mktime may
  // have changed the fields of the earlier copy.
  std::tm tmCreation{};
  {
    const std::time_t t = static_cast<std::time_t>(qwCreated);
    gmtime_r(&t, &tmCreation);
  }
  for (const VrkMXFClipInfo* clip = info.GetClipInfo(); clip != nullptr; clip = clip->m_pNext) {
    CMXF_Tarro_ClipInfo_Louth* c = ci.CreateClipInfo(CString(clip->m_szUmId), true);
    if (c == nullptr) return Fail(VRKMXFERR_MXF_INFO, "(VrkMXFWriter::SetInfo) CMXF_Tarro_ClipInfo::CreateClipInfo failed");

    // Limits the length to 0 to 32 before it is used as a copy size: -1 becomes 0 and 40 becomes
    // 32.
    const int nVarId = clip->m_nVarIdLength < 0 ? 0 : clip->m_nVarIdLength > 32 ? 32 : clip->m_nVarIdLength;
    if (clip->m_bVarIdUtf16) {
      // The text field only gets a marker here; the id itself goes as raw bytes into the array.
      // Clearing the array first leaves zeros behind a short id.
      c->m_szVarId = "<BINARY>";
      c->m_bVarIdUnicode = 1;
      std::memset(c->m_abVarId, 0, sizeof c->m_abVarId);
      std::memcpy(c->m_abVarId, clip->m_VarId, static_cast<size_t>(nVarId));
    } else {
      c->m_szVarId = CString(reinterpret_cast<const char*>(clip->m_VarId), nVarId);
      c->m_bVarIdUnicode = 0;
    }
    c->m_nVarIdCurSize = static_cast<uint32_t>(nVarId);

    c->m_bClipNameUnicode = clip->m_bClipNameUtf16 ? 1 : 0;
    if (clip->m_bClipNameUtf16) {
      c->m_szClipName = "<UNICODE>";
      BytesFromUnits(clip->m_wszClipName, CMXF_Tarro_ClipInfo_Louth::kNameUnits, c->m_wszClipName);
    } else {
      c->m_szClipName = CString(clip->m_szClipName);
    }
    c->m_szServerName = CString(clip->m_szServerName);

    // The four short-IN date-timecodes; one the record lacks is made from
    // the clip's IN point on the material's creation day, or copied.
    const VrkMXFClipInfo::PackedTc* points[4] = {&clip->m_ShortInLtc, &clip->m_ShortInUserTc,
                                                 &clip->m_ShortInLtcOriginal, &clip->m_ShortInUserTcOriginal};
    // Must stay in the same order as points, since both are walked with one index. Entries 1 and 3
    // are the user timecodes, whose extra values are picked out after the loop.
    uint8_t* targets[4] = {c->m_abLtc, c->m_abUserTc, c->m_abLtcOriginal, c->m_abUserTcOriginal};
    uint8_t base[8] = {};
    const VrkMXFClipInfo::PackedTc* pFirst = nullptr;
    // Takes the first timecode present, in the order of the array, as the stand-by for those that
    // are absent.
    for (const auto* p : points)
      if (pFirst == nullptr && p->bPresent) pFirst = p;
    if (pFirst != nullptr) {
      std::memcpy(base, pFirst->bytes, 8);
    } else {
      TcDate made;
      // Added in 64 bits so that a large IN point and offset cannot overflow. A negative sum
      // starts at 0: IN 100 with offset -150 gives -50, hence 0.
      const int64_t nIn = int64_t{clip->m_nShortIn} + clip->m_nOffsetTc;
      MakeClipTcDate(clip->m_nTcSystem, &tmCreation, nIn < 0 ? 0 : static_cast<int32_t>(nIn), 1, &made);
      if (made.Encode8(false, base) != 8) return Fail(VRKMXFERR_TCDATE, "(VrkMXFWriter::SetInfo) TcDate::Save failed");
    }
    uint8_t extra[4] = {};
    for (int i = 0; i < 4; ++i) {
      TcDate date;
      // Even a timecode that is present is decoded and encoded again rather than copied, because
      // decoding also yields the extra value needed below. Anything but 8 bytes handled ends the
      // call with an error.
      if (date.Decode8(false, points[i]->bPresent ? points[i]->bytes : base) != 8)
        return Fail(VRKMXFERR_TCDATE, "(VrkMXFWriter::SetInfo) TcDate::Load failed");
      if (date.Encode8(false, targets[i]) != 8) return Fail(VRKMXFERR_TCDATE, "(VrkMXFWriter::SetInfo) TcDate::Save failed");
      extra[i] = date.m_nExtra;
    }
    c->m_nTcVersion = 0;
    c->m_nPrimaryTc = clip->m_byPrimaryTc;
    c->m_nPrimaryTcOriginal = clip->m_byOriginalPrimaryTc;
    c->m_nUserTcType = extra[1];
    c->m_nUserTcTypeOriginal = extra[3];

    for (int k = 0; k < 5; ++k) {
      // Each keyword chooses its own form, so one clip can mix UTF-16 and narrow keywords.
      c->m_bKeywordUnicode[k] = clip->m_bKeywordUtf16[k] ? 1 : 0;
      if (clip->m_bKeywordUtf16[k]) {
        c->m_szKeyword[k] = "<UNICODE>";
        BytesFromUnits(clip->m_wszKeywords[k], CMXF_Tarro_ClipInfo_Louth::kKeywordUnits, c->m_wszKeyword[k]);
      } else {
        c->m_szKeyword[k] = CString(clip->m_szKeywords[k]);
      }
    }
    std::memcpy(c->m_abUserBits, clip->m_UserBits, sizeof c->m_abUserBits);
    c->m_nUserNb = clip->m_byUserNumber;
    c->m_nNumClip = clip->m_wClipNumber;
    c->m_cCamera = clip->m_cCamera;
    c->m_nCameraPref = clip->m_byCameraPreference;
    // The signed positions keep their bit pattern in the unsigned fields: -1 is stored as
    // 0xFFFFFFFF.
    c->m_nShortIn = static_cast<uint32_t>(clip->m_nShortIn);
    c->m_nShortOut = static_cast<uint32_t>(clip->m_nShortOut);
    c->m_nShortRef = static_cast<uint32_t>(clip->m_nShortRef);
    c->m_nOffsetTc = clip->m_nOffsetTc;
    c->m_nTcSystem = clip->m_nTcSystem;
    c->m_nRating = static_cast<uint16_t>(clip->m_sRating);
    c->m_nSession = static_cast<uint32_t>(clip->m_nSession);
    c->m_nFillAndKeyType = clip->m_byFillAndKeyType;
    c->m_szFillAndKey = CString(clip->m_szFillAndKeyId);
    c->m_szClipIdSrc = CString(clip->m_szClipIdSrc);
    c->m_bCameraLabelUnicode = clip->m_bCameraLabelUtf16 ? 1 : 0;
    if (clip->m_bCameraLabelUtf16) {
      c->m_szCameraLabel = "<UNICODE>";
      BytesFromUnits(clip->m_wszCameraLabel, CMXF_Tarro_ClipInfo_Louth::kNameUnits, c->m_wszCameraLabel);
    } else {
      c->m_szCameraLabel = CString(clip->m_szCameraLabel);
    }
  }
  return VRKMXFERR_SUCCESS;
}
