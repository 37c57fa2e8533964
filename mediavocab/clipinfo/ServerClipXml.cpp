// The server's clip table of a clip information record: the XML file an Ovx
// server keeps beside each clip.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/VideoSystem.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "zok/core/params/codec_tables.h"

namespace {

// Marks a field number that is not set. The record holds field numbers as signed values, so they
// are cast to uint32_t before they are compared with it.
constexpr uint32_t kNo = VrkMXFInfoEx::kNoField;
constexpr int kStdHd720 = 3;
constexpr int kStdHd1080 = 4;
constexpr int kStdUhd2160 = 6;
constexpr int kAspect16x9 = 3;

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// UTF-16 units as little-endian bytes.
std::string HexUnits(const char16_t* p, size_t nUnits) {
  std::string s;
  char b[5];
  for (size_t i = 0; i < nUnits; ++i) {
    // The low byte goes first, so "A" (0x0041) is written as "4100". NUL units are written too,
    // which makes the length fixed: 12 units always give 48 digits.
    std::snprintf(b, sizeof b, "%02X%02X", p[i] & 0xFF, (p[i] >> 8) & 0xFF);
    s += b;
  }
  return s;
}

// Strips blanks and tabs only. Text made of nothing else comes back empty, which lets callers test
// empty() to leave an element out. The pointer must not be null, since a std::string is built from
// it.
std::string Trim(const char* psz) {
  std::string s(psz);
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::string Str(int64_t v) { return std::to_string(v); }

// A field number (unsigned) moved by the server field offset.
std::string Field(int32_t nField, int64_t nOffset) {
  // The sum is made in 64 bits, so a negative offset works, and is then cut to 32 bits: field 10
  // with offset -4 gives "6".
  return std::to_string(static_cast<uint32_t>(static_cast<int64_t>(static_cast<uint32_t>(nField)) + nOffset));
}

// Takes the nominal rate from the ProRes table for the variant, video system and picture size. Any
// kind other than 1 or 2 counts as LT, and a standard other than 1080 or 720 is looked up as "not
// set".
int32_t ProResRate(const VrkMXFInfo& info) {
  using V = zok::ProResVideoParameters;
  const V::ProResCodecVariant variant = info.m_nProResKind == 1   ? V::ProResCodecVariant_Standard
                                        : info.m_nProResKind == 2 ? V::ProResCodecVariant_HQ
                                                                  : V::ProResCodecVariant_LT;
  const zok::VideoResolution res = info.m_nVideoStandard == kStdHd1080  ? zok::VideoResolution_1920x1080
                                   : info.m_nVideoStandard == kStdHd720 ? zok::VideoResolution_1280x720
                                                                        : zok::VideoResolution_NotSet;
  try {
    const auto rate = static_cast<int32_t>(
        zok::GetProResVideoRateMbps(variant, VrkTbx::ClampVideoSystem(info.m_nVideoSystem), res));
    // The record's own rate is used only from 80 up to just below the nominal one. With a nominal
    // rate of 185, a record rate of 120 gives 120, while 60 or 200 gives 185.
    if (info.m_nVideoBitrate >= 80 && info.m_nVideoBitrate < rate) return info.m_nVideoBitrate;
    return rate;
  } catch (const std::exception&) {
    return 0;  // no nominal rate for this picture
  }
}

// Compression type (-1: not written) and rate by the record's codec.
std::pair<int32_t, int32_t> Compression(const VrkMXFInfo& info, qvn::media::OvxVideoCodec nCodec) {
  using qvn::media::OvxVideoCodec;
  const int32_t r = info.m_nVideoBitrate;
  // The M-JPEG, MPEG-2, IMX and DNxHD cases pass on the record's bit rate. ProRes works its rate
  // out, and the remaining codecs get a fixed figure whatever the record says.
  switch (nCodec) {
    case OvxVideoCodec::kMjpeg: return {info.m_nVideoStandard > 2 ? 1 : 0, r};
    case OvxVideoCodec::kMjpegHd: return {0, r};
    case OvxVideoCodec::kMpeg2Intra: return {2, r};
    case OvxVideoCodec::kImx: return {3, r};
    case OvxVideoCodec::kDnxhd: return {4, r};
    case OvxVideoCodec::kProRes: return {5, ProResRate(info)};
    case OvxVideoCodec::kDvcProHdP: return {6, 100};
    case OvxVideoCodec::kDvcProHdI: return {7, 100};
    case OvxVideoCodec::kDvcPro50: return {8, 50};
    case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kXavcIntra100A: {
      // Only 1080 pictures whose video type is not 3 get the higher rate. An AVC-Intra 100 P
      // record in 1080 gives {9, 222}, and the same record with video type 3 gives {9, 111}.
      const int32_t rate = info.m_nVideoStandard == kStdHd1080 && info.m_nVideoType != 3 ? 222 : 111;
      return {nCodec == qvn::media::OvxVideoCodec::kAvcIntra100P ? 9 : 13, rate};
    }
    case OvxVideoCodec::kAvcIntra100I: return {10, 111};
    case OvxVideoCodec::kXavcIntra100B: return {14, 111};
    case OvxVideoCodec::kAvcIntra50P: return {11, 50};
    case OvxVideoCodec::kAvcIntra50I: return {12, 50};
    case OvxVideoCodec::kXavcIntra50A: return {15, 50};
    case OvxVideoCodec::kXavcIntra50B: return {16, 50};
    case OvxVideoCodec::kXdcamHd: return {-1, 50};
    case OvxVideoCodec::kClipTableCode64: return {64, 0};
    default: return {-1, 0};
  }
}

}  // namespace

// The fixed flags ask for the IN and OUT elements (bit 0) and for a time code offset worked out
// from the original LTC when there is one (0x10000).
std::string VrkMXFInfoEx::BuildServerClipXml(uint32_t nWidth, uint32_t nLines, bool bVersion12,
                                             const std::string& sClipFileName) const {
  return WriteClipTableText(nWidth, nLines, bVersion12, sClipFileName, 0x10001);
}

// The zero width and line count leave the frame size elements out. Bit 0x10 of the flags selects
// the extended layout.
std::string VrkMXFInfoEx::GetClipTableXmlString(const std::string& sClipPath, uint32_t nFlags) const {
  return WriteClipTableText(0, 0, (nFlags & 0x10) != 0, sClipPath, nFlags);
}

// Gives the caller the tree itself, so the rewriting of the XML declaration done in
// WriteClipTableText does not apply here.
std::unique_ptr<xmlpp::Document> VrkMXFInfoEx::BuildClipTableXml(const std::string& sClipPath,
                                                                 uint32_t nFlags) const {
  return WriteClipTable(0, 0, (nFlags & 0x10) != 0, sClipPath, nFlags);
}

std::string VrkMXFInfoEx::WriteClipTableText(uint32_t nWidth, uint32_t nLines, bool bVersion12,
                                             const std::string& sClipFileName, uint32_t nFlags) const {
  std::string text = WriteClipTable(nWidth, nLines, bVersion12, sClipFileName, nFlags)->write_to_string_formatted();
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The match includes the line break, so the root element follows the short declaration on the
  // same line. Text that starts in another way is left as it is.
  if (text.compare(0, decl.size(), decl) == 0) text.replace(0, decl.size(), "<?xml version=\"1.0\"?>");
  return text;
}

std::unique_ptr<xmlpp::Document> VrkMXFInfoEx::WriteClipTable(uint32_t nWidth, uint32_t nLines, bool bVersion12,
                                                              const std::string& sClipFileName,
                                                              uint32_t nFlags) const {
  const VrkMXFClipInfo* c = GetClipInfo();
  // Stands in when the record has no clip information, so the code below can read through c
  // without null checks. It must live as long as c is used, hence its place at function level.
  const VrkMXFClipInfo empty;
  if (c == nullptr) c = &empty;
  const int64_t o = m_nFieldOffset;
  const bool bExtended = bVersion12;
  const std::size_t slash = sClipFileName.find_last_of("/\\");
  const std::string s = slash == std::string::npos ? sClipFileName : sClipFileName.substr(slash + 1);

  auto doc = std::make_unique<xmlpp::Document>();
  doc->add_processing_instruction("xml", "version=\"1.0\"");
  xmlpp::Element* root = doc->create_root_node("DADEVIVAVOD");
  // Each call appends a new element to the root, so the order of the calls is the order of the
  // elements in the file.
  auto add = [root](const char* name, const std::string& value) { root->add_child(name)->add_child_text(value); };

  // Gathers one bit for each text written as UTF-16 hexadecimal: 512 for the clip name, 16 down to
  // 1 for keywords 0 to 4, and 8192 for the VarId. A UTF-16 clip name with a UTF-16 keyword 0
  // gives 528.
  uint32_t nUnicode = 0;
  // Created now to hold its place as the first child; its text is known only after all the other
  // elements are written.
  xmlpp::Element* unicode = root->add_child("UNICODEFLAG");
  if (c->m_bClipNameUtf16) {
    add("CLIPNAME", HexUnits(c->m_wszClipName, 12));
    nUnicode += 512;
  } else {
    add("CLIPNAME", c->m_szClipName);
  }
  add("XML_FLAG", "1");
  // atoi stops at the first character that is not a digit, so a file name starting "123456A" gives
  // the number 123456 here and camera "A" below. A name without leading digits gives 0.
  add("NUMCLIPQZL", Str(std::atoi(s.substr(0, 7).c_str())));
  add("CAMERA", s.size() > 6 ? s.substr(6, 1) : std::string());

  const qvn::media::OvxVideoCodec nCodec = m_nVideoCodec;
  // The two layouts number the same states differently: video type 3 is status 4 here and 64 in
  // the other branch. This one also keeps the encoding depth in an element of its own instead of
  // adding it to the status.
  if (bExtended) {
    const int32_t t = m_nVideoType;
    const int32_t status = t == 3 ? 4 : t == 1 ? 12 : t == 4 ? 128 : 0;
    const int32_t essence = m_nEncodingDepth == 1 ? 32 : m_nEncodingDepth == 2 ? 64 : 0;
    if (status != 0) add("STATUS", Str(status));
    if (essence != 0) add("ESSENCESTATUS", Str(essence));
    add("ASPECTRATIOAFD", Str(m_nAfd));
    const int32_t sub = nCodec == qvn::media::OvxVideoCodec::kDnxhd    ? m_nDnxHdKind
                        : nCodec == qvn::media::OvxVideoCodec::kProRes ? m_nProResKind
                                                                                         : 0;
    // A kind outside 1 to 3, or a codec that is neither DNxHD nor ProRes, is written as 0.
    add("VIDEOCOMPRESSIONINFO", Str(sub >= 1 && sub <= 3 ? sub : 0));
  } else {
    // The parts are added into one number. Video type 1 with encoding depth 2 and DNxHD kind 3
    // gives 192 + 512 + 2048 = 2752. A total of 0 writes no element.
    int32_t status = m_nVideoType == 3 ? 64 : m_nVideoType == 1 ? 192 : 0;
    if (m_nEncodingDepth == 1) status += 0x100;
    if (m_nEncodingDepth == 2) status += 0x200;
    if (nCodec == qvn::media::OvxVideoCodec::kDnxhd && m_nDnxHdKind == 3) status += 0x800;
    if (status != 0) add("STATUS", Str(status));
  }

  // IN depends on this test too: without an OUT field neither of the two is written.
  if ((nFlags & 1) != 0 && static_cast<uint32_t>(m_nOut) != kNo) {
    add("IN", Field(m_nIn, o));
    add("OUT", Field(m_nOut, o));
  }
  add("SHORTIN", Field(c->m_nShortIn, o));
  if (static_cast<uint32_t>(c->m_nShortOut) != kNo) add("SHORTOUT", Field(c->m_nShortOut, o));
  std::tm day{};
  int nSystem = 0;
  const int32_t nOriginalTod = c->GetShortInLtcOriginal(&nSystem, &day);
  const bool bFromOriginal = (nFlags & 0x10000) != 0 && nOriginalTod >= 0;
  // The field offset is taken off here because Field adds it to the field numbers, so IN plus
  // OFFSETTC still gives the same time code. With an original time code of 90000, IN 1000 and
  // offset 200, IN is written as 1200 and OFFSETTC as 88800. A negative original time code falls
  // back to the stored offset.
  add("OFFSETTC", Str(bFromOriginal ? int64_t{nOriginalTod} - m_nIn - o : c->m_nOffsetTc - o));

  const auto [type, rate] = Compression(*this, nCodec);
  // XDCAM HD has no compression type of its own: its essence id marks it, or
  // the table would read back as the default type 0 (HD M-JPEG).
  if (nCodec == qvn::media::OvxVideoCodec::kXdcamHd) add("ESSENCE_ID", "1");
  if (type >= 0) add("VIDEOCOMPRESSIONTYPE", Str(type));
  add("VIDEOCOMPRESSIONRATE", Str(rate));
  // The number is a sum of a video system part (1 or 4) and a picture part. System 3 in 1080 gives
  // 33 when interlaced and 65 when progressive; video type 3 takes the 32 even if progressive is
  // set.
  int32_t format = m_nVideoSystem == 3 || m_nVideoSystem == 6 ? 1 : 4;
  if (m_nVideoStandard == kStdHd720) format += 16;
  else if (m_nVideoStandard == kStdHd1080) format += m_nProgressive && m_nVideoType != 3 ? 64 : 32;
  else if (m_nVideoStandard == kStdUhd2160) format += 128;
  else format += 8;
  add("VIDEOFORMAT", Str(format));
  add("ASPECTRATIO", m_nAspectRatio == kAspect16x9 ? "2" : "1");
  const int g = m_byNumberOfAudioTracks;
  // An audio type set in the record wins. Otherwise the track count decides: four or more give 5,
  // two give 4, one or three give 3, and none gives 0.
  const int32_t mode = m_nAudioType != 0 ? m_nAudioType : g >= 4 ? 5 : g == 2 ? 4 : (g == 1 || g == 3) ? 3 : 0;
  add("AUDIOMODE", Str(mode));
  // The test avoids a division by zero. Eight videos at two per clip give 4.
  add("NBCHANNELAV", Str(m_byVideosPerClip != 0 ? m_byNumberOfVideos / m_byVideosPerClip : m_byNumberOfVideos));

  // The two current time codes are always written, as sixteen zero digits when absent, while the
  // two source ones are left out when absent.
  const uint8_t zero[8] = {};
  add("TC_TOD_CURRENT", Hex(c->m_ShortInLtc.bPresent ? c->m_ShortInLtc.bytes : zero, 8));
  if (c->m_ShortInLtcOriginal.bPresent) add("TC_TOD_SOURCE", Hex(c->m_ShortInLtcOriginal.bytes, 8));
  if (c->m_ShortInUserTcOriginal.bPresent) add("TC_USR_SOURCE", Hex(c->m_ShortInUserTcOriginal.bytes, 8));
  add("TC_USR_CURRENT", Hex(c->m_ShortInUserTc.bPresent ? c->m_ShortInUserTc.bytes : zero, 8));
  add("SOURCE_PRIMARY_TC", Str(c->m_byOriginalPrimaryTc));
  add("CURRENT_PRIMARY_TC", Str(c->m_byPrimaryTc));
  int nSource = 0;
  c->GetShortInUserTc(&nSystem, &day, &nSource);
  // The source numbers run the other way in the file: 1 is written as 2, 2 as 1 and 3 as 0. Any
  // other source, including the initial 0, is written as 1.
  add("TYPE_TC_USR", nSource == 1 ? "2" : nSource == 2 ? "1" : nSource == 3 ? "0" : "1");

  static constexpr uint32_t kKeywordFlags[5] = {16, 8, 4, 2, 1};
  for (int i = 0; i < 5; ++i) {
    const std::string name = "INDEXKEY" + Str(i);
    if (c->m_bKeywordUtf16[i]) {
      add(name.c_str(), HexUnits(c->m_wszKeywords[i], 6));
      nUnicode += kKeywordFlags[i];
    } else {
      add(name.c_str(), c->m_szKeywords[i]);
    }
  }
  add("CLIPIDSOURCE", Trim(c->m_szClipIdSrc));
  add("CLIPNAMESOURCE", c->m_szCameraLabel);
  add("QUALITY", Str(c->m_sRating));
  // Held to 0 to 32 because it sets how many bytes Hex reads. The size element counts bytes, not
  // digits: a length of 10 writes 20 digits and the size 10.
  const int nVarId = c->m_nVarIdLength < 0 ? 0 : c->m_nVarIdLength > 32 ? 32 : c->m_nVarIdLength;
  if (nVarId > 0) {
    add("VARID32", Hex(c->m_VarId, static_cast<size_t>(nVarId)));
    add("VARID32_CURSIZE", Str(nVarId));
    if (c->m_bVarIdUtf16) nUnicode += 8192;
  }
  const std::string umid = Trim(c->m_szUmId);
  if (!umid.empty()) add("CLIPID", umid);
  const std::string material = Trim(m_szMaterialId);
  if (!material.empty()) add("IDMATERIAL", material);
  add("FILLANDKEYTYPE", Str(c->m_byFillAndKeyType));
  // The element is written for every type, but it holds the id only for type 1.
  add("FILLANDKEY", c->m_byFillAndKeyType == 1 ? std::string(c->m_szFillAndKeyId) : std::string());
  add("CAMPREF", Str(c->m_byCameraPreference));
  if (bExtended) {
    if (nLines != 0) add("VERTICALFRAMESIZE", Str(nLines));
    if (nWidth != 0) add("HORIZONTALFRAMESIZE", Str(nWidth));
    // Bit i stands for audio signal i, so signals 0 and 3 of type 2 give 1 + 8 = 9.
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i)
      if (m_AudioSignalTypes[i] == 2) mask |= 1u << i;
    add("AUDIOCODECTYPE", Str(mask));
  }
  unicode->add_child_text(Str(nUnicode));
  return doc;
}
