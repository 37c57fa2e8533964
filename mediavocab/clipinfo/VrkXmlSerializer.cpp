/*
 * Turns a clip information record into a Vrk_Metadatas document and later rewrites the few tags
 * that depend on the OUT points. Serialize builds the tree from top to bottom: the file block,
 * then the clip block, then a free block that may be imported from XML text held in the record.
 * The OUT and reference tags go through helpers shared with the three Write...OutTag(s) methods,
 * which look up an existing block by path and replace its values in place. Because those helpers
 * use Put, the same code appends tags on a fresh element and overwrites them on a finished one.
 * Positions are field counts handled as unsigned 32-bit values, and the record itself is only
 * read.
 */
#include "mediavocab/clipinfo/VrkXmlSerializer.h"

#include <log4cxx/logger.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "mediavocab/clipinfo/ClipCodec.h"
#include "mediavocab/clipinfo/ClipCodes.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "mediavocab/clipinfo/ClipProperties.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_XmlMetaData.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"
#include "toolbox/datetime/LocalTime.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/xmlpp/nodearena.h"

namespace {

using VrkTbx::Log::CoreLog;


std::string Dec(int64_t v) { return std::to_string(v); }
// Positions go through this unsigned form after a cast, so a stored value with the top bit set
// prints as a large positive number and not with a minus sign.
std::string UDec(uint32_t v) { return std::to_string(v); }

xmlpp::Element* Add(xmlpp::Element* parent, const char* name, const std::string& text) {
  xmlpp::Element* e = parent->add_child(name);
  e->set_child_text(text);
  return e;
}

// The existing child of that name or a new one at the end.
xmlpp::Element* Put(xmlpp::Element* parent, const char* name, const std::string& text) {
  // Rewriting in place keeps the tag where it stood among its siblings. Only the first element of
  // that name is changed; a later duplicate would keep its old text.
  for (xmlpp::Node* n : parent->get_children(name)) {
    if (auto* e = dynamic_cast<xmlpp::Element*>(n)) {
      e->set_child_text(text);
      return e;
    }
  }
  return Add(parent, name, text);
}

// Returns false if the time cannot be broken down or strftime yields nothing, and then leaves out
// as it was. With bUpper the month name comes out in capitals, so "05 Mar 2024" becomes "05 MAR
// 2024".
bool FormatTime(int64_t t, bool bLocal, const char* pszFormat, std::string& out, bool bUpper) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm parts{};
  if ((bLocal ? localtime_r(&tt, &parts) : gmtime_r(&tt, &parts)) == nullptr) return false;
  char buffer[64];
  if (std::strftime(buffer, sizeof buffer, pszFormat, &parts) == 0) return false;
  out = buffer;
  if (bUpper) {
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return true;
}

// Reads exactly eight bytes, so p must point to at least that many. The high half of each byte
// comes first: 0x3F gives "3F", and the result has 16 digits.
std::string Hex(const uint8_t* p) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 8; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 0xF];
  }
  return s;
}

// Record values 2 to 6 become 1 to 5 in the document. Everything else, including 0 and 1, shares
// the code 0, so the raw value cannot be recovered from a 0.
int32_t AudioCode(int32_t c) { return c >= 2 && c <= 6 ? c - 1 : 0; }

std::string Utf16Text(const char16_t* p) { return CMXF_Tarro_XmlMetaData::Utf16ToUtf8(p); }

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  // Blank text has to leave here, since substr throws when its start is npos.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Packed date-timecode of a short-IN point moved to the clip's short IN,
// and its day-month-year text.
void WritePoint(xmlpp::Element* parent, const char* name, const char* strName, const VrkMXFInfoEx& info,
                const VrkMXFClipInfo& clip, int nSystem, const std::tm& date, int32_t nFieldOfDay, int nSource) {
  TcDate d;
  MakeClipTcDate(nSystem, &date, nFieldOfDay < 0 ? 0 : nFieldOfDay, nSource, &d);
  // A negative field of day means there is no time for this point. Both tags are still written,
  // from a default TcDate, so a caller that wants them left out must not call this method.
  if (nFieldOfDay < 0) d = TcDate();
  const uint32_t shIn = static_cast<uint32_t>(clip.m_nShortIn), in = static_cast<uint32_t>(info.m_nIn);
  // The stored time belongs to the media IN, so it is moved forward by the distance to the clip's
  // short IN: with IN 1000 and short IN 1250, 250 fields are added. The comparison comes first
  // because the unsigned difference would wrap to a huge shift if short IN were the smaller.
  if (nFieldOfDay >= 0 && shIn > in) d.AddFields(static_cast<int64_t>(shIn - in));
  uint8_t packed[8] = {};
  d.Encode8(false, packed);
  Add(parent, name, Hex(packed));
  // The calendar date is taken from d after the shift, so it belongs to the same moment as the
  // packed value and the timecode text.
  const std::time_t secs = static_cast<std::time_t>(d.GetSeconds());
  std::tm utc{};
  gmtime_r(&secs, &utc);
  // The date's standard picks the base rate 3, 4 or 5, and a video system of 6 or more moves it to
  // the matching double rate. Standard 2 gives 4, and with video system 7 it becomes 4 + 3 = 7,
  // the 59.94 entry.
  int tcSystem = d.m_nStandard == 0 ? 3 : d.m_nStandard == 2 ? 4 : 5;
  if (info.m_nVideoSystem >= 6) tcSystem += 3;
  std::string tc = CVrkXmlSerializer::TcText(d.GetFieldOfDay(), tcSystem);
  if (!tc.empty() && tc != "invalid") tc.pop_back();  // no field mark here
  char text[96];
  std::snprintf(text, sizeof text, "%02i-%s-%04i %s", utc.tm_mday, qvn::clipinfo::GetMonthAbbreviation(utc.tm_mon + 1),
                utc.tm_year + 1900, tc.c_str());
  Add(parent, strName, text);
}

// The written codes run opposite to the record's kinds: 1, 2, 3 become 2, 1, 0. On false, code and
// text keep their former contents, so callers must test the result before using them.
bool SourceType(int kind, int32_t& code, const char*& text) {
  switch (kind) {
    case 1: code = 2; text = "Analog LTC"; return true;
    case 2: code = 1; text = "HANC LTC"; return true;
    case 3: code = 0; text = "HANC VITC"; return true;
    default: return false;
  }
}

// Gives null both when nothing matches the path and when the match is not an element, so one null
// test covers both cases.
xmlpp::Element* Find(xmlpp::Document& doc, const char* path) {
  return dynamic_cast<xmlpp::Element*>(doc.find_first(path));
}

}  // namespace

int64_t CVrkXmlSerializer::Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// These spellings differ from those of VideoSystemToString for the same number (1 is "sys23976"
// here and "sys_23.976" there), and 6 to 8 have no entry. The two are not interchangeable in the
// output.
const char* CVrkXmlSerializer::TcSystemToString(int32_t n) {
  switch (n) {
    case 1: return "sys23976";
    case 2: return "sys24";
    case 3: return "sys_25 (PAL)";
    case 4: return "sys_29.97 (NTSC)";
    case 5: return "sys_30 (NTSC)";
    default: return "undefined";
  }
}

// Takes the record's one-based value, while the number tag beside this text is written one lower:
// standard 4 appears as "3" with "HD_1080".
const char* CVrkXmlSerializer::VideoStdToString(int32_t n) {
  static const char* const k[] = {"SD_525", "SD_625", "HD_720", "HD_1080", "Proxy", "UHD_2160"};
  return n >= 1 && n <= 6 ? k[n - 1] : "unknown standard";
}

const char* CVrkXmlSerializer::VideoSystemToString(int32_t n) {
  static const char* const k[] = {"undefined system", "sys_23.976",       "sys_24", "sys_25 (PAL)", "sys_29.97 (NTSC)",
                                  "sys_30 (NTSC)",    "sys_50",           "sys_59.94", "sys_60"};
  return n >= 0 && n <= 8 ? k[n] : "unknown system";
}

const char* CVrkXmlSerializer::AspectRatioToString(int32_t n) {
  switch (n) {
    case 1: return "1.0 (square)";
    case 2: return "4/3";
    case 3: return "16/9";
    case 4: return "2.21/1";
    default: return "unknown format";
  }
}

std::string CVrkXmlSerializer::TcText(uint32_t nFields, int32_t nTcSystem) {
  // The range test works on the raw value, before clamping, so that a bad system shows up as
  // "invalid" and not as a plausible time in some other rate. WritePoint compares against this
  // exact word.
  if (nTcSystem < 1 || nTcSystem > 8) return "invalid";
  const CTimeCode tc(nFields, VrkTbx::ClampVideoSystem(nTcSystem), -1);
  char text[CTimeCode::kTextSize];
  return tc.Format(text, 4098);
}

std::string CVrkXmlSerializer::ToText(const xmlpp::Document& doc) { return doc.write_to_string_formatted(); }

// Reduces the channel codecs to one value for the whole clip. A 2 anywhere wins, then the first
// value other than 0 and 1, then the first entry: 1, 4, 2 gives 2, while 0, 1, 5, 3 gives 5. The
// whole array is searched, whatever the channel count, so entries past that count matter too.
int32_t CVrkXmlSerializer::GetClipAudioCodec(const VrkMXFInfoEx& info) {
  for (int32_t c : info.m_AudioSignalTypes) {
    if (c == 2) return 2;
  }
  for (int32_t c : info.m_AudioSignalTypes) {
    if (c != 0 && c != 1) return c;
  }
  return info.m_AudioSignalTypes[0];
}

// The number is the shifted code but the name is looked up with the raw value: a raw 4 is written
// as 3 beside the name for 4. Passing an already shifted code would make the two tags disagree.
void CVrkXmlSerializer::WriteAudioCodecTags(xmlpp::Element* parent, int32_t nAudioCodec) {
  Add(parent, "Ovx_Audio_Codec", Dec(AudioCode(nAudioCodec)));
  Add(parent, "Ovx_Audio_Codec_str", qvn::clipinfo::AudioCodecToString(nAudioCodec));
}

void CVrkXmlSerializer::WriteAudioChannelTags(xmlpp::Element* parent, const VrkMXFInfoEx& info) {
  // With no channels the container element is left out altogether, not written empty.
  if (info.m_nAudioChannels == 0) return;
  xmlpp::Element* channels = parent->add_child("Ovx_Audio_Channels");
  // The cap equals the number of channels that CVrkXmlParser::ParseAudioCodecs reads.
  const int n = info.m_nAudioChannels > 16 ? 16 : info.m_nAudioChannels;
  for (int i = 0; i < n; ++i) Add(channels, "Ovx_Audio_Channel", Dec(AudioCode(info.m_AudioSignalTypes[i])));
}

namespace {

// The OUT tags of the file infos `p`, of the record's first clip.
void MediaOutTags(const VrkMXFInfoEx& info, const VrkMXFClipInfo* clip, xmlpp::Element* p) {
  const uint32_t in = static_cast<uint32_t>(info.m_nIn), out = static_cast<uint32_t>(info.m_nOut);
  // A negative offset becomes a large unsigned value, and the 32-bit sum wraps back to the right
  // result: OUT 500 with offset -100 gives 400. The offset is added only for the timecode text;
  // Ovx_OUT holds the bare position.
  const uint32_t off = static_cast<uint32_t>(clip->m_nOffsetTc);
  Put(p, "Ovx_OUT", UDec(out));
  Put(p, "Ovx_OUT_TC_str", CVrkXmlSerializer::TcText(out + off, clip->m_nTcSystem));
  Put(p, "Ovx_Duration", UDec(out - in));
  Put(p, "Ovx_Duration_str", CVrkXmlSerializer::TcText(out - in, clip->m_nTcSystem));
}

// The reference, OUT and duration tags of the clip infos `p`.
void ClipRefOutTags(const VrkMXFInfoEx& info, const VrkMXFClipInfo* clip, xmlpp::Element* p) {
  const uint32_t in = static_cast<uint32_t>(clip->m_nShortIn), out = static_cast<uint32_t>(clip->m_nShortOut);
  const uint32_t ref = static_cast<uint32_t>(clip->m_nShortRef), off = static_cast<uint32_t>(clip->m_nOffsetTc);
  uint32_t r = ref;
  // The stored reference is kept only if it lies strictly between the short points. When OUT is
  // below IN the clip runs past midnight, so inside then means after IN or before OUT. A reference
  // equal to either end is replaced.
  const bool inside = (in < ref && ref < out) || (out < in && (ref > in || ref < out));
  if (!inside) {
    if (in < out) {
      // Halving the difference and not the sum keeps the midpoint within 32 bits: IN 100 and OUT
      // 300 give 200.
      r = in + (out - in) / 2;
    } else if (in == out) {
      r = 0;
    } else {
      // Midpoint of a clip that crosses midnight, computed in 64 bits because a day is added to
      // OUT. With a day of 1000 fields, IN 900 and OUT 300, half the length is (300 + 1000 - 900)
      // / 2 = 200; the sum 1100 exceeds the day, so the result is 100.
      const uint64_t d = TcGetFieldsPerDay(VrkTbx::ClampVideoSystem(info.m_nVideoSystem));
      uint64_t sum = in + (static_cast<uint64_t>(out) + d - in) / 2;
      if (sum > d) sum -= d;
      r = static_cast<uint32_t>(sum);
    }
  }
  const int32_t sys = clip->m_nTcSystem;
  Put(p, "Ovx_Short_REF", UDec(r));
  Put(p, "Ovx_Short_REF_TC_str", CVrkXmlSerializer::TcText(r + off, sys));
  Put(p, "Ovx_Short_OUT", UDec(out));
  Put(p, "Ovx_Short_OUT_TC_str", CVrkXmlSerializer::TcText(out + off, sys));
  Put(p, "Ovx_Clip_Duration", UDec(out - in));
  Put(p, "Ovx_Clip_Duration_str", CVrkXmlSerializer::TcText(out - in, sys));
}

// The limit is the media OUT, not the clip's short OUT, even though the tag sits in the clip
// block. A change of the media OUT therefore concerns this tag as well as those of MediaOutTags.
void LimitOutTag(const VrkMXFInfoEx& info, xmlpp::Element* p) {
  Put(p, "Ovx_Limit_OUT", UDec(static_cast<uint32_t>(info.m_nOut)));
}

}  // namespace

// Updates a finished document, and can be repeated because Put replaces the former values. If the
// record has no clip or the block is not found, the document stays unchanged; the block is not
// created here.
void CVrkXmlSerializer::WriteMediaOutTags(const VrkMXFInfoEx& info, xmlpp::Document& doc) {
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  if (clip == nullptr) return;
  if (xmlpp::Element* p = Find(doc, "//Vrk_Metadatas/General_Infos/Tarro_File_Infos")) MediaOutTags(info, clip, p);
}

void CVrkXmlSerializer::WriteClipRefOutTags(const VrkMXFInfoEx& info, xmlpp::Document& doc) {
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  if (clip == nullptr) return;
  if (xmlpp::Element* p = Find(doc, "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos")) ClipRefOutTags(info, clip, p);
}

void CVrkXmlSerializer::WriteLimitOutTag(xmlpp::Document& doc, const VrkMXFInfoEx& info) {
  if (info.GetClipInfo() == nullptr) return;
  if (xmlpp::Element* p = Find(doc, "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos")) LimitOutTag(info, p);
}

// An empty clock falls back to Now and an empty makeId to MakeUuidString, so supplying both fixes
// the backup time and any new GUID. An nItemMode of -1 means that the caller makes no choice and
// the mode is settled at the end.
std::unique_ptr<xmlpp::Document> CVrkXmlSerializer::Serialize(const VrkMXFInfoEx& info, const std::string& sDevice,
                                                              int nItemMode, const Clock& clock, const IdMaker& makeId) {
  // The document's nodes are made in one go, as a parse makes them: they
  // come from an arena of their own (freed once its last node goes).
  xmlpp::detail::NodeArena arena;
  // This has to be active before the document is created, so that its nodes are drawn from the
  // arena.
  xmlpp::detail::ScopedNodeArena active(&arena);
  auto doc = std::make_unique<xmlpp::Document>();
  doc->clear();
  doc->add_processing_instruction("xml", "version=\"1.0\"");
  xmlpp::Element* root = doc->create_root_node("Vrk_Metadatas");
  xmlpp::Element* general = root->add_child("General_Infos");
  Add(general, "File_Growing", Dec(info.m_nFileGrowing));
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  // A record without a clip still gives a valid document, holding only the root and File_Growing.
  // Callers must expect the file and clip blocks to be absent.
  if (clip == nullptr) return doc;

  const uint32_t in = static_cast<uint32_t>(info.m_nIn);
  const uint32_t off = static_cast<uint32_t>(clip->m_nOffsetTc);
  const int32_t sys = clip->m_nTcSystem;
  xmlpp::Element* f = general->add_child("Tarro_File_Infos");
  Add(f, "Ovx_Device_Src", "Vrk Ovx");
  Add(f, "Ovx_Processing_Device", !sDevice.empty() ? sDevice : info.GetProcessingDevice());
  Add(f, "Ovx_Material_ID", info.m_szMaterialId);
  Add(f, "Ovx_Offset_TC", Dec(clip->m_nOffsetTc));
  Add(f, "Ovx_IN", UDec(in));
  Add(f, "Ovx_IN_TC_str", TcText(in + off, sys));
  // Called at this point so that the OUT and duration tags follow the IN tags; the element has
  // none yet, so Put appends them.
  MediaOutTags(info, clip, f);
  Add(f, "Ovx_TC_System", Dec(sys));
  Add(f, "Ovx_TC_System_str", TcSystemToString(sys));
  const qvn::media::ClipCodec code = qvn::clipinfo::GetVideoCodecCode(info);
  Add(f, "Ovx_Video_Codec", Dec(qvn::media::Code(code)));
  Add(f, "Ovx_Video_Codec_str", info.GetCodecDisplayName());
  Add(f, "Ovx_Video_Std", Dec(info.m_nVideoStandard - 1));
  Add(f, "Ovx_Video_Std_str", VideoStdToString(info.m_nVideoStandard));
  Add(f, "Ovx_Video_System", Dec(info.m_nVideoSystem));
  Add(f, "Ovx_Video_System_str", VideoSystemToString(info.m_nVideoSystem));
  Add(f, "Ovx_Video_Interlaced", info.m_nProgressive == 0 ? "1" : "0");
  Add(f, "Ovx_Video_Aspect_Ratio", Dec(info.m_nAspectRatio));
  Add(f, "Ovx_Video_Aspect_Ratio_str", AspectRatioToString(info.m_nAspectRatio));
  Add(f, "Ovx_Video_Bitrate", Dec(info.m_nVideoBitrate));
  Add(f, "Ovx_Video_Encoding_Depth", info.m_nEncodingDepth == 0 ? "0" : info.m_nEncodingDepth == 2 ? "10" : "8");
  WriteAudioCodecTags(f, GetClipAudioCodec(info));
  WriteAudioChannelTags(f, info);
  // Without a channel count, four monos are assumed for each audio track, so 2 tracks are written
  // as 8.
  Add(f, "Ovx_Nb_Audio_Monos", Dec(info.m_nAudioChannels != 0 ? info.m_nAudioChannels : 4 * info.m_byNumberOfAudioTracks));
  Add(f, "Ovx_Nb_Videos", Dec(info.GetVideoCount()));
  const int32_t layout = info.m_nVideoLayout;
  Add(f, "Ovx_Video_Type", layout == 1 ? "2" : layout == 3 ? "1" : layout == 4 ? "3" : "0");

  if (info.m_szMaterialId[0] != '\0') {
    int64_t t = info.m_creationTime;
    // A time of -1 stands for not set, and the time is then derived from the material ID, which is
    // why the whole step needs a non-empty ID.
    if (t == -1) t = GetGeneratedIdTime(info.m_szMaterialId);
    std::string a, b;
    int64_t utc = 0;
    int32_t hours = 0;
    // The creation time counts seconds of local wall-clock time, so it is formatted without a zone
    // shift and only converted to UTC further down. Both texts must succeed before any tag is
    // added. If just the later conversion fails, the three local tags stay, the GMT ones are
    // missing and the error is logged.
    bool ok = FormatTime(t, false, "%Y/%m/%d %H:%M:%S", a, false) && FormatTime(t, false, "%d %b %Y %H:%M:%S", b, true);
    if (ok) {
      Add(f, "Ovx_Creation_Time", Dec(t));
      Add(f, "Ovx_Creation_Time_str", a);
      Add(f, "Ovx_Creation_Time_str_Vrk", b);
      ok = LocalTimeToUtc(t, utc, hours) && FormatTime(utc, false, "%Y/%m/%d %H:%M:%S", a, false) &&
           FormatTime(utc, false, "%d %b %Y %H:%M:%S", b, true);
    }
    if (ok) {
      Add(f, "Ovx_Creation_Time_GMT", Dec(utc));
      Add(f, "Ovx_Creation_Time_GMT_str", a);
      Add(f, "Ovx_Creation_Time_GMT_str_Vrk", b);
      Add(f, "Ovx_Creation_TimeZone", Dec(hours));
    } else {
      LOG4CXX_ERROR(CoreLog(), "CVrkXmlSerializer::Serialize (VrkXmlSerializer.cpp): *** EXCEPTION *** Failed to "
                                  "initialize Ovx_Creation_Time from MaterialID "
                                      << info.m_szMaterialId);
    }
  }
  // Unlike the creation time, this is a true UTC count, so the local zone is applied when it is
  // formatted. If formatting fails, the text tags are written empty.
  const int64_t now = clock ? clock() : Now();
  std::string local, localVrk;
  FormatTime(now, true, "%Y/%m/%d %H:%M:%S", local, false);
  FormatTime(now, true, "%d %b %Y %H:%M:%S", localVrk, true);
  Add(f, "Tarro_Backup_Time", Dec(now));
  Add(f, "Tarro_Backup_Time_str", local);
  Add(f, "Tarro_Backup_Time_str_Vrk", localVrk);

  xmlpp::Element* clipEl = root->add_child("Clips_Infos")->add_child("Clip");
  xmlpp::Element* c = clipEl->add_child("Tarro_Clip_Infos");
  Add(c, "Ovx_UmID", clip->m_szUmId);
  std::string varId;
  if (clip->m_bVarIdUtf16 != 0) {
    char16_t units[17] = {};
    // The length is in bytes, hence the halving; an odd last byte is dropped, so 5 bytes give 2
    // units. Each unit is stored low byte first: 0x41 0x00 is "A". Stopping at 16 leaves the 17th
    // unit zero as the terminator.
    for (int i = 0; i < clip->m_nVarIdLength / 2 && i < 16; ++i) {
      units[i] = static_cast<char16_t>(clip->m_VarId[2 * i] | (clip->m_VarId[2 * i + 1] << 8));
    }
    varId = Utf16Text(units);
  } else {
    // The length is forced into 0 to 32 and the string built by count, because a completely filled
    // field has no terminating zero. The next step then cuts at the first zero byte, if there is
    // one.
    const int n = clip->m_nVarIdLength < 0 ? 0 : clip->m_nVarIdLength > 32 ? 32 : clip->m_nVarIdLength;
    std::string raw(reinterpret_cast<const char*>(clip->m_VarId), static_cast<std::size_t>(n));
    raw = raw.substr(0, raw.find('\0'));
    varId = CMXF_Tarro_XmlMetaData::AnsiToUtf8(raw);
  }
  Add(c, "Ovx_VarID", varId);
  if (!info.m_szName.empty()) Add(c, "Ovx_Name", info.m_szName);
  // 255 marks a missing user number and -1 a missing serial number; the tag is then left out, so a
  // reader can tell missing from 0.
  if (clip->m_byUserNumber != 255) Add(c, "Ovx_UserNb", Dec(clip->m_byUserNumber));
  if (info.m_nSerialNumber != -1) Add(c, "Ovx_SerialNumber", UDec(static_cast<uint32_t>(info.m_nSerialNumber)));
  char num[16];
  // Padded to at least three digits: clip 7 becomes "007", and a longer number keeps all its
  // digits.
  std::snprintf(num, sizeof num, "%03d", clip->m_wClipNumber);
  Add(c, "Ovx_NumClip", num);
  Add(c, "Ovx_Camera", std::string(1, clip->m_cCamera));
  Add(c, "Ovx_Camera_Pref", Dec(clip->m_byCameraPreference));
  Add(c, "Ovx_Camera_Label", clip->m_bCameraLabelUtf16 != 0 ? Utf16Text(clip->m_wszCameraLabel)
                                                          : CMXF_Tarro_XmlMetaData::AnsiToUtf8(Trim(clip->m_szCameraLabel)));
  Add(c, "Ovx_Rating", Dec(clip->m_sRating));
  Add(c, "Ovx_TC_System", Dec(sys));
  Add(c, "Ovx_TC_System_str", TcSystemToString(sys));
  Add(c, "Ovx_Offset_TC", Dec(clip->m_nOffsetTc));
  // The limits repeat the media range, while the short points below describe the clip itself.
  Add(c, "Ovx_Limit_IN", UDec(in));
  LimitOutTag(info, c);
  Add(c, "Ovx_Clip_Material_ID", info.m_szMaterialId);
  const uint32_t shIn = static_cast<uint32_t>(clip->m_nShortIn);
  Add(c, "Ovx_Short_IN", UDec(shIn));
  Add(c, "Ovx_Short_IN_TC_str", TcText(shIn + off, sys));
  ClipRefOutTags(info, clip, c);
  Add(c, "Ovx_ClipName", clip->m_bClipNameUtf16 != 0 ? Utf16Text(clip->m_wszClipName)
                                                     : CMXF_Tarro_XmlMetaData::AnsiToUtf8(clip->m_szClipName));
  static const char* const kKeywords[] = {"Ovx_Keyword_1", "Ovx_Keyword_2", "Ovx_Keyword_3", "Ovx_Keyword_4",
                                          "Ovx_Keyword_5"};
  for (int k = 0; k < 5; ++k) {
    // Each keyword has its own encoding flag, so wide and byte text can be mixed within one clip.
    // All five tags are written, even for empty keywords.
    Add(c, kKeywords[k], clip->m_bKeywordUtf16[k] != 0 ? Utf16Text(clip->m_wszKeywords[k])
                                                      : CMXF_Tarro_XmlMetaData::AnsiToUtf8(clip->m_szKeywords[k]));
  }
  Add(c, "Ovx_ClipIdSrc", clip->m_szClipIdSrc);
  Add(c, "Ovx_FillAndKey_Type", Dec(clip->m_byFillAndKeyType));
  if (clip->m_byFillAndKeyType == 1) Add(c, "Ovx_FillAndKey", clip->m_szFillAndKeyId);
  Add(c, "Ovx_Short_IN_TC_version", "0");
  Add(c, "Ovx_Short_IN_Primary_TC", Dec(clip->m_byPrimaryTc));

  int vs = 0, src = 0;
  std::tm date{};
  int32_t fod = clip->GetShortInLtc(&vs, &date);
  WritePoint(c, "Ovx_Short_IN_LTC", "Ovx_Short_IN_LTC_str_Vrk", info, *clip, vs, date, fod, 1);
  // Cleared before the next call so that no part of the LTC date can carry over into the user
  // timecode.
  date = std::tm{};
  fod = clip->GetShortInUserTc(&vs, &date, &src);
  // A source outside 1 to 3 is replaced by 1 for the packed value only. The raw src is still what
  // SourceType sees below, so in that case the point is written but its two type tags are not.
  WritePoint(c, "Ovx_Short_IN_UserTC", "Ovx_Short_IN_UserTC_str_Vrk", info, *clip, vs, date, fod,
             src >= 1 && src <= 3 ? src : 1);
  int32_t typeCode = 0;
  const char* typeText = nullptr;
  if (SourceType(src, typeCode, typeText)) {
    Add(c, "Ovx_Short_IN_UserTC_Type", Dec(typeCode));
    Add(c, "Ovx_Short_IN_UserTC_Type_str", typeText);
  } else {
    LOG4CXX_INFO(CoreLog(), "CVrkXmlSerializer::Serialize (VrkXmlSerializer.cpp): tcsrc undefined --> bad "
                               "Ovx_Short_IN_UserTC_Type");
  }
  Add(c, "Ovx_Short_IN_TC_version_Original", "0");
  Add(c, "Ovx_Short_IN_Primary_TC_Original", Dec(clip->m_byOriginalPrimaryTc));
  date = std::tm{};
  fod = clip->GetShortInLtcOriginal(&vs, &date);
  // The original points are written only if the record marks them present, unlike the current ones
  // above, which always get their tags.
  if (clip->m_ShortInLtcOriginal.bPresent != 0) {
    WritePoint(c, "Ovx_Short_IN_LTC_Original", "Ovx_Short_IN_LTC_Original_str_Vrk", info, *clip, vs, date, fod, 1);
  }
  if (clip->m_ShortInUserTcOriginal.bPresent != 0) {
    date = std::tm{};
    // Reset so that the source of the current user timecode cannot be reported as the original's.
    src = 0;
    fod = clip->GetShortInUserTcOriginal(&vs, &date, &src);
    WritePoint(c, "Ovx_Short_IN_UserTC_Original", "Ovx_Short_IN_UserTC_Original_str_Vrk", info, *clip, vs, date, fod,
               src >= 1 && src <= 3 ? src : 1);
    if (SourceType(src, typeCode, typeText)) {
      Add(c, "Ovx_Short_IN_UserTC_Type_Original", Dec(typeCode));
      Add(c, "Ovx_Short_IN_UserTC_Type_Original_str", typeText);
    } else {
      LOG4CXX_INFO(CoreLog(), "CVrkXmlSerializer::Serialize (VrkXmlSerializer.cpp): tcsrc undefined --> bad "
                                 "Ovx_Short_IN_UserTC_Type_Original");
    }
  }

  // Free block and item mode.
  bool imported = false;
  if (!info.m_szOtherClipInfosXml.empty()) {
    try {
      xmlpp::DomParserPtr parser(new xmlpp::DomParser());
      parser.parse_memory(info.m_szOtherClipInfosXml);
      if (const xmlpp::Element* block = parser->document->get_root_node()) {
        imported = true;
        // The block is copied with all its descendants, which lets it outlive the parser that goes
        // away at the end of this scope.
        clipEl->import_node(block, true);
      }
    } catch (const std::exception&) {
      // A block that does not parse is left out.
    }
  }
  // Only an imported block can hold either element.
  xmlpp::Element* block = nullptr;
  if (imported) {
    block = Find(*doc, "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos");
    if (block == nullptr) block = Find(*doc, "//Vrk_Metadatas/Clips_Infos/Clip/Halvorin_Clip_Infos");
  }
  // Also reached when the imported root has some other name; that element then stays in the clip,
  // and a separate Other_Clip_Infos is added to hold the mode and GUID.
  if (block == nullptr) block = clipEl->add_child("Other_Clip_Infos");
  xmlpp::Element* mode = nullptr;
  for (xmlpp::Node* n : block->get_children("AssetItemMode")) {
    if ((mode = dynamic_cast<xmlpp::Element*>(n)) != nullptr) break;
  }
  // Must be worked out before a missing element is created. The order of preference is the
  // caller's mode, then an existing value other than "-1", then the mode derived from the codec.
  // With "3" in the block, nItemMode -1 leaves "3" and nItemMode 1 writes "1".
  const bool keep = mode != nullptr && mode->get_text() != "-1";
  if (mode == nullptr) mode = block->add_child("AssetItemMode");
  if (nItemMode != -1) {
    mode->set_child_text(Dec(nItemMode));
  } else if (!keep) {
    mode->set_child_text(Dec(qvn::media::AssetItemModeOf(code)));
  }
  xmlpp::Element* guid = nullptr;
  for (xmlpp::Node* n : block->get_children("AssetGUID")) {
    if ((guid = dynamic_cast<xmlpp::Element*>(n)) != nullptr) break;
  }
  if (guid == nullptr) guid = block->add_child("AssetGUID");
  // A GUID that came with the imported block is kept, so serializing the record again does not
  // change the asset's identity; a new one is made only when the text is empty.
  if (guid->get_text().empty()) guid->set_child_text(makeId ? makeId() : VrkMXFInfoEx::MakeUuidString());
  return doc;
}

std::string VrkMXFInfoEx::GetMetadataXmlString(const VrkMXFInfoEx& info, const std::string& sDevice, int nItemMode,
                                               const std::function<int64_t()>& clock) {
  // The temporary document lives until the end of this full expression, long enough for ToText to
  // read it. No GUID maker is passed on, so this route offers no control over a newly made GUID.
  return CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(info, sDevice, nItemMode, clock));
}
