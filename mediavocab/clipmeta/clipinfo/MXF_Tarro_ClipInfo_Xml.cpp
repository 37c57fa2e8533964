// The clip-info XML document ("VRK_Metadatas"): the file-level fields, the
// session and one "Clip" element per clip record.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"

#include <log4cxx/level.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>

namespace {

// Writes and reads the file-level clip information together with its list of clip records.
// GetStrValueField turns each field into text and kTagNames supplies its tag, which the writing
// functions loop over and the reading functions compare against. On writing, the records inherit
// material id and limits from the file and their elements are copied into this object's document.
// On reading, the file-level values come first, because every record needs the file's in point
// before its own element is loaded; afterwards, records the document does not mention are removed.
constexpr char kFile[] = "MXF_Tarro_ClipInfo";

// Indexed by the eFields values, so a new field needs its tag at the same position here as in the
// enum.
constexpr const char* kTagNames[] = {
    "Ovx_Device_Src", "Ovx_Processing_Device", "Ovx_Material_ID", "Ovx_Video_Codec", "Ovx_Video_Codec_str",
    "Ovx_Video_Std", "Ovx_Video_Std_str", "Ovx_Video_System", "Ovx_Video_System_str", "Ovx_Video_Interlaced",
    "Ovx_Video_Aspect_Ratio", "Ovx_Video_Aspect_Ratio_str", "Ovx_Audio_Codec", "Ovx_Audio_Codec_str",
    "Ovx_Nb_Audio_Monos", "Ovx_Nb_Videos", "Ovx_Video_Type", "Ovx_Video_Bitrate", "Ovx_Video_Encoding_Depth",
    "Ovx_Creation_Time", "Ovx_Creation_Time_str", "Ovx_Creation_Time_str_VRK", "Ovx_Creation_Time_GMT",
    "Ovx_Creation_Time_GMT_str", "Ovx_Creation_Time_GMT_str_VRK", "Ovx_Creation_TimeZone", "Tarro_Backup_Time",
    "Tarro_Backup_Time_str", "Tarro_Backup_Time_str_VRK", "Ovx_TC_System", "Ovx_TC_System_str", "Ovx_Offset_TC",
    "Ovx_IN", "Ovx_IN_TC_str", "Ovx_OUT", "Ovx_OUT_TC_str", "Ovx_Duration", "Ovx_Duration_str", "Session_Time",
    "Session_Time_str", "Session_Time_str_VRK", "Session_Date", "Session_Name", "Session_Sport",
    "Session_Competition", "Session_Competition_Level", "Session_Location", "Session_Team_A", "Session_Team_B",
    "File_Path_HiRes", "File_Format_HiRes", "File_Format_HiRes_str", "File_Path_LoRes", "Ovx_GrowingMode",
};
// Catches a missing or surplus tag, but not two tags in the wrong order.
static_assert(sizeof(kTagNames) / sizeof(kTagNames[0]) == CMXF_Tarro_ClipInfo::eEnd);

constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

template <class... Args>
std::string Cat(const Args&... args) {
  std::ostringstream out;
  (out << ... << args);
  return out.str();
}

// The value is passed as long long, so the format has to use %lld; a plain %d would not match the
// argument.
std::string Printf(const char* pszFormat, long long v) {
  CString s;
  s.Format(pszFormat, v);
  return s.str();
}

// Two codes share the text "HD MPEG2 Intra", so a name cannot be mapped back to its code.
// LoadXmlCommon accordingly reads the numeric element and not the text.
std::string VideoCodecName(qvn::media::ClipCodec c) {
  using qvn::media::ClipCodec;
  switch (c) {
    case ClipCodec::kUndefined: return "Undefined";
    case ClipCodec::kSdMjpeg: return "SD MJPEG Standard";
    case ClipCodec::kImx30: return "IMX 30";
    case ClipCodec::kImx40: return "IMX 40";
    case ClipCodec::kImx50: return "IMX 50";
    case ClipCodec::kHdMjpegVrk: return "HD MJPEG VRK";
    case ClipCodec::kHdMjpeg: return "HD MJPEG Standard";
    case ClipCodec::kSdMjpegLowRes: return "SD MJPEG LowRes";
    case ClipCodec::kDnxhd8Low: return "Avid DNxHD 8b Low";
    case ClipCodec::kDnxhd8High: return "Avid DNxHD 8b High";
    case ClipCodec::kDnxhd10High: return "Avid DNxHD 10b High";
    case ClipCodec::kSdMpeg2Intra: return "SD MPEG2 Intra";
    case ClipCodec::kHdMpeg2Intra: case ClipCodec::kHdMpeg2IntraB: return "HD MPEG2 Intra";
    case ClipCodec::kHdMjpeg4Bands: return "HD MJPEG VRK_";
    case ClipCodec::kProRes422: return "Apple ProRes 422";
    case ClipCodec::kProRes422Hq: return "Apple ProRes 422 (HQ)";
    case ClipCodec::kProRes422Lt: return "Apple ProRes 422 (LT)";
    case ClipCodec::kDvcPro50: return "DVCPRO 50";
    case ClipCodec::kDvcProHd: return "DVCPRO 100";
    case ClipCodec::kAvcIntra50: return "AVC-Intra 50";
    case ClipCodec::kAvcIntra100: return "AVC-Intra 100";
    default: return Printf("Unknown Codec %lld", qvn::media::Code(c));
  }
}

std::string AudioCodecName(qvn::media::MaterialAudioCodec c) {
  using qvn::media::MaterialAudioCodec;
  switch (c) {
    case MaterialAudioCodec::kPcm: return "PCM";
    case MaterialAudioCodec::kDolbyE: return "Dolby E";
    case MaterialAudioCodec::kAac: return "AAC";
    default: return Printf("Unknown Codec %lld", qvn::media::Code(c));
  }
}

// Returns null for an unknown number, because the two callers word that case differently.
const char* SystemName(int64_t s) {
  switch (s) {
    case 1: return "sys_23.976";
    case 2: return "sys_24";
    case 3: return "sys_25 (PAL)";
    case 4: return "sys_29.97 (NTSC)";
    case 5: return "sys_30 (NTSC)";
    case 6: return "sys_50";
    case 7: return "sys_59.94";
    case 8: return "sys_60";
    default: return nullptr;
  }
}

std::string AspectName(uint32_t a) {
  switch (a) {
    case 1: return "1.0 (square)";
    case 2: return "4/3";
    case 3: return "16/9";
    case 4: return "2.21/1";
    default: return Printf("unknown aspect %lld ", a);
  }
}

std::string FileFormatName(int32_t f) {
  switch (f) {
    case 1: return "VRK MXF";
    case 2: return "MXF OP1a";
    case 3: return "QuickTime Movie";
    case 4: return "QuickTime Reference";
    case 5: return "VRK MXF 2MB";
    case 6: return "Velmacut Reference";
    case 7: return "VRK MXF 8MB BAVD";
    case 8: return "VRK MXF 2MB BAVD";
    case 9: return "Avid MXF OPAtom";
    case 10: return "AVI";
    case 11: return "MXF OP1a SMPTE";
    case 13: return "DV-DIF";
    case 14: return "MXF P2";
    // An unknown format gives an empty text, which makes CreateXmlFileRes leave the element out.
    // The numeric element is still written.
    default: return std::string();
  }
}

// Calendar parts of a time, in UTC or local time; false for times the
// platform does not convert.
bool SplitTime(int64_t t, bool bUtc, std::tm& parts) {
  if (t >= CMXF_Tarro_ClipInfo::kMaxTime64) return false;
  const auto tt = static_cast<std::time_t>(t);
  return (bUtc ? gmtime_r(&tt, &parts) : localtime_r(&tt, &parts)) != nullptr;
}

std::string TimeText(int64_t t, bool bUtc, const char* pszFormat) {
  std::tm parts{};
  if (!SplitTime(t, bUtc, parts)) return std::string();
  char text[64] = {};
  // strftime returns 0 when the result does not fit, and the buffer is then not usable; the caller
  // gets an empty text.
  return std::strftime(text, sizeof(text), pszFormat, &parts) > 0 ? text : std::string();
}

// Writes the form ParseVrkDateText takes apart: time 0 in UTC gives "01 JAN 1970 00:00:00",
// exactly the 20 characters that function requires. Without the time only "01 JAN 1970" remains.
std::string VrkTimeText(int64_t t, bool bUtc, bool bWithTime) {
  std::tm parts{};
  if (!SplitTime(t, bUtc, parts) || parts.tm_mon < 0 || parts.tm_mon > 11) return std::string();
  // The day is strftime's "%d": two digits, as ParseVrkDateText reads it back.
  char day[8] = {};
  char tail[32] = {};
  std::strftime(day, sizeof(day), "%d", &parts);
  std::strftime(tail, sizeof(tail), bWithTime ? "%Y %H:%M:%S" : "%Y", &parts);
  // The month comes from the fixed table because strftime's own month names depend on the locale,
  // and the reader accepts just these upper-case forms.
  return Cat(day, " ", kMonths[parts.tm_mon], " ", tail);
}

// The parent must not be null here; the callers check it beforehand.
const xmlpp::Element* FirstElement(const xmlpp::Node* pParent, const std::string& sName) {
  for (const xmlpp::Node* n : pParent->get_children(sName)) {
    if (const auto* e = dynamic_cast<const xmlpp::Element*>(n)) return e;
  }
  return nullptr;
}

}  // namespace

std::string CMXF_Tarro_ClipInfo::GetXmlTagName(int nField) {
  // eEnd is the number of fields, not a field, and has its own exception type so that it can be
  // told apart from a number outside the enum.
  if (nField == eEnd) {
    throw eFieldsBadFieldRequestException(
        "CMXF_Tarro_ClipInfo::GetXmlTagName: You can not ask the xml tag name of field eEnd.");
  }
  if (nField < 0 || nField > eEnd) throw eFieldsOutOfRangeException("Out of range of enum CMXF_Tarro_ClipInfo::eFields");
  return kTagNames[nField];
}

// Gives one field as text, in UTF-8 if bUtf8 is set and otherwise in the code page the members are
// kept in. An empty result means there is nothing to write, and most writing loops then omit the
// element.
void CMXF_Tarro_ClipInfo::GetStrValueField(int nField, std::string& sOut, bool bUtf8) const {
  sOut.clear();
  if (nField == eEnd) {
    throw eFieldsBadFieldRequestException(
        "CMXF_Tarro_ClipInfo::GetStrValueField: You can not ask the value field of field eEnd.");
  }
  if (nField < 0 || nField > eEnd) throw eFieldsOutOfRangeException("Out of range of enum CMXF_Tarro_ClipInfo::eFields");
  // video_format is a packed word: bits 28 to 31 hold the standard, 24 to 27 the system, bit 22 is
  // set for non-interlaced video, and bits 16 to 21 hold the aspect ratio. 0x33430000 reads as
  // standard 3, system 3, not interlaced, aspect 3.
  const uint32_t standard = video_format >> 28;
  const bool bHd = standard == 2 || standard == 3;
  // For the two HD standards the stored ratio is ignored and 16/9 is reported.
  const uint32_t aspect = bHd ? 3 : (video_format >> 16) & 0x3F;
  std::string v;
  switch (nField) {
    case eOvx_Device_Src: v = device_source.str(); break;
    case eOvx_Processing_Device: v = processing_device.str(); break;
    case eOvx_Material_ID: v = Id_Material.str(); break;
    case eOvx_Video_Codec: v = ToString(qvn::media::Code(video_codec)); break;
    case eOvx_Video_Codec_str: v = VideoCodecName(video_codec); break;
    case eOvx_Video_Std: v = ToString(standard); break;
    case eOvx_Video_Std_str:
      // Shifted by 24, the standard sits above the four system bits, so a result over 0x3F means a
      // standard of 4 or more, for which the table below has no name.
      if ((video_format >> 24) > 0x3F) {
        v = Printf("unknown standard %lld", standard);
      } else {
        static const char* const kStd[] = {"SD_525", "SD_625", "HD_720", "HD_1080"};
        v = kStd[standard & 3];
      }
      break;
    case eOvx_Video_System: v = ToString(video_system); break;
    case eOvx_Video_System_str: {
      // The name is taken from the packed word, whereas the numeric element uses the video_system
      // member. Code that changes one has to change the other, as LoadXmlCommon does.
      const uint32_t s = (video_format >> 24) & 0x0F;
      const char* name = SystemName(s);
      v = name != nullptr ? name : Printf("unknown system %lld", s);
      break;
    }
    case eOvx_Video_Interlaced: v = ToString((video_format & (1u << 22)) != 0 ? 0 : 1); break;
    case eOvx_Video_Aspect_Ratio: v = ToString(aspect); break;
    case eOvx_Video_Aspect_Ratio_str: v = AspectName(aspect); break;
    case eOvx_Audio_Codec: v = ToString(qvn::media::Code(audio_codec)); break;
    case eOvx_Audio_Codec_str: v = AudioCodecName(audio_codec); break;
    // Tracks are counted in groups of four mono channels, the inverse of the division in
    // LoadXmlCommon: 8 monos are read as 2 and written as 8 again.
    case eOvx_Nb_Audio_Monos: v = ToString(4 * nb_audio_tracks); break;
    // For simultaneous videos the member counts both halves of each pair, so 4 is written as 2.
    // LoadXmlCommon doubles it again when the video type is 1 or 2.
    case eOvx_Nb_Videos: v = ToString(simultaneous_videos != 0 && nb_videos > 1 ? nb_videos / 2 : nb_videos); break;
    case eOvx_Video_Type:
      // Type 1 stands for simultaneous video over a dual link and 2 for simultaneous video without
      // one. Counts other than 2, 4 and 6 give 0, as does video that is not simultaneous.
      v = ToString(simultaneous_videos != 0 && (nb_videos == 2 || nb_videos == 4 || nb_videos == 6)
                       ? (dual_link != 0 ? 1 : 2)
                       : 0);
      break;
    case eOvx_Video_Bitrate: v = ToString(video_rate); break;
    // The member holds a code, not a number of bits: 1 stands for 8, 2 for 10, and anything else
    // is written as 0.
    case eOvx_Video_Encoding_Depth: v = ToString(encoding_depth == 1 ? 8 : encoding_depth == 2 ? 10 : 0); break;
    case eOvx_Creation_Time: v = ToString(Qzl_creation_time); break;
    case eOvx_Creation_Time_str: v = TimeText(Qzl_creation_time, true, "%Y/%m/%d %H:%M:%S"); break;
    case eOvx_Creation_Time_str_VRK: v = VrkTimeText(Qzl_creation_time, true, true); break;
    case eOvx_Creation_Time_GMT: v = ToString(Qzl_creation_time_GMT); break;
    case eOvx_Creation_Time_GMT_str: v = TimeText(Qzl_creation_time_GMT, true, "%Y/%m/%d %H:%M:%S"); break;
    case eOvx_Creation_Time_GMT_str_VRK: v = VrkTimeText(Qzl_creation_time_GMT, true, true); break;
    case eOvx_Creation_TimeZone: v = ToString(Qzl_creation_time_TimeZone); break;
    case eTarro_Backup_Time: v = ToString(tarro_backup_completion_time); break;
    // The backup time is shown in local time, while the creation and session times are formatted
    // in UTC.
    case eTarro_Backup_Time_str: v = TimeText(tarro_backup_completion_time, false, "%Y/%m/%d %H:%M:%S"); break;
    case eTarro_Backup_Time_str_VRK: v = VrkTimeText(tarro_backup_completion_time, false, true); break;
    case eOvx_TC_System: v = ToString(tc_system); break;
    case eOvx_TC_System_str: {
      const char* name = SystemName(tc_system);
      v = name != nullptr ? name : "unknown system" + ToString(tc_system);
      break;
    }
    case eOvx_Offset_TC: v = ToString(offset_tc); break;
    case eOvx_IN: v = ToString(IN); break;
    case eOvx_IN_TC_str:
      // The sum is formed in unsigned arithmetic, where exceeding 32 bits wraps around; the same
      // overflow in signed integers would be undefined.
      v = CMXF_Tarro_ClipInfo_Louth::FieldsAsTcText(static_cast<int>(static_cast<uint32_t>(offset_tc) + static_cast<uint32_t>(IN)),
                                                    tc_system, false, false).str();
      break;
    case eOvx_OUT: v = ToString(OUT); break;
    case eOvx_OUT_TC_str:
      v = CMXF_Tarro_ClipInfo_Louth::FieldsAsTcText(static_cast<int>(static_cast<uint32_t>(offset_tc) + static_cast<uint32_t>(OUT)),
                                                    tc_system, false, false).str();
      break;
    // Subtracting in 64 bits gives the true difference even for points far apart or negative: 1400
    // and 1000 give 400.
    case eOvx_Duration: v = ToString(static_cast<int64_t>(OUT) - IN); break;
    case eOvx_Duration_str:
      v = CMXF_Tarro_ClipInfo_Louth::DurationAsTcText(static_cast<int>(static_cast<uint32_t>(OUT) - static_cast<uint32_t>(IN)),
                                                      tc_system, false).str();
      break;
    case eSession_Time: v = ToString(session_date); break;
    case eSession_Time_str: v = TimeText(session_date, true, "%Y/%m/%d"); break;
    case eSession_Time_str_VRK: v = VrkTimeText(session_date, true, false); break;
    case eSession_Date: v = session_date_str.str(); break;
    case eSession_Name: v = session_name.str(); break;
    case eSession_Sport: v = session_sport.str(); break;
    case eSession_Competition: v = session_competition.str(); break;
    case eSession_Competition_Level: v = session_competition_level.str(); break;
    case eSession_Location: v = session_location.str(); break;
    case eSession_Team_A: v = session_team_a.str(); break;
    case eSession_Team_B: v = session_team_b.str(); break;
    case eFile_Path_HiRes: v = File_Path_HiRes.str(); break;
    // -1 means that no format is known. The text stays empty and the element is omitted, while 0
    // is written as a value.
    case eFile_Format_HiRes: if (file_format_hires != -1) v = ToString(file_format_hires); break;
    case eFile_Format_HiRes_str: v = FileFormatName(file_format_hires); break;
    case eFile_Path_LoRes: v = File_Path_LoRes.str(); break;
    case eOvx_GrowingMode: if (growing_mode != 0) v = ToString(growing_mode); break;
    default: break;
  }
  // The members are not held in UTF-8, so text bound for the XML document has to be requested with
  // bUtf8 set.
  sOut = bUtf8 ? AnsiToUtf8(v) : v;
}

// ---- Writing ---------------------------------------------------------------

void CMXF_Tarro_ClipInfo::CreateXmlFileRes(xmlpp::Element* pElement) const {
  for (int field = eFile_Path_HiRes; field <= eFile_Path_LoRes; ++field) {
    std::string value;
    GetStrValueField(field, value, true);
    if (!value.empty()) pElement->add_child(kTagNames[field])->add_child_text(value);
    // File_Growing has no entry in the enum; it is handled in the first round so that it follows
    // the path of the high-resolution file, also when that path is empty and not written.
    if (field != eFile_Path_HiRes) continue;
    if (file_growing != 0) {
      pElement->add_child("File_Growing")->add_child_text(ToString(file_growing));
    } else {
      for (xmlpp::Node* n : pElement->get_children("File_Growing")) pElement->remove_child(n);
    }
  }
}

void CMXF_Tarro_ClipInfo::CreateXmlCommon(xmlpp::Element* pElement) const {
  xmlpp::Element* common = pElement->add_child("Tarro_File_Infos");
  for (int field = eOvx_Device_Src; field <= eOvx_GrowingMode; ++field) {
    // Skips the session and file path fields between the two ends of the range, which have
    // functions of their own. Eovx_GrowingMode stands at the end of the enum but belongs to this
    // block.
    if (field > eOvx_Duration_str && field < eOvx_GrowingMode) continue;
    std::string value;
    GetStrValueField(field, value, true);
    if (!value.empty()) common->add_child(kTagNames[field])->add_child_text(value);
  }
}

void CMXF_Tarro_ClipInfo::CreateXmlSession(xmlpp::Element* pElement) const {
  xmlpp::Element* session = pElement->add_child("Tarro_Session_Infos");
  for (int field = eSession_Time; field <= eSession_Team_B; ++field) {
    std::string value;
    GetStrValueField(field, value, true);
    // Session elements are written even when empty, unlike those of the file block.
    session->add_child(kTagNames[field])->add_child_text(value);
  }
}

// Rebuilds the object's document and returns it. The document stays owned by the object and is
// replaced by the next call. Writing also changes the records, which take over defaults from the
// file.
xmlpp::Document* CMXF_Tarro_ClipInfo::WriteXmlDocument(bool bWithExtraInformation, bool bWriteEmptyFields,
                                                       log4cxx::LoggerPtr logger) {
  constexpr char kFn[] = "CMXF_Tarro_ClipInfo::WriteXmlDocument";
  const auto info = log4cxx::Level::getInfo();
  MxfMetaLog(logger, info, kFile, kFn, "XML document creation.");
  ResetDocument();
  xmlpp::Element* root = GetDocument()->create_root_node("VRK_Metadatas");
  root->set_attribute("Revision", ToString(revision));
  MxfMetaLog(logger, info, kFile, kFn, Cat("Revision=", revision));
  xmlpp::Element* general = root->add_child("General_Infos");
  MxfMetaLog(logger, info, kFile, kFn, "CreateXmlFileRes: adding FileRes info.");
  CreateXmlFileRes(general);
  MxfMetaLog(logger, info, kFile, kFn, "CreateXmlCommon: adding Common info.");
  CreateXmlCommon(general);
  MxfMetaLog(logger, info, kFile, kFn, "CreateXmlSession: adding Session info.");
  CreateXmlSession(general);

  xmlpp::Element* clips = root->add_child("Clips_Infos");
  for (CMXF_Tarro_ClipInfo_Louth* p = m_pMainClip; p != nullptr; p = p->m_pNext) {
    if (p->m_szMaterialId.IsEmpty()) p->m_szMaterialId = Id_Material;
    // Pulls the limits into the file's range, with 0 counting as not set. For a file from 1000 to
    // 5000, a lower limit of 0 or 900 becomes 1000 and 1200 stays, while an upper limit of 0 or
    // 6000 becomes 5000. The comparison is done in 64 bits because one side is unsigned and the
    // other signed.
    if (p->m_nLimitIn == 0 || static_cast<int64_t>(p->m_nLimitIn) < IN) p->m_nLimitIn = static_cast<uint32_t>(IN);
    if (p->m_nLimitOut == 0 || static_cast<int64_t>(p->m_nLimitOut) > OUT) p->m_nLimitOut = static_cast<uint32_t>(OUT);
    // Each record builds the element in its own document, so a deep copy is imported into this
    // one.
    clips->import_node(p->WriteXmlNode(bWithExtraInformation, bWriteEmptyFields), true);
  }
  MxfMetaLog(logger, info, kFile, kFn, "Syncing ClipInfo.");
  SyncFromMainClip();
  if (bWithExtraInformation) {
    MxfMetaLog(logger, info, kFile, kFn, "adding extra infos");
    if (!extra_information.IsEmpty()) {
      ClearExtraInformation();
      // The cast selects the overload that takes XML text. The nodes kept from reading are cleared
      // first, so the text replaces them.
      AddExtraInformation(static_cast<const std::string&>(extra_information.str()));
    }
    InsertExtraInformation(general);
  }
  // CreateXmlFileRes already dealt with this tag, but the extra information inserted since may
  // have brought it back.
  if (file_growing == 0) {
    for (xmlpp::Node* n : general->find("./File_Growing")) {
      MxfMetaLog(logger, info, kFile, kFn, "removing tag <File_Growing>");
      general->remove_child(n);
    }
  }
  MxfMetaLog(logger, info, kFile, kFn, "end");
  return GetDocument();
}

xmlpp::Element* CMXF_Tarro_ClipInfo::WriteXmlNode(bool bWithExtraInformation, bool bWriteEmptyFields) {
  return WriteXmlDocument(bWithExtraInformation, bWriteEmptyFields, GetMxfMetaLogger())->get_root_node();
}

void CMXF_Tarro_ClipInfo::WriteXmlString(std::string& sOut, bool bFormatted, bool bWithExtraInformation) {
  xmlpp::Document* doc = WriteXmlDocument(bWithExtraInformation, false, GetMxfMetaLogger());
  sOut = bFormatted ? doc->write_to_string_formatted() : doc->write_to_string();
}

// ---- Reading ---------------------------------------------------------------

void CMXF_Tarro_ClipInfo::LoadXml(const std::string& sXml, bool bKeepExtraInformation, bool bMarkNotFound,
                                  log4cxx::LoggerPtr logger) {
  try {
    xmlpp::DomParserPtr parser(new xmlpp::DomParser());
    parser.parse_memory(sXml);
    xmlpp::Element* parsedRoot = parser->document != nullptr ? parser->document->get_root_node() : nullptr;
    if (parsedRoot == nullptr) throw BadVrkMetaDataXmlException("This xml document is not an VRK_Metadatas");
    // Reset only after the parse has given a root, so a text that cannot be parsed leaves the
    // former document in place. The import is a copy, because the parsed tree goes away with the
    // parser.
    ResetDocument();
    GetDocument()->create_root_node_by_import(parsedRoot, true);
    LoadXmlDocument(GetDocument(), bKeepExtraInformation, bMarkNotFound, logger);
  } catch (const BadVrkMetaDataXmlException&) {
    throw;
  } catch (const std::exception& e) {
    throw BadVrkMetaDataXmlException(e.what());
  }
}

void CMXF_Tarro_ClipInfo::LoadXmlDocument(xmlpp::Document* pDocument, bool bKeepExtraInformation, bool bMarkNotFound,
                                          log4cxx::LoggerPtr logger) {
  xmlpp::Element* root = pDocument != nullptr ? pDocument->get_root_node() : nullptr;
  if (root == nullptr || root->name != "VRK_Metadatas") {
    throw BadVrkMetaDataXmlException("This xml document is not an VRK_Metadatas");
  }
  LoadXml(root, bKeepExtraInformation, bMarkNotFound, logger);
  // Defaults are applied on this path alone: a caller that passes an element directly to LoadXml
  // has to call ApplyDefaults itself if it wants them.
  ApplyDefaults();
}

// Loads the file-level values first and the clip records after them, an order the records depend
// on for their in point. A null element changes nothing.
void CMXF_Tarro_ClipInfo::LoadXml(xmlpp::Element* pElement, bool bKeepExtraInformation, bool bMarkNotFound,
                                  log4cxx::LoggerPtr logger) {
  constexpr char kFn[] = "CMXF_Tarro_ClipInfo::LoadXml";
  if (!logger) logger = GetMxfMetaLogger();
  const auto info = log4cxx::Level::getInfo();
  if (pElement == nullptr) return;
  MxfMetaLog(logger, info, kFile, kFn, "LoadXml(const xmlpp::Element...)");
  // Puts recognisable values into the fields, so that afterwards one can tell what the document
  // did not supply. The records get the same treatment through SetNotFoundValues.
  if (bMarkNotFound) {
    IN = -5;
    OUT = -5;
    Id_Material = "String NOT found during LoadXML";
  }
  const xmlpp::Attribute* rev = pElement->find_attribute("Revision");
  revision = rev != nullptr ? Atoi(rev->second.c_str()) : 0;

  const xmlpp::NodeList generals = pElement->find("./General_Infos");
  if (!generals.empty()) {
    if (const auto* general = dynamic_cast<const xmlpp::Element*>(generals.front())) {
      auto* g = const_cast<xmlpp::Element*>(general);  // find() is not const; nothing is changed
      MxfMetaLog(logger, info, kFile, kFn, "before LoadXmlFileRes");
      LoadXmlFileRes(general);
      const xmlpp::NodeList common = g->find("./Tarro_File_Infos");
      if (!common.empty()) {
        MxfMetaLog(logger, info, kFile, kFn, "before LoadXmlCommon");
        LoadXmlCommon(dynamic_cast<const xmlpp::Element*>(common.front()), logger);
      }
      const xmlpp::NodeList session = g->find("./Tarro_Session_Infos");
      if (!session.empty()) {
        MxfMetaLog(logger, info, kFile, kFn, "before LoadXmlSession");
        LoadXmlSession(dynamic_cast<const xmlpp::Element*>(session.front()));
      }
      if (bKeepExtraInformation) {
        // Names the children that have members of their own; whatever else stands in General_Infos
        // is kept as extra information. The set is created once and not destroyed, so it stays
        // usable during program exit.
        static const std::set<std::string>& kModelled = *new std::set<std::string>{
            "Tarro_File_Infos",  "Tarro_Session_Infos",   "File_Path_HiRes", "File_Path_LoRes",
            "File_Format_HiRes", "File_Format_HiRes_str", "File_Growing"};
        xmlpp::NodeList extra;
        for (xmlpp::Node* n : general->get_children()) {
          if (kModelled.count(n->name) == 0) extra.push_back(n);
        }
        MxfMetaLog(logger, info, kFile, kFn, "before AddExtraInformation");
        CMXF_Tarro_XmlMetaData::AddExtraInformation(extra);
      }
    }
  }

  // The path starts with "//" and so finds the element anywhere in the document, not just below
  // pElement. The first match is used.
  const xmlpp::NodeList clipsInfos = pElement->find("//Clips_Infos");
  MxfMetaLog(logger, info, kFile, kFn, Printf("%lld Clips_Infos found", static_cast<long long>(clipsInfos.size())));
  if (!clipsInfos.empty()) {
    const xmlpp::NodeList clips = clipsInfos.front()->find("./Clip");
    MxfMetaLog(logger, info, kFile, kFn, Printf("%lld Clips found", static_cast<long long>(clips.size())));
    std::set<std::string> seen;
    int n = 0;
    for (xmlpp::Node* node : clips) {
      auto* clip = dynamic_cast<xmlpp::Element*>(node);
      if (clip == nullptr) continue;
      CString umid;
      // Back from the document's UTF-8 into the code page the id is kept in.
      if (const xmlpp::Attribute* a = clip->find_attribute("UmID")) {
        umid = CString(Utf8ToAnsiText(a->second.c_str()));
      } else if (const xmlpp::Element* infos = FirstElement(clip, "Tarro_Clip_Infos")) {
        GetElementAnsiText(FirstElement(infos, "Ovx_UmID"), umid);
      }
      // A clip without an id gets one from its position, counted from 0 over all clip elements:
      // the third becomes "@XML_002". ReadClipInfos recognises the prefix and may replace such an
      // id.
      if (umid.IsEmpty()) umid.Format("@XML_%03d", n);
      CMXF_Tarro_ClipInfo_Louth* rec = CreateClipInfo(umid, false);
      if (rec != nullptr) {
        if (bMarkNotFound) rec->SetNotFoundValues();
        // Has to be set before the record loads its element, since LoadHexDate and LoadTextDate
        // compute their shift from it.
        rec->m_nFileFieldIn = IN;
        MxfMetaLog(logger, info, kFile, kFn, "before p_ClipInfo_Louth->LoadXml for UmID [" + umid.str() + "]");
        rec->LoadXml(clip, bKeepExtraInformation);
      }
      // Recorded even if no record was obtained, so the id counts as mentioned by the document.
      seen.insert(umid.str());
      ++n;
    }
    // Records left from earlier that this document does not list. The ids are collected first and
    // removed in a second loop, because removing while following m_pNext would pull the list from
    // under the walk. A Clips_Infos element without clips thus removes every record, whereas a
    // document without that element leaves them alone.
    std::set<std::string> stale;
    for (CMXF_Tarro_ClipInfo_Louth* p = m_pMainClip; p != nullptr; p = p->m_pNext) {
      if (seen.count(p->m_szUmId.str()) == 0) stale.insert(p->m_szUmId.str());
    }
    for (const std::string& u : stale) RemoveClipInfo(u);
  }
  // Fallback from the first record. It does not apply after bMarkNotFound, since the marker text
  // makes the id non-empty.
  if (Id_Material.IsEmpty() && m_pMainClip != nullptr) Id_Material = m_pMainClip->m_szUmId;
  if (file_field_out == 0) file_field_out = OUT;
  SyncFromMainClip();
  MxfMetaLog(logger, info, kFile, kFn, "end");
}

void CMXF_Tarro_ClipInfo::LoadXmlFileRes(const xmlpp::Element* pElement) {
  if (pElement == nullptr) return;
  if (const xmlpp::Element* e = FirstElement(pElement, "File_Path_HiRes")) {
    // The path goes into two members, which therefore agree after reading.
    GetElementAnsiText(e, File_Path_HiRes);
    GetElementAnsiText(e, hires_file_path);
  }
  if (const xmlpp::Element* e = FirstElement(pElement, "File_Format_HiRes")) {
    // Starting from the present value means that an element the helper cannot read leaves the
    // member as it was, provided the helper does not touch v then.
    uint32_t v = static_cast<uint32_t>(file_format_hires);
    GetElementUInt32(e, v);
    file_format_hires = static_cast<int32_t>(v);
  }
  if (const xmlpp::Element* e = FirstElement(pElement, "File_Path_LoRes")) GetElementAnsiText(e, File_Path_LoRes);
  if (const xmlpp::Element* e = FirstElement(pElement, "File_Growing")) {
    uint32_t v = static_cast<uint32_t>(file_growing);
    GetElementUInt32(e, v);
    file_growing = static_cast<int32_t>(v);
  }
}

// Takes the values in document order. Several elements share the packed video_format word, so each
// branch clears and sets its own bits and leaves the others alone.
void CMXF_Tarro_ClipInfo::LoadXmlCommon(const xmlpp::Element* pElement, const log4cxx::LoggerPtr& logger) {
  constexpr char kFn[] = "CMXF_Tarro_ClipInfo::LoadXmlCommon";
  if (pElement == nullptr) return;
  const auto error = log4cxx::Level::getError();
  // Kept until the loop is over, because it changes the meaning of nb_videos, whose element may
  // come before or after it. -1 means the element was not there.
  int videoType = -1;
  auto u32 = [](const xmlpp::Element* e, int32_t& field) {
    uint32_t v = static_cast<uint32_t>(field);
    GetElementUInt32(e, v);
    field = static_cast<int32_t>(v);
  };
  // Decimal values read as the files' writer read them, with a 32-bit long.
  auto dec = [](const xmlpp::Element* e, int32_t& out) -> bool {
    const std::string* t = GetElementText(e);
    if (t == nullptr) return false;
    out = Atoi(t->c_str());
    return true;
  };
  // Reads a time and replaces one above kMaxTime64 with 0, after logging it. Negative times are
  // rejected on request, which the creation times ask for and the backup time does not.
  auto time64 = [&](const xmlpp::Element* e, int64_t& field, const char* pszName, bool bCheckNegative) {
    int64_t v = field;
    GetElementInt64(e, v);
    if (v > kMaxTime64) {
      MxfMetaLog(logger, error, kFile, kFn, Cat("invalid ", pszName, " (", v, ") > _MAX__TIME64_T ---> ignored"));
      v = 0;
    } else if (bCheckNegative && v < 0) {
      MxfMetaLog(logger, error, kFile, kFn, Cat("invalid ", pszName, " (", v, ") < 0 ---> ignored"));
      v = 0;
    }
    field = v;
  };
  for (const xmlpp::Node* node : pElement->children) {
    const auto* e = dynamic_cast<const xmlpp::Element*>(node);
    if (e == nullptr) continue;
    const std::string& name = e->name;
    int32_t d = 0;
    if (name == kTagNames[eOvx_Device_Src]) {
      GetElementAnsiText(e, device_source);
    } else if (name == kTagNames[eOvx_Processing_Device]) {
      GetElementAnsiText(e, processing_device);
    } else if (name == kTagNames[eOvx_Material_ID]) {
      GetElementAnsiText(e, Id_Material);
    } else if (name == kTagNames[eOvx_IN]) {
      u32(e, IN);
      // The original in point is taken from the document only while it is still 0, so a value set
      // earlier survives. The out point below is treated alike.
      if (file_field_in == 0) file_field_in = IN;
    } else if (name == kTagNames[eOvx_OUT]) {
      u32(e, OUT);
      if (file_field_out == 0) file_field_out = OUT;
    } else if (name == kTagNames[eOvx_Video_Codec]) {
      int32_t code = qvn::media::Code(video_codec);
      u32(e, code);
      video_codec = qvn::media::ClipCodecOf(code);
      const auto ct = static_cast<uint32_t>(CompressionTypeFromCodec(video_codec, (video_format & (1u << 22)) != 0));
      // Stores the compression type in bits 8 to 11; the mask keeps a larger value from reaching
      // the neighbouring bits.
      video_format = (video_format & ~0xF00u) | ((ct << 8) & 0xF00u);
    } else if (name == kTagNames[eOvx_Video_System]) {
      if (dec(e, d)) {
        // The system number is stored twice, as a member and in bits 24 to 27, because
        // GetStrValueField uses the former for the number and the latter for the name.
        video_system = static_cast<int32_t>(d & 15);
        video_format = (video_format & ~0x0F000000u) | (static_cast<uint32_t>(d & 15) << 24);
      }
    } else if (name == kTagNames[eOvx_Video_Std]) {
      if (dec(e, d)) video_format = (video_format & 0x0FFFFFFFu) | (static_cast<uint32_t>(d & 15) << 28);
    } else if (name == kTagNames[eOvx_Video_Interlaced]) {
      if (dec(e, d)) {
        // The bit has the opposite sense of the element: interlaced clears bit 22 and 0 sets it.
        if (d != 0) video_format &= ~(1u << 22);
        else video_format |= 1u << 22;
      }
    } else if (name == kTagNames[eOvx_Video_Aspect_Ratio]) {
      if (dec(e, d)) video_format = (video_format & ~(0x3Fu << 16)) | ((static_cast<uint32_t>(d) & 0x3F) << 16);
    } else if (name == kTagNames[eOvx_Audio_Codec]) {
      int32_t code = qvn::media::Code(audio_codec);
      u32(e, code);
      audio_codec = qvn::media::MaterialAudioCodecOf(code);
    } else if (name == kTagNames[eOvx_Nb_Audio_Monos]) {
      if (GetElementText(e) != nullptr) {
        uint32_t m = 0;
        GetElementUInt32(e, m);
        nb_audio_tracks = static_cast<int32_t>(m / 4);
        // The audio type follows from the mono count for the listed numbers: 16 gives 5 and 32
        // gives 7. For another count the former type stays.
        switch (m) {
          case 1: audio_type = 1; break;
          case 2: audio_type = 2; break;
          case 4: audio_type = 3; break;
          case 8: audio_type = 4; break;
          case 16: audio_type = 5; break;
          case 24: audio_type = 6; break;
          case 32: audio_type = 7; break;
          default: break;
        }
      }
    } else if (name == kTagNames[eOvx_Nb_Videos]) {
      u32(e, nb_videos);
    } else if (name == kTagNames[eOvx_Video_Type]) {
      u32(e, videoType);
    } else if (name == kTagNames[eOvx_Video_Bitrate]) {
      u32(e, video_rate);
    } else if (name == kTagNames[eOvx_Video_Encoding_Depth]) {
      if (GetElementText(e) != nullptr) {
        uint32_t depth = 0;
        GetElementUInt32(e, depth);
        // Turns bits into the stored code, the reverse of what GetStrValueField does: 8 becomes 1,
        // 10 becomes 2, and other depths become 0.
        encoding_depth = depth == 8 ? 1 : depth == 10 ? 2 : 0;
      }
    } else if (name == kTagNames[eOvx_Creation_Time]) {
      time64(e, Qzl_creation_time, "Qzl_creation_time", true);
    } else if (name == kTagNames[eOvx_Creation_Time_GMT]) {
      time64(e, Qzl_creation_time_GMT, "Qzl_creation_time_GMT", true);
    } else if (name == kTagNames[eOvx_Creation_TimeZone]) {
      u32(e, Qzl_creation_time_TimeZone);
      // A zone above 24 is logged and replaced with 0; smaller values, negative ones included, are
      // taken as they are.
      if (Qzl_creation_time_TimeZone > 24) {
        MxfMetaLog(logger, error, kFile, kFn,
                   Cat("invalid Qzl_creation_time_TimeZone (", Qzl_creation_time_TimeZone, ") > 24 ---> ignored"));
        Qzl_creation_time_TimeZone = 0;
      }
    } else if (name == kTagNames[eTarro_Backup_Time]) {
      time64(e, tarro_backup_completion_time, "tarro_backup_completion_time", false);
    } else if (name == kTagNames[eOvx_TC_System]) {
      u32(e, tc_system);
    } else if (name == kTagNames[eOvx_Offset_TC]) {
      u32(e, offset_tc);
    } else if (name == kTagNames[eOvx_GrowingMode]) {
      u32(e, growing_mode);
    }
  }
  if (videoType == 1 || videoType == 2) {
    simultaneous_videos = 1;
    dual_link = videoType == 1 ? 1 : 0;
    // The document counts pairs and the member counts single videos, so 1, 2 and 3 become 2, 4 and
    // 6. A count above 3 is set to 2.
    nb_videos = nb_videos > 3 ? 2 : nb_videos * 2;
  }
}

void CMXF_Tarro_ClipInfo::LoadXmlSession(const xmlpp::Element* pElement) {
  if (pElement == nullptr) return;
  // The order has to match the enum from eSession_Date to eSession_Team_B, because the loop below
  // uses the distance from eSession_Date as the index.
  CString* const texts[] = {&session_date_str, &session_name, &session_sport, &session_competition,
                            &session_competition_level, &session_location, &session_team_a, &session_team_b};
  for (const xmlpp::Node* node : pElement->children) {
    const auto* e = dynamic_cast<const xmlpp::Element*>(node);
    if (e == nullptr) continue;
    // The numeric time is the one that is read; its two text forms lie before eSession_Date in the
    // enum and are skipped, as they are derived from it on writing.
    if (e->name == kTagNames[eSession_Time]) {
      GetElementInt64(e, session_date);
      continue;
    }
    for (int field = eSession_Date; field <= eSession_Team_B; ++field) {
      if (e->name == kTagNames[field]) GetElementAnsiText(e, *texts[field - eSession_Date]);
    }
  }
}
