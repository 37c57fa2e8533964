// Reading clip metadata documents ("Vrk_Metadatas") into a clip information
// record: the media description, the chosen clip, the free block.
#include <log4cxx/logger.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <thread>
#include <vector>

#include "mediavocab/clipinfo/ClipCodes.h"
#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlParser.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/paths/ServerList.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_XmlMetaData.h"
#include "platform/paths/below_root.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace {

using VrkTbx::Log::CoreLog;
using VrkTbx::Log::XmlDumpLog;

// The first argument must be a string literal, because it is joined to the neighbouring literals
// at compile time. The second is placed in a stream expression, so it may chain further values
// with <<.
#define CORE_INFO(where, msg) LOG4CXX_INFO(CoreLog(), "VrkMXFInfoEx::" where " (VrkXmlLoader.cpp): " << msg)
#define CORE_ERROR(where, msg) LOG4CXX_ERROR(CoreLog(), "VrkMXFInfoEx::" where " (VrkXmlLoader.cpp): " << msg)

// A side file may be read over FTP: its address is logged without its password.
std::string Shown(const std::string& path) { return VrkTbx::MaskSecrets(path); }

// Null when nothing matches or when the match is not an element. A path without leading slashes is
// searched relative to the given node, which the clip code uses to stay inside one clip.
const xmlpp::Element* El(xmlpp::Node* from, const std::string& path) {
  return dynamic_cast<const xmlpp::Element*>(from->find_first(path));
}

// The element must not be null; callers test it first. The default stands for an element that is
// present but empty, while an absent element is left to the caller.
int32_t Int(const xmlpp::Element* e, int32_t def) {
  const std::string t = e->get_text();
  if (t.empty()) return def;
  return CMXF_Tarro_XmlMetaData::Atoi(t.c_str());
}

// An empty element gives 0xFFFFFFFF, the unset field number, and so does the text "-1" after
// conversion. Text that doesn't start with a number gives 0.
uint32_t UInt(const xmlpp::Element* e) {
  const std::string t = e->get_text();
  if (t.empty()) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 10));
}

bool IsAscii(const std::string& s) {
  // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
  // and pass the test. An empty text counts as ASCII.
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// UTF-8 text as at most nUnits UTF-16 units, zero-terminated.
std::u16string Units(const std::string& s, std::size_t nUnits) {
  std::vector<uint8_t> bytes(nUnits * 2, 0);
  CMXF_Tarro_XmlMetaData::Utf8ToUtf16Buffer(s, bytes.data(), bytes.size());
  std::u16string out;
  for (std::size_t i = 0; i < nUnits; ++i) {
    // The low byte comes first in the buffer whatever the byte order of the machine, so the units
    // are put together by hand.
    const char16_t u = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (u == 0) break;
    out += u;
  }
  return out;
}

// The document's audio codec code (0 PCM, 1 Dolby-E, 2 MPEG, 3 AAC, 4 MP3,
// 5 WMA) as the record's codec number, the inverse of what is written.
int32_t RecordAudioCodec(int32_t nCode) {
  const int32_t c = nCode & 0xFF;
  // Codes 1 to 5 move up by one, so 1 becomes 2 and 5 becomes 6; 0 and unknown codes give 0. Just
  // the low byte counts, so 0x102 is treated as 2 and gives 3.
  return c >= 1 && c <= 5 ? c + 1 : 0;
}

// Cuts by bytes. The callers have checked that the text is ASCII, so a cut can't fall inside a
// character.
std::string AnsiCut(const std::string& s, std::size_t n) { return s.substr(0, n); }

// The flag tells which of the two name members is in use, so the name must be read through it and
// not from one member directly.
std::string ClipNameUtf8(const VrkMXFClipInfo& clip) {
  if (clip.m_bClipNameUtf16 != 0) return CMXF_Tarro_XmlMetaData::Utf16ToUtf8(clip.m_wszClipName);
  return clip.m_szClipName;
}

}  // namespace

// Tries up to two side files in turn, both into the same record. The result is that of the last
// one tried, so a readable file next to the media doesn't help when the metadata location is then
// tried and fails.
bool VrkMXFInfoEx::LoadFromVrkMetadatasFile(const std::string& sMetadataPath, const std::string& sMediaPath,
                                            VrkMXFInfoEx& info, int nType, const std::string& sId,
                                            const qvn::clipinfo::SideFileReadOptions& options) {
  std::string first;
  if (!sMediaPath.empty()) {
    const std::size_t dot = sMediaPath.rfind('.');
    // The media's extension is replaced: "/media/clip1.mxf" gives "/media/clip1.vrk.xml".
    first = (dot == std::string::npos ? sMediaPath : sMediaPath.substr(0, dot)) + ".vrk.xml";
  }
  bool result = true;
  if (!first.empty()) {
    CORE_INFO("LoadFromVrkMetadatasFile", "Trying to LoadClipInfoFromVRK_METADATAS " << Shown(first));
    result = LoadVrkMetadatasFromFile(first, info, nType, sId, options);
  }
  if (!sMetadataPath.empty()) {
    std::string second = sMetadataPath;
    const char last = sMetadataPath.back();
    // A location that ends in a slash is a folder and gets the file name of the first candidate:
    // "/meta/" becomes "/meta/clip1.vrk.xml". Otherwise the location is taken as the file itself.
    if ((last == '/' || last == '\\') && !first.empty()) {
      const std::size_t slash = first.find_last_of("/\\");
      second += slash == std::string::npos ? first : first.substr(slash + 1);
    }
    // When both candidates are the same path it is not read a second time, and the first result
    // stands.
    if (second != first) {
      CORE_INFO("LoadFromVrkMetadatasFile", "Trying to LoadClipInfoFromVRK_METADATAS " << Shown(second));
      result = LoadVrkMetadatasFromFile(second, info, nType, sId, options);
    }
  } else {
    CORE_INFO("LoadFromVrkMetadatasFile", "srcXmlMetadataPath was empty.");
    // With neither a media path nor a metadata path nothing has been read, so the initial true
    // must not be returned.
    if (first.empty()) result = false;
  }
  // Has to come after the reads, because loading a clip replaces the record's own free block and
  // would discard what was merged before. It runs even when no side file could be loaded.
  if (!info.m_szOtherClipInfos.empty()) ProcessOther_Clip_Infos(info);
  return result;
}

// An "ftp:" path is read whole into memory through the opener and gets a single attempt; other
// paths are parsed from disk with up to three attempts. The prefix is compared without regard to
// case.
bool VrkMXFInfoEx::LoadVrkMetadatasFromFile(const std::string& sPath, VrkMXFInfoEx& info, int nType,
                                            const std::string& sId, const qvn::clipinfo::SideFileReadOptions& options) {
  if (sPath.size() >= 4 && strncasecmp(sPath.c_str(), "ftp:", 4) == 0) {
    // Without an opener in the options an FTP path ends in the same way as a file that can't be
    // opened.
    std::unique_ptr<qvn::clipinfo::IMetadataFile> file = options.ftpOpener ? options.ftpOpener->Open(sPath) : nullptr;
    if (file == nullptr) {
      CORE_ERROR("LoadVrkMetadatasFromFile", "*** Failed to open [" << Shown(sPath) << "]");
      return false;
    }
    const int64_t size = file->Size();
    // Checked before the buffer is allocated, as the size comes from the other side and decides
    // how much memory is taken. A negative size is refused too.
    if (size < 0 || size > qvn::clipinfo::kMaxFtpSideFile) {
      CORE_ERROR("LoadVrkMetadatasFromFile", "*** Refused [" << Shown(sPath) << "] of " << size << " bytes (at most "
                                                             << qvn::clipinfo::kMaxFtpSideFile << ")");
      return false;
    }
    // Rounds the size down to a multiple of 128 and adds 256, which leaves 129 to 256 spare bytes:
    // 1000 gives 896 + 256 = 1152. A file that has grown a little since its size was asked is thus
    // still read further.
    std::string data(static_cast<std::size_t>(size + 256 - size % 128), '\0');
    std::size_t got = 0;
    // One read may deliver less than was asked for, so reading goes on until it returns 0 or the
    // buffer is full but for its last byte. A negative count discards what was read so far.
    while (got < data.size() - 1) {
      const int64_t n = file->Read(&data[got], data.size() - 1 - got);
      if (n < 0) {
        CORE_ERROR("LoadVrkMetadatasFromFile", "*** Failed to read [" << Shown(sPath) << "]");
        return false;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    const std::size_t lt = data.find('<');
    // Bytes before the first '<', such as a byte order mark, are dropped before parsing.
    return LoadFromVrkMetadatasXMLString(nType, sId, lt == std::string::npos ? std::string() : data.substr(lt), info);
  }
  // A file that can't be opened and one that doesn't parse both use up an attempt, so a document
  // still being written may succeed on a later one. Once the text parses, the loader's answer is
  // final, even when it is false.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (FileIsReadable(sPath)) {
      try {
        xmlpp::DomParserPtr parser(new xmlpp::DomParser());
        parser.parse_file(sPath);
        LOG4CXX_TRACE(XmlDumpLog(), "Read : " << parser->document->write_to_string_formatted());
        return LoadFromVrkMetadatasXMLDoc(*parser->document, info, nType, sId);
      } catch (const std::exception& e) {
        CORE_INFO("LoadVrkMetadatasFromFile", e.what());
      }
    }
    CORE_INFO("LoadVrkMetadatasFromFile", "*** Failed to open [" << Shown(sPath) << "] ; attempt [" << attempt << "] of [3]");
    // A caller can supply its own wait in place of the sleep. The wait also follows the last
    // failed attempt.
    if (options.retryWait)
      options.retryWait(10);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool VrkMXFInfoEx::FileIsReadable(const std::string& sPath) {
  // Opens the file for real and lets it close on return, so the answer holds just for this moment;
  // the parse that follows can still fail and has its own handler.
  qvn::platform::InFileBelowRoot in(sPath, std::ios::binary);
  return in.is_open();
}

// Unlike the overload that takes the text alone, this one loads straight into the given record
// without a working copy. Text that doesn't parse is logged and gives false before the record is
// touched.
bool VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(int nType, const std::string& sId, const std::string& sXml,
                                                 VrkMXFInfoEx& info) {
  try {
    xmlpp::DomParserPtr parser(new xmlpp::DomParser());
    parser.parse_memory(sXml);
    return LoadFromVrkMetadatasXMLDoc(*parser->document, info, nType, sId);
  } catch (const std::exception& e) {
    CORE_ERROR("LoadFromVrkMetadatasXMLString", e.what());
    return false;
  }
}

// Reads the media description first and then the chosen clip. An absent element mostly leaves its
// field as it was, and some fields are read only while still unset, so values the record already
// has win over the document. The clip is chosen after the description has been stored, so a false
// result can leave the record partly filled; a caller that needs all or nothing must pass a copy.
bool VrkMXFInfoEx::LoadFromVrkMetadatasXMLDoc(xmlpp::Document& doc, VrkMXFInfoEx& info, int nType,
                                              const std::string& sId) {
  // The code below and ParseClip use the current clip without a null test, so there has to be one.
  if (info.GetClipInfoCount() == 0) {
    VrkMXFClipInfo empty;
    info.AddClipInfo(empty);
  }
  const std::string fi = "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/";
  if (auto* e = El(&doc, "//Vrk_Metadatas/General_Infos/File_Growing")) info.m_nFileGrowing = Int(e, -1);
  if (auto* e = El(&doc, fi + "Ovx_Processing_Device")) {
    const std::string t = e->get_text();
    info.m_szProcessingDevice = t.empty() ? "Undefined Processing Device" : t;
  }
  if (auto* e = El(&doc, fi + "Ovx_Material_ID")) info.SetMaterialId(e->get_text().substr(0, 8).c_str());
  if (auto* e = El(&doc, fi + "Ovx_Creation_Time")) {
    const std::string t = e->get_text();
    if (!t.empty()) info.m_creationTime = std::strtoll(t.c_str(), nullptr, 10);
  }
  if (auto* e = El(&doc, "//Vrk_Metadatas/General_Infos/File_Format_HiRes")) info.m_nFileFormatHiRes = Int(e, 0);
  if (auto* e = El(&doc, fi + "Ovx_Video_Interlaced")) {
    const std::string t = e->get_text();
    // An empty element counts as interlaced, like "true" and "1"; any other text, "false" for
    // example, marks the record as progressive.
    info.m_nProgressive = (t == "true" || t == "1" || t.empty()) ? 0 : 1;
  }
  // A record whose codec is already known keeps its codec, its video count and its layout; the
  // three are read together or not at all.
  if (info.m_nVideoCodec == qvn::media::OvxVideoCodec::kNotSet) {
    const auto* codeEl = El(&doc, fi + "Ovx_Video_Codec");
    const int32_t code = codeEl != nullptr ? Int(codeEl, 0) : 0;
    if (auto* e = El(&doc, fi + "Ovx_Nb_Videos")) info.m_byNumberOfVideos = static_cast<uint8_t>(Int(e, 0));
    if (auto* e = El(&doc, fi + "Ovx_Video_Type")) {
      const int32_t v = Int(e, 0);
      // Translates the document's video type into the record's layout number: 1 becomes 3, 2
      // becomes 1, 3 becomes 4, and anything else 0.
      info.SetVideoLayout(v == 1 ? 3 : v == 2 ? 1 : v == 3 ? 4 : 0);
    }
    // The document counts pictures while the record counts streams, so the layout has to be set
    // first. Two videos of type 3 get layout 4, four streams each, and are stored as 8;
    // GetVideoCount divides that back to 2.
    info.m_byNumberOfVideos = static_cast<uint8_t>(info.m_byNumberOfVideos * info.GetStreamsPerPicture());
    qvn::clipinfo::SetVideoCodecFromCode(info, qvn::media::ClipCodecOf(code));
  }
  if (info.m_nVideoSystem == 0) {
    if (auto* e = El(&doc, fi + "Ovx_Video_System")) info.m_nVideoSystem = Int(e, 0);
  }
  // Must follow the codec and the video system: the boundaries take a separate path for XDCAM HD
  // and need the system for the number of fields in a day.
  CVrkXmlParser::ParseBoundaries(info, doc);
  // The document counts standards from zero and the record from one.
  if (auto* e = El(&doc, fi + "Ovx_Video_Std")) info.m_nVideoStandard = Int(e, 0) + 1;
  if (info.m_nAspectRatio == 0) {
    if (auto* e = El(&doc, fi + "Ovx_Video_Aspect_Ratio")) info.m_nAspectRatio = Int(e, 0);
  }
  if (info.m_nEncodingDepth == 0) {
    if (auto* e = El(&doc, fi + "Ovx_Video_Encoding_Depth")) {
      const int32_t d = Int(e, 0);
      // The record holds a code and not the bit count: 10 bits become 2, 8 bits 1, and other
      // depths 0, the value that counts as unset above.
      info.m_nEncodingDepth = d == 10 ? 2 : d == 8 ? 1 : 0;
    }
  }
  if (auto* e = El(&doc, fi + "Ovx_Video_Bitrate")) info.m_nVideoBitrate = Int(e, 0);
  VrkMXFClipInfo* clip = info.GetClipInfo();
  if (clip->m_nTcSystem == 0) {
    if (auto* e = El(&doc, fi + "Ovx_TC_System")) {
      const int32_t s = Int(e, 0);
      // Numbers from 6 up are shifted down by three, so 6 becomes 3 and 7 becomes 4; lower ones
      // are taken unchanged.
      clip->m_nTcSystem = s >= 6 ? s - 3 : s;
    }
  }
  if (auto* e = El(&doc, fi + "Ovx_Nb_Audio_Monos")) info.SetAudioChannels(Int(e, 0), false);
  CVrkXmlParser::ParseAudioCodecs(doc, info);
  // A length left over from an earlier state must not be applied to the limits that have just been
  // read.
  info.m_ulGrowingDuration = 0;

  // The clip.
  xmlpp::Node* node = nullptr;
  if (nType == -1) {
    CORE_INFO("LoadFromVrkMetadatasXMLDoc", "Loading clip metadatas from first clip found");
    node = doc.find_first("//Vrk_Metadatas/Clips_Infos/Clip");
  } else if (nType == 0 || nType == 1) {
    const char* what = nType == 0 ? "UmID" : "VarID";
    CORE_INFO("LoadFromVrkMetadatasXMLDoc", "must load clip metadatas from clip with "
                                                << (nType == 0 ? "UmID" : "VarID_Ansi") << "=[" << sId << "]");
    // An empty id is not searched for, since it would otherwise equal the empty text of a clip
    // whose id element has no content.
    if (!sId.empty()) {
      xmlpp::NodeList nodes = doc.find("//Vrk_Metadatas/Clips_Infos/Clip");
      CORE_INFO("LoadFromVrkMetadatasXMLDoc", "xmlDoc.SelectNodes( ) ---> " << nodes.size() << " Nodes");
      int n = 0;
      for (xmlpp::Node* candidate : nodes) {
        // The paths have no leading slashes, so the id is looked up inside this candidate and not
        // in the whole document.
        const auto* id = El(candidate, nType == 0 ? "Tarro_Clip_Infos/Ovx_UmID" : "Tarro_Clip_Infos/Ovx_VarID");
        const std::string value = id != nullptr ? id->get_text() : std::string();
        CORE_INFO("LoadFromVrkMetadatasXMLDoc", "node " << n++ << " : " << what << "=[" << value << "]");
        // The search doesn't stop at a match: the remaining candidates are still logged, and of
        // several clips with the same id the last one is taken.
        if (id != nullptr && value == sId) node = candidate;
      }
    }
    if (node == nullptr) {
      CORE_ERROR("LoadFromVrkMetadatasXMLDoc",
                 "failed to find clip with " << what << "=[" << sId << "] ---> unable to load clip metadatas");
      return false;
    }
  } else {
    CORE_ERROR("LoadFromVrkMetadatasXMLDoc",
               "unknown clipIDtype specified (" << nType << ") ---> unable to load clip metadatas");
    return false;
  }
  // Reached with a null node just for type -1, when the document has no clip; a failed search by
  // id has already returned.
  if (node == nullptr) {
    CORE_ERROR("LoadFromVrkMetadatasXMLDoc", "invalid pClipNode ---> unable to load clip metadatas");
    return false;
  }
  CVrkXmlParser::ParseClip(*node, info);
  CORE_INFO("LoadFromVrkMetadatasXMLDoc", "end of load clip metadatas ---> return true");
  return true;
}

// Fills the record's current clip from one clip node, and also the serial number, the name and the
// free block, which belong to the record. The current clip must exist, and ParseBoundaries must
// have run before, because the timecodes are moved relative to the recorded IN.
void CVrkXmlParser::ParseClip(xmlpp::Node& node, VrkMXFInfoEx& info) {
  VrkMXFClipInfo* clip = info.GetClipInfo();
  const std::string ci = "Tarro_Clip_Infos/";
  if (auto* e = El(&node, ci + "Ovx_ClipName")) {
    std::string t = e->get_text();
    for (char& c : t) {
      // Line breaks and tabs become spaces so that the name stays on one line.
      if (c == '\n' || c == '\t') c = ' ';
    }
    if (IsAscii(t)) {
      // Both forms fill the same 24 bytes: 24 ASCII characters, or 12 UTF-16 units in the branch
      // below.
      clip->SetClipName(AnsiCut(t, 24).c_str());
    } else {
      clip->SetClipNameW(Units(t, 12).c_str());
    }
  }
  if (auto* e = El(&node, ci + "Ovx_SerialNumber")) info.m_nSerialNumber = Int(e, -1);
  if (auto* e = El(&node, ci + "Ovx_NumClip")) clip->m_wClipNumber = static_cast<uint16_t>(Int(e, 111));
  if (auto* e = El(&node, ci + "Ovx_Camera")) {
    const std::string t = e->get_text();
    // Only the first character counts; an element without text means camera 'A'.
    clip->m_cCamera = t.empty() ? 'A' : t[0];
  }
  // An empty user number counts as absent.
  const auto* user = El(&node, ci + "Ovx_UserNb");
  // Unlike most fields this one is also set when the element is absent, so an earlier user number
  // doesn't survive.
  clip->m_byUserNumber = user != nullptr ? static_cast<uint8_t>(Int(user, 255)) : 255;
  if (auto* e = El(&node, ci + "Ovx_Short_IN")) clip->m_nShortIn = static_cast<int32_t>(UInt(e));
  if (auto* e = El(&node, ci + "Ovx_Short_OUT")) {
    clip->m_nShortOut = static_cast<int32_t>(UInt(e));
  } else {
    // An absent short OUT is stored as open (-1) and doesn't keep the value of a clip loaded
    // before.
    clip->m_nShortOut = -1;
  }
  if (auto* e = El(&node, ci + "Ovx_Short_REF")) clip->m_nShortRef = static_cast<int32_t>(UInt(e));
  if (auto* e = El(&node, ci + "Ovx_Offset_TC")) clip->m_nOffsetTc = Int(e, -1);
  if (auto* e = El(&node, ci + "Ovx_UmID")) clip->SetUmId(e->get_text().substr(0, 8).c_str());
  for (int k = 1; k <= 5; ++k) {
    const std::string n = std::to_string(k);
    std::string found;
    // Three places are tried in order and the first with text wins, so the free block goes before
    // the numbered element. XPath positions start at 1, the clip's keyword slots at 0.
    for (const std::string& path : {"Other_Clip_Infos/Keywords/Keyword[" + n + "]",
                                    "Halvorin_Clip_Infos/Keywords/Keyword[" + n + "]", ci + "Ovx_Keyword_" + n}) {
      if (auto* e = El(&node, path)) found = e->get_text();
      if (!found.empty()) break;
    }
    // A keyword found nowhere leaves its slot as it was, so keywords from an earlier load can
    // remain.
    if (found.empty()) continue;
    if (IsAscii(found)) {
      clip->SetKeyword(k - 1, AnsiCut(found, 12).c_str());
    } else {
      clip->SetKeywordW(k - 1, Units(found, 6).c_str());
    }
  }
  if (auto* e = El(&node, ci + "Ovx_VarID")) {
    const std::string t = e->get_text();
    if (IsAscii(t)) {
      clip->SetVarId(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int>(t.size()), false);
    } else {
      // At most 15 units, because the 32-byte buffer also holds a two-byte terminator. The size
      // passed on includes that terminator: three units give 3 * 2 + 2 = 8 bytes.
      const std::u16string u = Units(t, 15);
      uint8_t bytes[32] = {};
      for (std::size_t i = 0; i < u.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(u[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(u[i] >> 8);
      }
      clip->SetVarId(bytes, static_cast<int>(u.size() * 2 + 2), true);
    }
  }
  if (auto* e = El(&node, ci + "Ovx_ClipIdSrc")) clip->SetClipIdSrc(e->get_text().substr(0, 8).c_str());
  if (auto* e = El(&node, ci + "Ovx_Name")) info.m_szName = e->get_text();
  if (auto* e = El(&node, ci + "Ovx_Rating")) clip->m_sRating = static_cast<int16_t>(Int(e, 0));
  if (auto* e = El(&node, ci + "Ovx_FillAndKey_Type")) clip->m_byFillAndKeyType = static_cast<uint8_t>(Int(e, 0));
  if (auto* e = El(&node, ci + "Ovx_FillAndKey")) clip->SetFillAndKeyId(e->get_text().substr(0, 8).c_str());
  // Compared as unsigned numbers, so an open short OUT (-1) lies above every field and doesn't
  // push the reference out of range.
  const uint32_t shIn = static_cast<uint32_t>(clip->m_nShortIn), shOut = static_cast<uint32_t>(clip->m_nShortOut);
  const uint32_t ref = static_cast<uint32_t>(clip->m_nShortRef);
  // A reference outside the short range is moved to the middle: for 1000 to 1501 it becomes 500 +
  // 750 = 1250. Each end is halved before adding, as the sum of two large field numbers could
  // overflow 32 bits.
  if (ref < shIn || ref > shOut) clip->m_nShortRef = static_cast<int32_t>(shIn / 2 + shOut / 2);
  const uint32_t in = static_cast<uint32_t>(info.m_nIn);
  // The distance from the recorded IN to the short IN. With IN 1000 and short IN 1250 the
  // timecodes below are moved back 250 fields, so they describe the recorded IN. A short IN before
  // the recorded IN moves nothing.
  const int64_t back = shIn >= in ? static_cast<int64_t>(shIn - in) : 0;
  struct Point {
    const char* name;
    bool user, original;
  } points[] = {{"Ovx_Short_IN_LTC", false, false},
                {"Ovx_Short_IN_LTC_Original", false, true},
                {"Ovx_Short_IN_UserTC", true, false},
                {"Ovx_Short_IN_UserTC_Original", true, true}};
  for (const Point& p : points) {
    const auto* e = El(&node, ci + p.name);
    if (e == nullptr) continue;
    uint8_t bytes[8] = {};
    // A full point needs 16 hexadecimal digits. A shorter or damaged text is skipped, and the clip
    // keeps the point it had.
    if (HexToBytes(e->get_text(), bytes, sizeof bytes) < 8) continue;
    TcDate d;
    if (d.Decode8(false, bytes) != 8) continue;
    d.SubtractFields(back);
    uint8_t moved[8];
    // The moved date is packed again because SplitClipTcDate takes the packed form and splits it
    // into the parts the setters expect.
    d.Encode8(false, moved);
    int vs = 0, src = 0;
    std::tm date{};
    int32_t fod = 0;
    SplitClipTcDate(moved, &vs, &date, &fod, &src);
    if (!p.user) {
      // The LTC setters take no source value, whereas the user timecode setters are also given the
      // one split off above.
      p.original ? clip->SetShortInLtcOriginal(vs, &date, fod) : clip->SetShortInLtc(vs, &date, fod);
    } else {
      p.original ? clip->SetShortInUserTcOriginal(vs, &date, fod, src) : clip->SetShortInUserTc(vs, &date, fod, src);
    }
  }
  if (auto* e = El(&node, ci + "Ovx_Short_IN_Primary_TC")) clip->m_byPrimaryTc = static_cast<uint8_t>(Int(e, 0));
  if (auto* e = El(&node, ci + "Ovx_Short_IN_Primary_TC_Original"))
    clip->m_byOriginalPrimaryTc = static_cast<uint8_t>(Int(e, 0));
  if (auto* e = El(&node, ci + "Ovx_Camera_Pref")) clip->m_byCameraPreference = static_cast<uint8_t>(Int(e, 0));
  if (auto* e = El(&node, ci + "Ovx_Camera_Label")) {
    const std::string t = e->get_text();
    if (IsAscii(t)) {
      clip->SetCameraLabel(AnsiCut(t, 24).c_str());
    } else {
      clip->SetCameraLabelW(Units(t, 12).c_str());
    }
  }
  const xmlpp::Element* block = El(&node, "Other_Clip_Infos");
  if (block == nullptr) block = El(&node, "Halvorin_Clip_Infos");
  // The block is kept as XML text and replaces the earlier one as a whole; a clip without a block
  // leaves the old text in place.
  if (block != nullptr) info.m_szOtherClipInfosXml = block->write_to_string();
}

// Sets the recorded range, the media limits and the timecode offset from the document. In the
// usual case limits that were set keep their distance from the recorded IN. For XDCAM HD media
// whose limit starts at the recorded IN, the limits are instead placed by timecode, so that the
// media's first field keeps the timecode it had.
void CVrkXmlParser::ParseBoundaries(VrkMXFInfoEx& info, xmlpp::Document& doc) {
  const std::string fi = "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/";
  const auto* inEl = El(&doc, fi + "Ovx_IN");
  const auto* outEl = El(&doc, fi + "Ovx_OUT");
  const auto* offEl = El(&doc, fi + "Ovx_Offset_TC");
  VrkMXFClipInfo* clip = info.GetClipInfo();
  constexpr uint32_t kNo = VrkMXFInfoEx::kNoField;
  uint32_t fldIn = static_cast<uint32_t>(info.m_nIn);
  if (info.m_nVideoCodec == qvn::media::OvxVideoCodec::kXdcamHd && info.m_ulMediaLimitIn != kNo &&
      info.m_ulMediaLimitIn == fldIn && clip != nullptr) {
    int64_t f = inEl != nullptr ? UInt(inEl) : 0;
    const int64_t o = offEl != nullptr ? Int(offEl, 0) : 0;
    if (outEl != nullptr) info.m_nOut = static_cast<int32_t>(UInt(outEl));
    // Timecode position of the document's IN, compared with that of the media's start in the next
    // line. With document IN 1000 and offset 89100 it is 90100; a media start of 0 with offset
    // 90000 gives 90000, so the media begins 100 fields before the document's IN.
    const int64_t s = f + o;
    const int64_t t = static_cast<int64_t>(clip->m_nOffsetTc) + info.m_ulMediaLimitIn;
    const uint32_t d = info.m_ulMediaLimitOut - info.m_ulMediaLimitIn;
    int64_t h = s - t + (static_cast<int64_t>(fldIn) - info.m_ulMediaLimitIn);
    // A document IN that seems to lie before the media's start is taken as past midnight, so a day
    // of fields is added to IN and OUT. The difference grows by the same day, so the limits
    // computed below don't change.
    if (s - t < 0) {
      const int64_t day = TcGetFieldsPerDay(VrkTbx::ClampVideoSystem(info.m_nVideoSystem));
      f += day;
      h += day;
      info.m_nOut = static_cast<int32_t>(static_cast<uint32_t>(info.m_nOut) + static_cast<uint32_t>(day));
    }
    info.m_nIn = static_cast<int32_t>(static_cast<uint32_t>(f));
    clip->m_nOffsetTc = static_cast<int32_t>(o);
    // Continues the example: 1000 - 100 = 900, and 900 + 89100 is again 90000. The limit OUT
    // follows at the same length, so limits of 0 to 500 become 900 to 1400.
    info.m_ulMediaLimitIn = static_cast<uint32_t>(f - h);
    info.m_ulMediaLimitOut = info.m_ulMediaLimitIn + d;
    if (h != 0) {
      LOG4CXX_WARN(CoreLog(), "CVrkXmlParser::ParseBoundaries (VrkXmlLoader.cpp): FldIn != FileFldIn, working with an "
                                 "offset !");
    }
    return;
  }
  const bool limInSet = info.m_ulMediaLimitIn != kNo, limOutSet = info.m_ulMediaLimitOut != kNo;
  // These distances must be taken before the recorded IN is replaced. With IN 0, limits 50 to 450
  // and a document IN of 1000 the limits become 1050 to 1450. A limit below the IN wraps here and
  // wraps back when the new IN is added.
  const uint32_t relIn = info.m_ulMediaLimitIn - fldIn, relOut = info.m_ulMediaLimitOut - fldIn;
  if (inEl != nullptr) info.m_nIn = static_cast<int32_t>(UInt(inEl));
  fldIn = static_cast<uint32_t>(info.m_nIn);
  // A limit that was never set takes the end of the recorded range instead.
  info.m_ulMediaLimitIn = limInSet ? relIn + fldIn : fldIn;
  if (outEl != nullptr) info.m_nOut = static_cast<int32_t>(UInt(outEl));
  info.m_ulMediaLimitOut = limOutSet ? relOut + fldIn : static_cast<uint32_t>(info.m_nOut);
  if (offEl != nullptr && clip != nullptr) clip->m_nOffsetTc = Int(offEl, 0);
}

// A list with one entry per channel takes precedence; the single codec element is read just when
// there is no list, and then applies to every channel.
void CVrkXmlParser::ParseAudioCodecs(xmlpp::Document& doc, VrkMXFInfoEx& info) {
  const std::string fi = "//Vrk_Metadatas/General_Infos/Tarro_File_Infos/";
  if (xmlpp::Node* channels = doc.find_first(fi + "Ovx_Audio_Channels")) {
    int i = 0;
    for (xmlpp::Node* n : channels->get_children()) {
      const auto* e = dynamic_cast<const xmlpp::Element*>(n);
      // Children can also be white space or comments; they are passed over without using up a
      // channel number.
      if (e == nullptr) continue;
      // Tested before the write, because the record has 16 entries. A shorter list leaves the
      // remaining entries as they were.
      if (i == 16) {
        LOG4CXX_WARN(CoreLog(), "CVrkXmlParser::ParseAudioCodecs (VrkXmlLoader.cpp): more than 16 audio channels; "
                                   "the rest is ignored");
        break;
      }
      info.m_AudioSignalTypes[i++] = RecordAudioCodec(Int(e, 0));
    }
  } else if (const auto* codec = El(&doc, fi + "Ovx_Audio_Codec")) {
    const int32_t v = RecordAudioCodec(Int(codec, 0));
    for (int32_t& t : info.m_AudioSignalTypes) t = v;
  }
}

// Converts pairs of digits until the buffer is full or a pair holds something that is not a
// hexadecimal digit, and returns the number of whole bytes written. A single digit at the end is
// ignored: "1A2B3" gives 2 bytes. Callers must check the count, since a bad text is not reported
// in another way.
int CVrkXmlParser::HexToBytes(const std::string& sHex, uint8_t* pOut, std::size_t nCapacity) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < sHex.size() && n < nCapacity; i += 2) {
    const int hi = digit(sHex[i]), lo = digit(sHex[i + 1]);
    if (hi < 0 || lo < 0) break;
    pOut[n++] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return static_cast<int>(n);
}

// Three values can reach the record's own block: the owner replaces what is there, while the asset
// GUID and the long clip name are filled in only where the block has none.
void VrkMXFInfoEx::ProcessOther_Clip_Infos(VrkMXFInfoEx& info) {
  if (info.m_szOtherClipInfos.empty()) {
    CORE_INFO("ProcessOther_Clip_Infos", "m_szOtherClipInfos was empty.");
    return;
  }
  xmlpp::DomParserPtr incoming(new xmlpp::DomParser());
  try {
    incoming.parse_memory(info.m_szOtherClipInfos);
  } catch (const std::exception&) {
    CORE_ERROR("ProcessOther_Clip_Infos", "*** Failed to LoadXml() using szOther_Clip_Infos");
    // The request text is kept when it doesn't parse. Text that parses but has no such block is
    // cleared at the end without changing the record.
    return;
  }
  xmlpp::Document& in = *incoming->document;
  if (in.find_first("//Other_Clip_Infos") != nullptr) {
    auto text = [&](const char* path) {
      const auto* e = El(&in, path);
      return e != nullptr ? e->get_text() : std::string();
    };
    const std::string owner = text("//Other_Clip_Infos/Owner");
    const std::string guid = text("//Other_Clip_Infos/AssetGUID");
    const std::string fileName = text("//Other_Clip_Infos/FileName");
    xmlpp::DomParserPtr own(new xmlpp::DomParser());
    xmlpp::Element* block = nullptr;
    try {
      own.parse_memory(info.m_szOtherClipInfosXml);
      block = dynamic_cast<xmlpp::Element*>(own->document->find_first("//Other_Clip_Infos"));
      // A block under the other tag name is used as it is and keeps that name.
      if (block == nullptr) block = dynamic_cast<xmlpp::Element*>(own->document->find_first("//Halvorin_Clip_Infos"));
    } catch (const std::exception&) {
      block = nullptr;
    }
    if (block == nullptr) {
      // Starts over with a fresh document when the record's block is empty, doesn't parse or has
      // neither tag, so the merge below has an element to work on.
      own.reset(new xmlpp::DomParser());
      own->create_document();
      own->document->clear();
      own->document->add_processing_instruction("xml", "version=\"1.0\"");
      block = own->document->create_root_node("Other_Clip_Infos");
    }
    // Returns the first child element of that name or adds one, so merging doesn't create
    // duplicates. The element belongs to the document held by own.
    auto child = [&](const char* name) {
      for (xmlpp::Node* n : block->get_children(name)) {
        if (auto* e = dynamic_cast<xmlpp::Element*>(n)) return e;
      }
      return block->add_child(name);
    };
    if (!owner.empty()) child("Owner")->set_child_text(owner);
    // The element is created even if the request brings no GUID, so a merged block has an
    // AssetGUID element that may be empty.
    xmlpp::Element* g = child("AssetGUID");
    if (g->get_text().empty() && !guid.empty()) g->set_child_text(guid);
    const VrkMXFClipInfo* clip = info.GetClipInfo();
    if (clip != nullptr && fileName.size() > 1) {
      // Reduced to the bare name: "/in/Match_Day.mxf" becomes "Match_Day".
      std::string name = fileName;
      const std::size_t slash = name.find_last_of("/\\");
      if (slash != std::string::npos) name = name.substr(slash + 1);
      const std::size_t dot = name.rfind('.');
      if (dot != std::string::npos) name = name.substr(0, dot);
      std::string clipName;
      bool same;
      if (clip->m_bClipNameUtf16 != 0) {
        clipName = ClipNameUtf8(*clip);
        // The clip holds a shortened name, so both are compared at that length: 12 UTF-16 units
        // here, 24 bytes in the other form.
        same = Units(clipName, 12) == Units(name, 12);
      } else {
        clipName = clip->m_szClipName;
        same = clipName.substr(0, 24) == name.substr(0, 24);
      }
      // If the beginnings agree, the file name is taken as the longer form of the clip name. Clip
      // name "Semi_Final_Second_Half_R" and file "Semi_Final_Second_Half_Replays.mxf" give
      // "Semi_Final_Second_Half_Replays". If they differ, the clip's own name is used.
      const std::string longName = same ? name.substr(0, 64) : clipName;
      xmlpp::Element* l = child("LongClipName");
      if (l->get_text().empty()) l->set_child_text(longName);
    }
    // When the block is the root, the whole document is written; when it sits deeper, just the
    // block is, so the elements around it are dropped.
    info.m_szOtherClipInfosXml = own->document->get_root_node() == block ? own->document->write_to_string_formatted()
                                                                          : block->write_to_string_formatted();
  }
  // Emptied so that a later call doesn't merge the same request again.
  info.m_szOtherClipInfos.clear();
}
