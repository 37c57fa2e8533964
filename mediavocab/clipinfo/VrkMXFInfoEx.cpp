/*
 * Fills a clip information record from clip metadata XML and keeps its field positions consistent
 * while media is written. The loading method parses the text, builds the result in a copy and
 * assigns that copy to the record at the end, so a failed load leaves the record as it was. The
 * root name decides the path: one form goes to the static document loader, the other through the
 * MXF clip information, whose linked clip records are converted one by one. Positions are unsigned
 * 32-bit field numbers held partly in signed members, with 0xFFFFFFFF (-1) meaning unset or open,
 * so arithmetic on them is done unsigned and that value is tested for first.
 */
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

#include <log4cxx/logger.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "mediavocab/clipinfo/ClipCodec.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace {

constexpr const char* kDefaultDevice = "Undefined Processing Device";
constexpr uint32_t kNo = VrkMXFInfoEx::kNoField;

using VrkTbx::Log::CoreLog;

// A packed date-timecode of the clip-metadata record, kept as it is when it
// decodes and is not the null date.
void CopyPoint(const uint8_t* pPacked, VrkMXFClipInfo::PackedTc& point) {
  TcDate date;
  // A point that does not decode to the full eight bytes, or decodes to the null date, clears the
  // target, so nothing from an earlier fill stays behind.
  if (date.Decode8(false, pPacked) != 8 || date.IsNull()) {
    point = VrkMXFClipInfo::PackedTc{};
    return;
  }
  // The packed bytes are copied as they came rather than encoded again from the decoded date;
  // decoding serves only as the check.
  point.bPresent = 1;
  std::memcpy(point.bytes, pPacked, sizeof point.bytes);
}

// Text of the first element that matches the path. Empty input, text that does not parse and a
// match that is not an element give an empty string, so callers can't tell these apart. The block
// is parsed anew on each call.
std::string TextOf(const std::string& sXml, const char* pszPath) {
  if (sXml.empty()) return {};
  try {
    xmlpp::DomParserPtr parser(new xmlpp::DomParser());
    parser.parse_memory(sXml);
    const auto* e = dynamic_cast<const xmlpp::Element*>(parser->document->find_first(pszPath));
    return e != nullptr ? e->get_text() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

// Copies one MXF clip record into a clip of the record. Texts that exist in both an 8-bit and a
// Unicode form are chosen by their flag, and the matching setter records which form the clip
// holds.
void FillClip(const CMXF_Tarro_ClipInfo_Louth& c, VrkMXFClipInfo& clip) {
  clip.SetUmId(c.m_szUmId.GetString());
  if (c.m_bVarIdUnicode) {
    // The stored size is capped at 32 bytes, so a larger count in the source can't make the setter
    // read further than that.
    const uint32_t n = c.m_nVarIdCurSize > 32 ? 32 : c.m_nVarIdCurSize;
    clip.SetVarId(c.m_abVarId, static_cast<int>(n), true);
  } else {
    clip.SetVarId(reinterpret_cast<const uint8_t*>(c.m_szVarId.GetString()), c.m_szVarId.GetLength(), false);
  }
  // One buffer serves the clip name, the keywords and the camera label in turn; each conversion
  // overwrites the previous text, so the setter call has to follow its own conversion directly.
  char16_t wsz[13];
  if (c.m_bClipNameUnicode) {
    CMXF_Tarro_ClipInfo_Louth::UnitsFromBytes(c.m_wszClipName, CMXF_Tarro_ClipInfo_Louth::kNameUnits, wsz);
    clip.SetClipNameW(wsz);
  } else {
    clip.SetClipName(c.m_szClipName.GetString());
  }
  clip.SetServerName(c.m_szServerName.GetString());
  for (int k = 0; k < 5; ++k) {
    if (c.m_bKeywordUnicode[k]) {
      CMXF_Tarro_ClipInfo_Louth::UnitsFromBytes(c.m_wszKeyword[k], CMXF_Tarro_ClipInfo_Louth::kKeywordUnits, wsz);
      clip.SetKeywordW(k, wsz);
    } else {
      clip.SetKeyword(k, c.m_szKeyword[k].GetString());
    }
  }
  if (c.m_bCameraLabelUnicode) {
    CMXF_Tarro_ClipInfo_Louth::UnitsFromBytes(c.m_wszCameraLabel, CMXF_Tarro_ClipInfo_Louth::kNameUnits, wsz);
    clip.SetCameraLabelW(wsz);
  } else {
    clip.SetCameraLabel(c.m_szCameraLabel.GetString());
  }
  clip.SetFillAndKeyId(c.m_szFillAndKey.GetString());
  clip.SetClipIdSrc(c.m_szClipIdSrc.GetString());
  std::memcpy(clip.m_UserBits, c.m_abUserBits, sizeof clip.m_UserBits);
  clip.m_byUserNumber = c.m_nUserNb;
  clip.m_wClipNumber = c.m_nNumClip;
  clip.m_cCamera = c.m_cCamera;
  clip.m_byCameraPreference = static_cast<uint8_t>(c.m_nCameraPref);
  clip.m_nShortIn = static_cast<int32_t>(c.m_nShortIn);
  clip.m_nShortOut = static_cast<int32_t>(c.m_nShortOut);
  clip.m_nShortRef = static_cast<int32_t>(c.m_nShortRef);
  clip.m_nOffsetTc = c.m_nOffsetTc;
  clip.m_nTcSystem = c.m_nTcSystem;
  clip.m_sRating = static_cast<int16_t>(c.m_nRating);
  clip.m_nSession = static_cast<int32_t>(c.m_nSession);
  clip.m_byFillAndKeyType = static_cast<uint8_t>(c.m_nFillAndKeyType);
  clip.m_byPrimaryTc = c.m_nPrimaryTc;
  clip.m_byOriginalPrimaryTc = c.m_nPrimaryTcOriginal;
  // Without a timecode version the four packed points are not looked at, and the clip keeps the
  // points it was constructed with.
  if (c.m_nTcVersion != CMXF_Tarro_ClipInfo_Louth::kNoTcVersion) {
    CopyPoint(c.m_abLtc, clip.m_ShortInLtc);
    CopyPoint(c.m_abUserTc, clip.m_ShortInUserTc);
    CopyPoint(c.m_abLtcOriginal, clip.m_ShortInLtcOriginal);
    CopyPoint(c.m_abUserTcOriginal, clip.m_ShortInUserTcOriginal);
  }
}

}  // namespace

// A null device name falls back to the default text. The name is kept apart from
// m_szProcessingDevice, which loading may fill later.
VrkMXFInfoEx::VrkMXFInfoEx(const char* pszProcessingDevice)
    : m_szDefaultProcessingDevice(pszProcessingDevice != nullptr ? pszProcessingDevice : kDefaultDevice) {
  SetMaterialId("");
  m_nVideoBitrate = 0;
}

VrkMXFInfoEx::~VrkMXFInfoEx() = default;

// The device read from metadata wins; the constructor's name stands in while that one is empty.
// The result refers to a member, so it changes or ends with the record.
const std::string& VrkMXFInfoEx::GetProcessingDevice() const {
  return m_szProcessingDevice.empty() ? m_szDefaultProcessingDevice : m_szProcessingDevice;
}

std::string VrkMXFInfoEx::GetAssetGUID() const { return TextOf(m_szOtherClipInfosXml, "//AssetGUID"); }

std::string VrkMXFInfoEx::GetLongClipNameFromOtherInfos() const {
  return TextOf(m_szOtherClipInfosXml, "//LongClipName");
}

void VrkMXFInfoEx::SetTargetName(const char* pszName, int32_t nTargetType) {
  m_szTargetName = pszName != nullptr ? pszName : "";
  // Both name and type must be stored before the clip number is derived, because the derivation
  // reads the two members.
  m_nTargetType = nTargetType;
  DeriveClipNumberFromTargetName();
}

// Takes the clip number and camera from the file name of an Ovx FTP target. For
// "/clips/000123B.mxf" the name is "000123B.mxf", the first six characters give 123 and the
// seventh gives camera 'B'. Other target types, an empty name or a record without a clip change
// nothing.
void VrkMXFInfoEx::DeriveClipNumberFromTargetName() {
  VrkMXFClipInfo* clip = GetClipInfo();
  if (m_nTargetType != kTargetOvxFtp || clip == nullptr || m_szTargetName.empty()) return;
  const std::size_t slash = m_szTargetName.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? m_szTargetName : m_szTargetName.substr(slash + 1);
  // The camera is read at index 6, so a name of six characters or fewer is left alone.
  if (name.size() <= 6) return;
  clip->m_cCamera = name[6];
  clip->m_wClipNumber = static_cast<uint16_t>(std::atoi(name.substr(0, 6).c_str()));
}

void VrkMXFInfoEx::EnsureMinimumIn() {
  // Field numbers are unsigned: -1 (unset) is not below 1000, and moves wrap.
  const uint32_t in = static_cast<uint32_t>(m_nIn);
  if (in >= 1000) {
    m_nFieldOffset = 0;
    return;
  }
  // The amount added to each position. With IN 400 it is 600: IN becomes 1000, an OUT of 900
  // becomes 1500, and a timecode offset of 50 becomes -550, so position plus offset is 450 both
  // before and after.
  const uint32_t a = 1000 - in;
  auto plus = [a](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + a); };
  // Unset or open positions must keep their marker value; adding to it would wrap it into a small,
  // valid-looking field number.
  auto moveSet = [&](int32_t& v) {
    if (static_cast<uint32_t>(v) != kNo) v = plus(v);
  };
  auto moveSetU = [a](uint32_t& v) {
    if (v != kNo) v += a;
  };
  m_nIn = 1000;
  moveSet(m_nOut);
  moveSetU(m_ulMediaLimitIn);
  moveSetU(m_ulMediaLimitOut);
  moveSetU(m_ulGopStartField);
  if (VrkMXFClipInfo* clip = GetClipInfo()) {
    // The offset moves the opposite way to the positions, which is what keeps the timecodes
    // unchanged.
    clip->m_nOffsetTc = static_cast<int32_t>(static_cast<uint32_t>(clip->m_nOffsetTc) - a);
    clip->m_nShortIn = plus(clip->m_nShortIn);
    clip->m_nShortRef = plus(clip->m_nShortRef);
    moveSet(clip->m_nShortOut);
  }
}

// With IN 1000 and 250 written positions the end becomes 1250. While m_nFileGrowing is 1, a limit
// or short OUT that is open stays open but one that already has a value moves along; once the
// record no longer grows, the same call closes both.
void VrkMXFInfoEx::UpdateWrittenRange() {
  const bool bGrowing = m_nFileGrowing == 1;
  m_nOut = static_cast<int32_t>(static_cast<uint32_t>(m_nIn) + m_ulWrittenPositions);
  if (!(bGrowing && m_ulMediaLimitOut == kNo)) m_ulMediaLimitOut = static_cast<uint32_t>(m_nOut);
  if (VrkMXFClipInfo* clip = GetClipInfo()) {
    if (!(bGrowing && static_cast<uint32_t>(clip->m_nShortOut) == kNo)) clip->m_nShortOut = m_nOut;
  }
}

std::string VrkMXFInfoEx::GetCodecDisplayName() const {
  qvn::clipinfo::RecordCodec codec;
  codec.type = m_nVideoCodec;
  // The subtype has a separate member for DNxHD and for ProRes; for other codecs it is 0.
  codec.subType = m_nVideoCodec == qvn::media::OvxVideoCodec::kDnxhd    ? m_nDnxHdKind
                  : m_nVideoCodec == qvn::media::OvxVideoCodec::kProRes ? m_nProResKind
                                                                                          : 0;
  codec.lowResolution = m_nLowResolution != 0;
  return qvn::clipinfo::GetCodecDisplayName(codec, m_nVideoStandard, m_nVideoBitrate);
}

uint32_t VrkMXFInfoEx::GetGopStartField() const {
  return m_ulGopStartField == kNo ? static_cast<uint32_t>(m_nIn) : m_ulGopStartField;
}

bool VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(const std::string& sXml) {
  CMXF_Tarro_ClipInfo ci;
  std::string otherInfos;
  bool bLimits = false;
  try {
    xmlpp::DomParserPtr parser(new xmlpp::DomParser());
    parser.parse_memory(sXml);
    const xmlpp::Element* root = parser->document->get_root_node();
    // The comparison is case-sensitive, and that is what separates the two forms: "Vrk_Metadatas"
    // is handled here, "VRK_Metadatas" by the code below.
    if (root != nullptr && root->name == "Vrk_Metadatas") {
      // The document loader writes into its target as it goes and can still return false, so it
      // works on a copy that replaces this record only on success.
      VrkMXFInfoEx loaded(*this);
      if (!LoadFromVrkMetadatasXMLDoc(*parser->document, loaded, -1, std::string())) return false;
      *this = loaded;
      return true;
    }
    ci.LoadXmlDocument(parser->document, false, false, CoreLog());
    xmlpp::Node* other = parser->document->find_first("//Other_Clip_Infos");
    if (other == nullptr) other = parser->document->find_first("//Halvorin_Clip_Infos");
    if (auto* e = dynamic_cast<xmlpp::Element*>(other)) otherInfos = e->write_to_string();
    // Remembers whether the document carries limits at all, since the clip record's limit members
    // alone don't tell an absent element from a value.
    bLimits = parser->document->find_first("//Ovx_Limit_IN") != nullptr;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(CoreLog(), "VrkMXFInfoEx::LoadFromVrkMetadatasXMLString: " << e.what());
    return false;
  }

  // Clear and Init come from the base class, so fields added by this class and not assigned below,
  // such as the target name, keep this record's values.
  VrkMXFInfoEx info(*this);
  info.Clear();
  info.Init();
  info.SetMaterialId(ci.Id_Material.GetString());
  // One word packs several values: bits 24 to 27 are the video system, bits 28 to 31 the standard
  // counted from zero, bit 22 the progressive flag. 0x12400000 gives system 2, standard 1 + 1 = 2
  // and progressive 1.
  const uint32_t w = ci.video_format;
  info.m_nVideoSystem = static_cast<int32_t>((w >> 24) & 0xF);
  info.m_nVideoStandard = static_cast<int32_t>(w >> 28) + 1;
  info.m_nProgressive = (w >> 22) & 1;
  info.m_nAspectRatio = ci.aspect_ratio == 1 ? 2 : ci.aspect_ratio == 2 ? 3 : 0;
  info.m_nDualLink = ci.dual_link;
  info.m_byNumberOfVideos = static_cast<uint8_t>(ci.nb_videos);
  info.m_byNumberOfAudioTracks = static_cast<uint8_t>(ci.nb_audio_tracks);
  info.m_nAudioType = ci.audio_type;
  info.m_nVideoBitrate = ci.video_rate;
  info.m_nEncodingDepth = ci.encoding_depth;
  info.m_nFileFirstField = ci.file_field_in;
  info.m_nFileEndField = ci.file_field_out;
  info.m_nIn = ci.IN;
  info.m_nOut = ci.OUT;
  // Needs the progressive flag, so it must come after the format word has been unpacked.
  const qvn::clipinfo::RecordCodec codec = qvn::clipinfo::CodecFromClipCode(ci.video_codec, info.m_nProgressive != 0);
  info.m_nVideoCodec = codec.type;
  info.m_nLowResolution = codec.lowResolution ? 1 : 0;
  if (codec.type == qvn::media::OvxVideoCodec::kDnxhd) info.m_nDnxHdKind = codec.subType;
  if (codec.type == qvn::media::OvxVideoCodec::kProRes) info.m_nProResKind = codec.subType;
  info.m_nAfd = ci.afd < 0 ? 0 : ci.afd;
  for (int i = 0; i < 16; ++i) {
    const uint8_t t = ci.audio_signal_types[i];
    info.m_AudioSignalTypes[i] = t == 0 ? 2 : t == 0xFF ? 1 : 0;
  }
  // Each audio track stands for four mono channels, with 16 as the upper bound: 3 tracks give 12,
  // 5 tracks give 16.
  info.m_nAudioChannels = ci.nb_audio_tracks * 4 > 16 ? 16 : ci.nb_audio_tracks * 4;
  info.m_nFileGrowing = ci.file_growing;
  info.m_nFileFormatHiRes = ci.file_format_hires;
  info.m_szProcessingDevice = ci.processing_device.str();
  // A creation time of 0 counts as not given and becomes -1, the member's unset value.
  info.m_creationTime = ci.Qzl_creation_time != 0 ? ci.Qzl_creation_time : -1;
  info.m_szOtherClipInfosXml = otherInfos;
  // These members belong to this class, so the base reset does not reach them; without these lines
  // the limits and GOP start of the previous media would survive.
  info.m_ulMediaLimitIn = kNo;
  info.m_ulMediaLimitOut = kNo;
  info.m_ulGopStartField = kNo;
  for (const CMXF_Tarro_ClipInfo_Louth* c = ci.GetFirstClipInfo(); c != nullptr; c = c->m_pNext) {
    VrkMXFClipInfo clip;
    FillClip(*c, clip);
    // A clip that can't be added fails the whole load; only the copy has been changed by then.
    if (info.AddClipInfo(clip) != 0) {
      LOG4CXX_ERROR(CoreLog(), "VrkMXFInfoEx::LoadFromVrkMetadatasXMLString: clip record not added");
      return false;
    }
    // The record has a single pair of limits and one serial number, so they come from the first
    // clip and later clips don't overwrite them.
    if (c == ci.GetFirstClipInfo() && bLimits) {
      info.m_ulMediaLimitIn = c->m_nLimitIn;
      info.m_ulMediaLimitOut = c->m_nLimitOut;
      info.m_nSerialNumber = static_cast<int32_t>(c->m_nSerialNumber);
    }
  }
  *this = info;
  return true;
}
