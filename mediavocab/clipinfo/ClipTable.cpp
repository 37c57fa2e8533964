// Reading an Ovx server's clip table record into a clip information.
#include "mediavocab/clipinfo/ClipTable.h"

#include <log4cxx/logger.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlParser.h"
#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/VideoSystem.h"
#include "zok/core/params/codec_tables.h"

namespace {

using qvn::media::OvxVideoCodec;

// Turns one clip table record, given as XML, into a filled clip information. Loading first copies
// the elements into a plain CClip and then translates that into the record's fields. The
// translation settles range and picture first, since the codec choice depends on them, and then
// audio. The status words follow, read in an extended or a legacy form depending on whether the
// root carries a version, and may override what the picture format gave. Identity texts come last,
// stored as narrow text or as hexadecimal UTF-16 according to flag bits. Errors surface as
// exceptions inside and as a false result at the loading functions.
const xmlpp::Element* Child(xmlpp::Element* root, const char* name) {
  for (xmlpp::Node* n : root->get_children(name)) {
    if (auto* e = dynamic_cast<const xmlpp::Element*>(n)) return e;
  }
  return nullptr;
}

// At most `bytes` bytes of UTF-8 text, ending on a whole character: a field
// cut inside one would no longer be UTF-8 and could not be written again.
std::string Prefix(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte left out. If it continues a character, the cut moves back to that
  // character's lead byte: with a limit of 8 and a two-byte character at 7 and 8, 7 bytes remain.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string Text(xmlpp::Element* root, const char* name) {
  const xmlpp::Element* e = Child(root, name);
  return e != nullptr ? e->get_text() : std::string();
}

// A missing element, an empty one and text without a number all give 0, so callers cannot tell
// them apart.
uint32_t U32(xmlpp::Element* root, const char* name) {
  return static_cast<uint32_t>(std::strtoul(Text(root, name).c_str(), nullptr, 10));
}

// The default applies to a missing element; one that is present but empty gives 0.
int32_t S32(xmlpp::Element* root, const char* name, int32_t def) {
  const xmlpp::Element* e = Child(root, name);
  return e != nullptr ? static_cast<int32_t>(std::strtol(e->get_text().c_str(), nullptr, 10)) : def;
}

// Little-endian UTF-16 units of a hexadecimal field, zero-terminated.
void HexUnits(const std::string& hex, char16_t* out, std::size_t nUnits) {
  // The zeroed buffer turns the part after a short text into zero units. It holds 32 units, which
  // bounds nUnits, and out needs room for one unit more.
  uint8_t bytes[64] = {};
  const std::size_t n = nUnits * 2 < sizeof bytes ? nUnits * 2 : sizeof bytes;
  CVrkXmlParser::HexToBytes(hex, bytes, n);
  for (std::size_t i = 0; i < nUnits; ++i) out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  out[nUnits] = 0;
}

void Point(const std::string& hex, VrkMXFClipInfo::PackedTc& point) {
  uint8_t bytes[8] = {};
  TcDate d;
  // All or nothing: a text that does not yield 8 bytes, does not decode or decodes to a null
  // timecode clears the point. The decoded value serves just as a check, since the raw bytes are
  // what is stored.
  if (CVrkXmlParser::HexToBytes(hex, bytes, 8) != 8 || d.Decode8(false, bytes) != 8 || d.IsNull()) {
    point = VrkMXFClipInfo::PackedTc{};
    return;
  }
  point.bPresent = 1;
  std::memcpy(point.bytes, bytes, 8);
}

}  // namespace

// Each field is assigned, so an absent numeric element ends up as 0 and not as the struct's own
// default; the camera letter is the exception.
CClip CClipParser::Parse(xmlpp::Document& doc) {
  auto* root = dynamic_cast<xmlpp::Element*>(doc.find_first("//DADEVIVAVOD"));
  if (root == nullptr) throw std::runtime_error("NOT a valid CClip !");
  CClip c;
  // This flag later selects which status word layout is read and where the ten-bit mark is looked
  // for.
  c.bVersion = !root->get_attribute_value("Version").empty();
  c.offsetTc = U32(root, "OFFSETTC");
  c.in = U32(root, "IN");
  c.out = U32(root, "OUT");
  c.shortIn = U32(root, "SHORTIN");
  c.shortOut = U32(root, "SHORTOUT");
  c.refOffset = U32(root, "OFFSETREF");
  c.audioMode = U32(root, "AUDIOMODE");
  c.status = static_cast<uint16_t>(U32(root, "STATUS"));
  c.essenceStatus = static_cast<uint16_t>(U32(root, "ESSENCESTATUS"));
  c.fillAndKeyType = static_cast<uint8_t>(U32(root, "FILLANDKEYTYPE"));
  c.fillAndKey = Text(root, "FILLANDKEY");
  c.essenceId = U32(root, "ESSENCE_ID");
  c.videoFormat = U32(root, "VIDEOFORMAT");
  c.compressionType = U32(root, "VIDEOCOMPRESSIONTYPE");
  c.compressionRate = U32(root, "VIDEOCOMPRESSIONRATE");
  c.compressionInfo = U32(root, "VIDEOCOMPRESSIONINFO");
  c.aspectRatio = static_cast<uint8_t>(U32(root, "ASPECTRATIO"));
  c.videoChannels = U32(root, "NBCHANNELAV");
  c.clipNumber = U32(root, "NUMCLIPQZL");
  const std::string camera = Text(root, "CAMERA");
  // A missing element means 'A', an empty one 0, and otherwise the first character counts.
  c.camera = static_cast<uint8_t>(Child(root, "CAMERA") == nullptr ? 'A' : camera.empty() ? 0 : camera[0]);
  c.cameraPref = static_cast<uint8_t>(U32(root, "CAMPREF"));
  c.quality = static_cast<uint16_t>(U32(root, "QUALITY"));
  c.seq = S32(root, "SEQ", 0);
  c.unicodeFlags = static_cast<uint16_t>(U32(root, "UNICODEFLAG"));
  c.clipId = Text(root, "CLIPID");
  c.materialId = Text(root, "IDMATERIAL");
  c.clipName = Text(root, "CLIPNAME");
  c.varId = Text(root, "VARID32");
  c.varIdSize = U32(root, "VARID32_CURSIZE");
  static const char* const kKeys[] = {"INDEXKEY0", "INDEXKEY1", "INDEXKEY2", "INDEXKEY3", "INDEXKEY4"};
  for (int i = 0; i < 5; ++i) c.keywords[i] = Text(root, kKeys[i]);
  c.clipNameSource = Text(root, "CLIPNAMESOURCE");
  c.clipIdSource = Text(root, "CLIPIDSOURCE");
  c.currentPrimaryTc = U32(root, "CURRENT_PRIMARY_TC");
  c.sourcePrimaryTc = U32(root, "SOURCE_PRIMARY_TC");
  c.tcTodCurrent = Text(root, "TC_TOD_CURRENT");
  c.tcTodSource = Text(root, "TC_TOD_SOURCE");
  c.tcUsrCurrent = Text(root, "TC_USR_CURRENT");
  c.tcUsrSource = Text(root, "TC_USR_SOURCE");
  return c;
}

// The order matters: standard and system feed the codec choice, the codec feeds the stream count,
// and the status converters must run before that count is multiplied.
void CClipParser::FillMxfInfo(const CClip& r, VrkMXFInfoEx& info) {
  if (info.GetClipInfoCount() == 0) {
    VrkMXFClipInfo empty;
    info.AddClipInfo(empty);
  }
  VrkMXFClipInfo* c = info.GetClipInfo();
  info.m_nIn = static_cast<int32_t>(r.in);
  info.m_ulMediaLimitIn = r.in;
  info.m_nOut = static_cast<int32_t>(r.out);
  info.m_ulMediaLimitOut = r.out;
  c->m_nOffsetTc = static_cast<int32_t>(r.offsetTc);
  c->m_nShortIn = static_cast<int32_t>(r.shortIn);
  c->m_nShortOut = static_cast<int32_t>(r.shortOut);
  // The record gives the reference point relative to the short IN: offset 20 with short IN 100
  // gives 120.
  c->m_nShortRef = static_cast<int32_t>(r.refOffset + r.shortIn);
  c->m_byPrimaryTc = static_cast<uint8_t>(r.currentPrimaryTc);
  c->m_byOriginalPrimaryTc = static_cast<uint8_t>(r.sourcePrimaryTc);
  Point(r.tcTodSource, c->m_ShortInLtcOriginal);
  Point(r.tcTodCurrent, c->m_ShortInLtc);
  Point(r.tcUsrSource, c->m_ShortInUserTcOriginal);
  Point(r.tcUsrCurrent, c->m_ShortInUserTc);

  // Picture: standard, scan and rate family.
  const uint32_t v = r.videoFormat;
  // The low three bits select the rate and the next five the picture family. Format 66 is 64 + 2:
  // standard 4, progressive, rate 2, hence system 7 and timecode system 5.
  const uint32_t low = v & 0xFF, rate = v & 7;
  bool progressive = false;
  if (low >= 16 && low < 136) {
    switch (v & 0xF8) {
      case 16: info.m_nVideoStandard = 3; progressive = true; break;
      case 32: info.m_nVideoStandard = 4; break;
      case 64: info.m_nVideoStandard = 4; progressive = true; break;
      case 128: info.m_nVideoStandard = 6; progressive = true; break;
      // Families without a case of their own count as standard definition, told apart by rate 1,
      // just like formats outside 16 to 135.
      default: info.m_nVideoStandard = rate == 1 ? 2 : 1; break;
    }
  } else {
    info.m_nVideoStandard = rate == 1 ? 2 : 1;
  }
  info.m_nProgressive = progressive ? 1 : 0;
  const bool sixty = rate == 2 || rate == 4;
  info.m_nVideoSystem = sixty ? (progressive ? 7 : 4) : (progressive ? 6 : 3);
  // Rates 2 and 4 share a video system but differ in timecode system, 5 and 4; the remaining rates
  // use 3.
  c->m_nTcSystem = rate == 2 ? 5 : rate == 4 ? 4 : 3;

  // Codec.
  const bool sd = (v & 0xF8) == 8 || info.m_nVideoStandard <= 2;
  const bool hd1080 = info.m_nVideoStandard == 4;
  const int sys = info.m_nVideoSystem;
  const bool sys60 = sys == 4 || sys == 5 || sys == 7 || sys == 8;
  info.m_nVideoBitrate = static_cast<int32_t>(r.compressionRate);
  info.m_nLowResolution = 0;
  // Essence 1 has a single known codec, at compression type 0, and its fixed bitrate of 50
  // replaces the recorded rate.
  if (r.essenceId == 1) {
    if (r.compressionType != 0) {
      info.m_nVideoCodec = OvxVideoCodec::kNotSet;
    } else {
      info.m_nVideoCodec = OvxVideoCodec::kXdcamHd;
      info.m_nVideoBitrate = 50;
    }
  } else {
    switch (r.compressionType) {
      case 0:
        info.m_nVideoCodec = sd ? OvxVideoCodec::kMjpeg : OvxVideoCodec::kMjpegHd;
        // Standard-definition MJPEG at a rate of 6 or less is classed as low resolution.
        if (sd && r.compressionRate <= 6) info.m_nLowResolution = 1;
        break;
      case 1: info.m_nVideoCodec = OvxVideoCodec::kMjpeg; break;
      case 2: info.m_nVideoCodec = OvxVideoCodec::kMpeg2Intra; break;
      case 3: info.m_nVideoCodec = OvxVideoCodec::kImx; break;
      case 4: {
        info.m_nVideoCodec = OvxVideoCodec::kDnxhd;
        // An explicit kind is used as given and another nonzero value means 1; at 0 the kind has
        // to be worked out from the bitrate.
        if (r.compressionInfo == 2 || r.compressionInfo == 3) {
          info.m_nDnxHdKind = static_cast<int32_t>(r.compressionInfo);
        } else if (r.compressionInfo != 0) {
          info.m_nDnxHdKind = 1;
        } else {
          const uint32_t k = info.m_nVideoStandard == 6 ? 4 : (hd1080 && progressive) ? 2 : 1;
          // The threshold grows with picture size and rate. For 1080 progressive in a 60 system it
          // is 150 * 2 = 300, so a rate of 440 gives kind 2 or 3 and a rate of 290 gives kind 1.
          const uint32_t limit = (sys60 ? 150u : 125u) * k;
          if (r.compressionRate > limit) {
            // The two record forms keep the ten-bit mark in different words. In the extended form,
            // status bit 0x800 stands for a link layout instead.
            const bool tenBit = r.bVersion ? (r.essenceStatus & 0x10) != 0 : (r.status & 0x800) != 0;
            info.m_nDnxHdKind = tenBit ? 3 : 2;
          } else {
            info.m_nDnxHdKind = 1;
          }
        }
        break;
      }
      case 5: {
        info.m_nVideoCodec = OvxVideoCodec::kProRes;
        const zok::VideoResolution res = hd1080 ? zok::VideoResolution_1920x1080
                                         : info.m_nVideoStandard == 3 ? zok::VideoResolution_1280x720
                                                                      : zok::VideoResolution_NotSet;
        using V = zok::ProResVideoParameters;
        V::ProResCodecVariant q = V::ProResCodecVariant_NotSet;
        // The lookup may throw for a combination it does not know. That must not reject the whole
        // record, so the variant stays unset and ends up as kind 3 below.
        try {
          q = zok::GetProResQuality(r.compressionRate, VrkTbx::ClampVideoSystem(sys), res);
        } catch (const std::exception&) {
          q = V::ProResCodecVariant_NotSet;
        }
        info.m_nProResKind = q == V::ProResCodecVariant_Standard ? 1 : q == V::ProResCodecVariant_HQ ? 2 : 3;
        break;
      }
      case 6: info.m_nVideoCodec = OvxVideoCodec::kDvcProHdP; info.m_nVideoBitrate = 100; break;
      case 7:
        // One compression type covers three codecs, told apart by standard: 3 gives the
        // progressive HD form, 4 the interlaced one, and the others the 50 Mbit form.
        if (info.m_nVideoStandard == 3 || hd1080) {
          info.m_nVideoCodec = info.m_nVideoStandard == 3 ? OvxVideoCodec::kDvcProHdP : OvxVideoCodec::kDvcProHdI;
          info.m_nVideoBitrate = 100;
        } else {
          info.m_nVideoCodec = OvxVideoCodec::kDvcPro50;
          info.m_nVideoBitrate = 50;
        }
        break;
      case 8: info.m_nVideoCodec = OvxVideoCodec::kDvcPro50; info.m_nVideoBitrate = 50; break;
      // The servers number XAVC-Intra 100 13 and 14, XAVC-Intra 50 15 and 16
      // (progressive first), as the table writer and the block files do.
      case 9: case 13:
        info.m_nVideoCodec = r.compressionType == 9 ? OvxVideoCodec::kAvcIntra100P : OvxVideoCodec::kXavcIntra100A;
        // The progressive codes double the rate for standard 4: 111 * 2 = 222 in a 60 system,
        // against 111 for standard 3.
        info.m_nVideoBitrate = (sys60 ? 111 : 112) * (hd1080 ? 2 : 1);
        break;
      case 10: case 14:
        info.m_nVideoCodec = r.compressionType == 10 ? OvxVideoCodec::kAvcIntra100I : OvxVideoCodec::kXavcIntra100B;
        info.m_nVideoBitrate = sys60 ? 111 : 112;
        break;
      case 11: info.m_nVideoCodec = OvxVideoCodec::kAvcIntra50P; info.m_nVideoBitrate = 54; break;
      case 12: info.m_nVideoCodec = OvxVideoCodec::kAvcIntra50I; info.m_nVideoBitrate = 54; break;
      case 15: info.m_nVideoCodec = OvxVideoCodec::kXavcIntra50A; info.m_nVideoBitrate = 54; break;
      case 16: info.m_nVideoCodec = OvxVideoCodec::kXavcIntra50B; info.m_nVideoBitrate = 54; break;
      default: info.m_nVideoCodec = OvxVideoCodec::kNotSet; break;
    }
  }
  // The recorded aspect code matters for standard definition, where 2 maps to 3 and 1 to 2; larger
  // pictures are set to 3 regardless.
  info.m_nAspectRatio = info.m_nVideoStandard <= 2 ? (r.aspectRatio == 2 ? 3 : r.aspectRatio == 1 ? 2 : 0) : 3;
  info.m_byNumberOfVideos = static_cast<uint8_t>(
      info.m_nVideoCodec == OvxVideoCodec::kXdcamHd ? 1 : r.videoChannels);
  // The record carries no encoding depth of its own, so the depth comes only
  // from the status words below.
  info.m_nStatusClass = CClipConverter::StatusClass(r.status);

  // Audio.
  info.m_nAudioType = static_cast<int32_t>(r.audioMode);
  // Modes 1 to 3 all mean one track of four channels, 4 means two and 5 means four.
  // SetAudioChannels also gives type 5 for three tracks, so such a count comes back here as four.
  const int groups = r.audioMode >= 1 && r.audioMode <= 3 ? 1 : r.audioMode == 4 ? 2 : r.audioMode == 5 ? 4 : 0;
  info.m_byNumberOfAudioTracks = static_cast<uint8_t>(groups);
  info.m_nAudioChannels = 4 * groups;

  if (r.bVersion) {
    CClipConverter::ConvertTv12CClipStatusInfo(info, r);
  } else {
    CClipConverter::ConvertLegacyCClipStatusInfo(info, r);
  }
  // Until here the count is per link. Two channels on a layout with two streams per picture give
  // 4, which ExpandMultiStreamLimits later divides by the same number.
  info.m_byNumberOfVideos = static_cast<uint8_t>(info.m_byNumberOfVideos * info.GetStreamsPerPicture());
  CClipConverter::ConvertCClipIdentity(info, r);
}

namespace {

using VrkTbx::Log::CoreLog;

// Links of a layout: the multi-link mode (the base record's video type, which
// the clip table writer reads, and the record's layout) and the link count.
void SetLinks(VrkMXFInfoEx& info, int nMode, int nLinks) {
  // Unlike SetVideoLayout, this leaves the dual-link and quad-link fields to the caller, which
  // sets them beside the call.
  info.m_nVideoType = nMode;
  info.m_nVideoLayout = nMode;
  info.m_byVideosPerClip = static_cast<uint8_t>(nLinks);
}

}  // namespace

int32_t CClipConverter::StatusClass(uint16_t nStatus) {
  const bool b80 = (nStatus & 0x0080) != 0, b100 = (nStatus & 0x0100) != 0;
  return b80 && !b100 ? 1 : b100 && !b80 ? 2 : 0;
}

// The layout bits are tested in order and the first match wins, so 0x0880 yields layout 2 although
// its status class is 1. A word matching no branch leaves the link fields as they were.
void CClipConverter::ConvertTv12CClipStatusInfo(VrkMXFInfoEx& info, const CClip& r) {
  // A growing record gets state 1 when it has a clip number and state 2 when it has none.
  info.m_nFileGrowing = (r.essenceStatus & 0x0002) == 0 ? 0 : r.clipNumber != 0 ? 1 : 2;
  const uint16_t s = r.status;
  info.m_nStatusClass = StatusClass(s);
  if ((s & 0x0800) != 0) {
    info.m_nDualLink = 0;
    SetLinks(info, 2, 2);
  } else if ((s & 0x0008) != 0) {
    info.m_nDualLink = 0;
    SetLinks(info, 1, 2);
  } else if ((s & 0x0004) != 0) {
    // This layout implies progressive pictures, so it overrides the scan derived from the video
    // format.
    info.m_nProgressive = 1;
    info.m_nDualLink = 1;
    SetLinks(info, 3, 2);
  } else if ((s & 0x0080) != 0 && (s & 0x0100) == 0) {
    info.m_nDualLink = 0;
    info.m_nQuadLinkMode = 1;
    SetLinks(info, 4, 4);
  } else if ((s & 0x0100) != 0 && (s & 0x0080) == 0) {
    LOG4CXX_ERROR(CoreLog(), "CClipConverter::ConvertTv12CClipStatusInfo (ClipTable.cpp): 4k sample interleaved not "
                                "supported");
  }
  // Bit 0x0020 takes precedence when both depth bits are set.
  info.m_nEncodingDepth = (r.essenceStatus & 0x0020) != 0 ? 1 : (r.essenceStatus & 0x0040) != 0 ? 2 : 0;
}

// Here the growing and depth marks are in the status word itself, at other bits than in the
// extended form, and the essence status is not read.
void CClipConverter::ConvertLegacyCClipStatusInfo(VrkMXFInfoEx& info, const CClip& r) {
  const uint16_t s = r.status;
  info.m_nFileGrowing = (s & 0x0010) == 0 ? 0 : r.clipNumber != 0 ? 1 : 2;
  // Both bits together have to be tested first, because the check for 0x0040 below would match
  // them as well.
  if ((s & 0x00C0) == 0x00C0) {
    info.m_nDualLink = 0;
    SetLinks(info, 1, 2);
  } else if ((s & 0x0040) != 0) {
    info.m_nDualLink = 1;
    info.m_nProgressive = 1;
    info.m_nStatusClass = 1;
    SetLinks(info, 3, 2);
  }
  info.m_nEncodingDepth = (s & 0x0100) != 0 ? 1 : (s & 0x0200) != 0 ? 2 : 0;
}

// Texts are cut to the byte size passed to Prefix before they go to the clip's setters, so a
// multi-byte character at the limit is dropped whole.
void CClipConverter::ConvertCClipIdentity(VrkMXFInfoEx& info, const CClip& r) {
  VrkMXFClipInfo* c = info.GetClipInfo();
  if (c == nullptr) return;
  info.SetMaterialId(Prefix(r.materialId, 8).c_str());
  info.m_nClipSeq = r.seq;
  c->m_wClipNumber = static_cast<uint16_t>(r.clipNumber);
  c->m_cCamera = static_cast<char>(r.camera);
  c->m_byCameraPreference = r.cameraPref;
  c->m_sRating = static_cast<int16_t>(r.quality);
  c->m_byFillAndKeyType = r.fillAndKeyType;
  c->SetFillAndKeyId(Prefix(r.fillAndKey, 8).c_str());
  c->SetCameraLabel(Prefix(r.clipNameSource, 24).c_str());
  c->SetClipIdSrc(Prefix(r.clipIdSource, 8).c_str());
  char16_t units[17];
  // With this bit the name is hexadecimal UTF-16 of 12 units, the same 24 bytes that the narrow
  // form may use.
  if ((r.unicodeFlags & 0x0200) != 0) {
    HexUnits(r.clipName, units, 12);
    c->SetClipNameW(units);
  } else {
    c->SetClipName(Prefix(r.clipName, 24).c_str());
  }
  c->SetUmId(Prefix(r.clipId, 8).c_str());
  int length = static_cast<int>(r.varIdSize);
  // Sizes outside 1 to 31 count as 32, so 10 stays 10 while 0 and 40 become 32. Doubled for the
  // wide form, that still fits the 64-byte buffer.
  if (length <= 0 || length >= 32) length = 32;
  uint8_t bytes[64] = {};
  CVrkXmlParser::HexToBytes(r.varId, bytes, static_cast<std::size_t>(length));
  const bool wide = (r.unicodeFlags & 0x2000) != 0;
  c->SetVarId(bytes, wide ? 2 * length : length, wide);
  // The bits run against the index: 0x10 belongs to keyword 0 and 0x01 to keyword 4, so 0x12 marks
  // keywords 0 and 3 as UTF-16.
  static const uint16_t kKeyFlags[] = {0x10, 0x08, 0x04, 0x02, 0x01};
  for (int i = 0; i < 5; ++i) {
    if ((r.unicodeFlags & kKeyFlags[i]) != 0) {
      HexUnits(r.keywords[i], units, 6);
      c->SetKeywordW(i, units);
    } else {
      c->SetKeyword(i, Prefix(r.keywords[i], 12).c_str());
    }
  }
  c->m_byUserNumber = 255;
}

// Parsing into a separate CClip comes first, so a document without the expected root returns false
// before info is touched.
bool VrkMXFInfoEx::LoadFromCClip(VrkMXFInfoEx& info, xmlpp::Document& doc) {
  try {
    const CClip clip = CClipParser::Parse(doc);
    CClipParser::FillMxfInfo(clip, info);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(log4cxx::Logger::getLogger("quorvane.core"),
                  "VrkMXFInfoEx::LoadFromCClip (ClipTable.cpp): CClip error: " << e.what());
    return false;
  }
  ProcessOther_Clip_Infos(info);
  // With the duration at 0, ApplyGrowingDuration returns at once and leaves the loaded range alone
  // until a new duration is set.
  info.m_ulGrowingDuration = 0;
  return true;
}

// Malformed XML is logged and returns false here, before any field of info is written.
bool VrkMXFInfoEx::LoadFromCClipXmlString(const std::string& sXml, VrkMXFInfoEx& info) {
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  try {
    parser.parse_memory(sXml);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(log4cxx::Logger::getLogger("quorvane.core"),
                  "VrkMXFInfoEx::LoadFromCClipXmlString (ClipTable.cpp): " << e.what());
    return false;
  }
  return LoadFromCClip(info, *parser->document);
}
