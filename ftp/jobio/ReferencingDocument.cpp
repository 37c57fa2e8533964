/*
 * Turns a job and one of its destinations into the name and value pairs of a report record.
 * FillDestinationReport drives most of it: it gathers ids, codec, format name, state and
 * percentage, has the referencing XML built where the destination calls for it, and derives the
 * start and stop positions from clip information. The position functions fall back on one another
 * when a grab job, a failed destination or absent clip information rules out the usual source.
 * Values that cannot be determined are mostly written as empty strings, so the record still
 * receives its keys.
 */
#include "ftp/jobio/ReferencingDocument.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "ftp/jobio/FileNameText.h"
#include "mediavocab/clipinfo/ClipPosition.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mediavocab/clipinfo/ClipProperties.h"
#include "toolbox/text/Secrets.h"

namespace qvn::jobio {
namespace {

constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// The returned names go into the xsi:type attribute and are part of the document's format. A kind
// not listed gives an empty attribute value, so a new NleKind that is to be reported needs a case
// here.
const char* XsiType(NleKind nType) {
  switch (nType) {
    case NleKind::kAvid: return "AvidWebServicesReferencing";
    case NleKind::kFinalCut: return "FinalCutProReferencing";
    case NleKind::kFinalCutX: return "FinalCutProXReferencing";
    case NleKind::kTolvo: return "TolvoReferencing";
    case NleKind::kVrkEdl: return "VrkEDLReferencing";
    case NleKind::kAdobe: return "AdobeReferencing";
    default: return "";
  }
}

// Quotes need escaping only inside attributes, and an apostrophe passes unchanged because
// Attribute encloses its values in double quotes. Other bytes are copied as they are, so callers
// must supply UTF-8 to match the declaration written by Finish.
void Escape(std::string& out, const std::string& s, bool bAttribute) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (bAttribute) out += "&quot;";
        else out += c;
        break;
      default: out += c;
    }
  }
}

// Compact serialisation that keeps attributes in the order they are written
// (the document's attribute order is part of its format).
class CompactWriter {
 public:
  // Leaves the start tag unfinished so that attributes can still be added. The next Open, Text or
  // Close completes it, which means Attribute must be called directly after Open, before any
  // content. Names are written unescaped.
  void Open(const std::string& name) {
    EndStartTag();
    m_out += "<" + name;
    m_open.push_back(name);
    m_inStartTag = true;
    m_empty = true;
  }
  void Attribute(const std::string& name, const std::string& value) {
    m_out += " " + name + "=\"";
    Escape(m_out, value, true);
    m_out += "\"";
  }
  // Even an empty text ends the start tag, so an empty MasterID is written as an opening and a
  // closing tag, not in the short form.
  void Text(const std::string& text) {
    EndStartTag();
    Escape(m_out, text, false);
    m_empty = false;
  }
  // An element that received neither text nor children ends in the short form, as EDLTargetPath
  // does after its path attribute. There must be an open element, since the name is taken from the
  // top of the stack.
  void Close() {
    if (m_inStartTag && m_empty) {
      m_out += "/>";
      m_inStartTag = false;
    } else {
      EndStartTag();
      m_out += "</" + m_open.back() + ">";
    }
    m_open.pop_back();
    m_empty = false;
  }
  // Closes whatever is still open, innermost first, so the result stays well formed even when the
  // caller stopped halfway.
  std::string Finish() {
    while (!m_open.empty()) Close();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + m_out;
  }

 private:
  void EndStartTag() {
    if (m_inStartTag) m_out += ">";
    m_inStartTag = false;
    m_empty = false;
  }
  std::string m_out;
  std::vector<std::string> m_open;
  bool m_inStartTag = false;
  bool m_empty = true;
};

}  // namespace

std::string GetWrapperDisplayName(int32_t nCode) { return qvn::clipinfo::GetFormatName(nCode); }

int32_t WrapperTypeToWrapperCode(qvn::media::WrapperType nType) { return qvn::media::WriterFileFormatOf(nType); }

// Maps a profile's wrapper name to display text; the result is not a numeric code. Names are
// compared whole and case-sensitively, so XDCAM does not catch XDCAM HD and the order of the tests
// does not matter. An unknown name is returned as it is, an empty one as Undefined.
std::string GetWrapperCodeFromProfileName(const std::string& s) {
  auto any = [&s](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&s](const char* n) { return s == n; });
  };
  if (any({"TS", "BD_HDMV", "BD"})) return GetWrapperDisplayName(16);
  if (any({"PS", "DVD", "PS2"})) return GetWrapperDisplayName(15);
  if (s == "ES") return GetWrapperDisplayName(17);
  if (s == "Raw") return GetWrapperDisplayName(12);
  if (any({"MOV", "QT"})) return GetWrapperDisplayName(3);
  if (s == "QTRef") return GetWrapperDisplayName(4);
  if (s == "AVI") return GetWrapperDisplayName(10);
  if (s == "MXF") return "MXF OP1a";
  if (s == "MXFOP1a") return GetWrapperDisplayName(11);
  if (s == "P2") return GetWrapperDisplayName(14);
  if (any({"OPAtom", "MXFOPAtomAvid"})) return GetWrapperDisplayName(9);
  if (s == "Vrk") return GetWrapperDisplayName(1);
  if (any({"XDCAM", "XDCam"})) return "XDCam";
  if (s == "XDCAM HD") return "XDCamHD";
  if (s == "XDCAM EX") return "XDCamEX";
  if (any({"float", "short", "wave", "bwave"})) return GetWrapperDisplayName(50);
  if (any({"MP4", "MP4_COMP_QT", "MP4_COMP_FLASH", "MP4_COMP_IPHONE", "M2T", "PSP", "IPOD", "SmoothStreaming"}))
    return GetWrapperDisplayName(18);
  if (any({"WMP4", "WMV9", "WMV8", "WMV7", "ASF", "VC1_MAIN"})) return GetWrapperDisplayName(1000);
  if (s.empty()) return "Undefined";
  return s;
}

std::string GetDestinationFormatName(const IReportJob* pJob, IReportDestination* pDestination) {
  if (pJob == nullptr || pDestination == nullptr) return "Undefined";
  const QvnJobType nType = const_cast<IReportJob*>(pJob)->Base().GetJobType();
  // The order of these tests sets the priority: the job type is asked first, then the server, and
  // only then the encoding. A re-encoding destination of a grab job is therefore reported as JPEG,
  // not by its profile.
  if (nType == QvnJobType::kEdlBackup && pJob->GetEdlKind() == 3) return "EDL";
  if (nType == QvnJobType::kGrabField) return "JPEG";
  if (nType == QvnJobType::kOvxTransfer || pDestination->IsOnOvxServer()) return "Ovx";
  if (nType == QvnJobType::kReferencing) return "Referencing";
  if (pDestination->IsReEncoding()) return GetWrapperCodeFromProfileName(pDestination->GetProfileWrapperName());
  int32_t nCode = WrapperTypeToWrapperCode(pDestination->Base().GetWrapperType());
  // Code 12 is shared by several files, so the extension picks out .dif and gives it the name of
  // code 13. The comparison is exact, and code 0 yields an empty name.
  if (nCode == 12 && pDestination->Base().GetExtension() == ".dif") nCode = 13;
  return nCode == 0 ? std::string() : GetWrapperDisplayName(nCode);
}

std::string BuildReferencingXml(const IReferencingProcessor* pProcessor, const std::string& sReferenceValue) {
  CompactWriter w;
  if (pProcessor != nullptr) {
    try {
      // Referencings and Referencing are never closed here; Finish does that, also after an
      // exception. Getter values are evaluated before the writer is called, so a throwing getter
      // cannot leave half an attribute behind. If GetReferenceId throws, the document still holds
      // a Referencing element with its two namespace attributes.
      w.Open("Referencings");
      w.Open("Referencing");
      w.Attribute("xmlns:xsi", kXsiNamespace);
      w.Attribute("xmlns", kReferencingNamespace);
      const std::string master = pProcessor->GetReferenceId(sReferenceValue);
      const std::string edl = pProcessor->GetEDLTargetPath();
      const NleKind nType = pProcessor->GetNLEType();
      w.Attribute("xsi:type", XsiType(nType));
      w.Open("MasterID");
      w.Text(master);
      w.Close();
      w.Open("EDLTargetPath");
      w.Attribute("path", edl);
      w.Close();
      if (nType == NleKind::kAvid || nType == NleKind::kTolvo) {
        w.Open("CheckIn");
        w.Attribute("userName", pProcessor->GetCheckInUserName());
        // The document goes to the notification center and its disk cache.
        w.Attribute("password", pProcessor->GetCheckInPassword().empty() ? "" : QvnJobHelpers::kPasswordMask);
        if (nType == NleKind::kAvid) w.Attribute("uri", pProcessor->GetCheckInUri());
        w.Attribute("host", pProcessor->GetCheckInHost());
        w.Close();
      } else if (nType == NleKind::kFinalCut || nType == NleKind::kAdobe) {
        w.Open("QuickTimeMovieLocalPath");
        w.Text(pProcessor->GetQuickTimeMovieLocalPath());
        w.Close();
      }
    } catch (const std::exception&) {
      // The part built so far is reported.
    }
  }
  return w.Finish();
}

std::string GetNleReferencingXml(const IReportDestination* pDestination) {
  if (pDestination == nullptr) return {};
  const IReferencingProcessor* p = pDestination->GetReferencingProcessor();
  if (p == nullptr) return {};
  const NleKind nType = p->GetNLEType();
  // An Avid destination is reported only when check-in is on. The other kinds are chosen by a
  // range, so the result depends on the order of the NleKind enumerators: moving one into or out
  // of the span from kFinalCut to kAdobe changes which destinations get a document.
  if ((nType == NleKind::kAvid && p->GetCheckIn()) || (nType >= NleKind::kFinalCut && nType <= NleKind::kAdobe))
    return BuildReferencingXml(p, pDestination->GetNLEReferenceValue());
  return {};
}

std::string GetDestinationUmid(IReportDestination* pDestination) {
  if (pDestination != nullptr) {
    // The id sits in a fixed-size array that may be filled to its end without a terminator, hence
    // the bounded length. A missing clip or an empty id gives the placeholder below.
    if (const IClipInformation* ci = pDestination->Base().GetClipInfo()) {
      if (const VrkMXFClipInfo* clip = ci->GetInfo().GetClipInfo(); clip != nullptr && clip->m_szUmId[0] != '\0')
        return std::string(clip->m_szUmId, strnlen(clip->m_szUmId, sizeof(clip->m_szUmId)));
    }
  }
  return "--UmID--";
}

namespace {

const VrkMXFClipInfo* ClipOf(IReportDestination& d) {
  const IClipInformation* ci = d.Base().GetClipInfo();
  return ci ? ci->GetInfo().GetClipInfo() : nullptr;
}

std::string VarIdOf(const VrkMXFClipInfo& clip) {
  // The stored length is clamped to 0..32 before it is used to read the id, so a negative or
  // oversized value cannot widen the read. Plain text additionally stops at the first zero byte.
  const std::size_t n = static_cast<std::size_t>(std::clamp(clip.m_nVarIdLength, 0, 32));
  if (!clip.m_bVarIdUtf16) return std::string(reinterpret_cast<const char*>(clip.m_VarId), strnlen(reinterpret_cast<const char*>(clip.m_VarId), n));
  std::u16string w;
  // Joins byte pairs with the low byte first: 0x41, 0x00 becomes the letter A. With an odd length
  // of 5, two units are read and the last byte is dropped.
  for (std::size_t i = 0; i + 1 < n; i += 2) w += static_cast<char16_t>(clip.m_VarId[i] | (clip.m_VarId[i + 1] << 8));
  return Utf16ToUtf8(w.c_str(), w.size());
}

constexpr int32_t kStateStarted = 2;
constexpr int32_t kStateFinished = 4;
constexpr int32_t kSourceServerClip = 6;
constexpr int32_t kTranscodingLimitExceeded = 30006;

// The offset counts fields from the start of the clip, so 0 is its first field.
ReportPosition At(const VrkMXFInfo& info, int64_t nFields) {
  const clipinfo::ClipPositionValues v = clipinfo::ClipValuesAt(info, nFields);
  return {v.tcNumber, v.tcText, v.date};
}

// Widening before the subtraction keeps a field ahead of the start negative: 100 and 150 give -50,
// where unsigned arithmetic would wrap to a huge number.
int64_t Offset(uint32_t nField, uint32_t nStart) { return static_cast<int64_t>(nField) - nStart; }

const VrkMXFInfo* DestinationInfo(IReportDestination& d) {
  const IClipInformation* ci = d.Base().GetClipInfo();
  return ci ? &ci->GetInfo() : nullptr;
}

// The last field of the destination; without clip information the job's
// boundaries applied to the source clip.
ReportPosition Stop(IReportJob& job, IReportDestination& d) {
  if (const VrkMXFInfo* info = DestinationInfo(d))
    return At(*info, Offset(clipinfo::LastField(*info), clipinfo::ClipStartField(*info)));
  const IClipInformation* src = job.Base().GetSourceClipInfo();
  if (!src) return {};
  return At(src->GetInfo(), Offset(job.GetLastField(), job.GetFirstField()));
}

}  // namespace

ReportPosition GetGrabPosition(IReportJob& job) {
  IQvnJob& j = job.Base();
  if (job.GetSourceKind() == kSourceServerClip) {
    const IClipInformation* src = j.GetSourceClipInfo();
    if (!src) return {};
    const VrkMXFInfo& info = src->GetInfo();
    ReportPosition p = At(info, Offset(job.GetGrabField(), clipinfo::ClipStartField(info)));
    // A grab is reported without a date in both branches, so the one read from the source clip is
    // dropped.
    p.date.clear();
    return p;
  }
  const QvnJobTimecode requested = j.GetGrabImageTimecode();
  // A requested timecode of 0 fields counts as not given, and the job's own grab field is used
  // instead.
  const uint32_t n = requested.nFields != 0 ? requested.nFields : job.GetGrabField();
  return {std::to_string(n), clipinfo::FormatTc4098(n, j.GetVideoSystem()), ""};
}

ReportPosition GetDestinationStart(IReportJob& job, IReportDestination& destination) {
  if (job.Base().GetJobType() == QvnJobType::kGrabField) return GetGrabPosition(job);
  const VrkMXFInfo* info = DestinationInfo(destination);
  return info ? At(*info, 0) : ReportPosition{};
}

ReportPosition GetDestinationCurrent(IReportJob& job, IReportDestination& destination, int32_t nState) {
  if (destination.GetStatusCode() == kTranscodingLimitExceeded) return {};
  const bool bError = destination.Base().GetStatus().IsError();
  if (nState == kStateStarted && !bError) return GetDestinationStart(job, destination);
  const VrkMXFInfo* info = DestinationInfo(destination);
  // Without clip information the number is "0" while text and date stay empty. For a grab job the
  // number and text are then overwritten by the grab position, but the date found here is kept.
  ReportPosition p = info ? At(*info, destination.GetPositionFields()) : ReportPosition{"0", "", ""};
  if (job.Base().GetJobType() == QvnJobType::kGrabField) {
    const ReportPosition grab = GetGrabPosition(job);
    p.tcNumber = grab.tcNumber;
    p.tcText = grab.tcText;
  }
  return p;
}

void FillJobReport(IReportJob& job, IReportRecord& record) {
  const int64_t nEnd = job.GetEndTime();
  // A negative end time means there is none and is reported as empty; 0 is still written as a
  // number.
  record.SetValue("status_end_datetime", nEnd >= 0 ? std::to_string(nEnd) : std::string());
}

void FillDestinationReport(IReportJob& job, IReportDestination& destination, const IJobStateText& states,
                           IReportRecord& record) {
  IQvnDestination& dest = destination.Base();
  const QvnJobType nType = job.Base().GetJobType();
  const std::string referencing = GetNleReferencingXml(&destination);
  record.SetValue("nles_referencing", referencing);
  record.SetValue("metadatas_umid", GetDestinationUmid(&destination));
  const int32_t nUser = destination.GetUserNumber();
  record.SetValue("metadatas_user_number", nUser == -1 ? std::string() : std::to_string(nUser));
  const VrkMXFClipInfo* clip = ClipOf(destination);
  record.SetValue("metadatas_varid", clip ? VarIdOf(*clip) : std::string());
  record.SetValue("tc_system", clip ? std::to_string(clip->m_nTcSystem) : std::string());
  // This asks only whether the clip information object exists. It can be true while clip is null,
  // so the ids and bitrate below may be filled when varid and tc_system are empty.
  const bool bHasClipInfo = dest.GetClipInfo() != nullptr;
  record.SetValue("metadatas_assetguid", bHasClipInfo ? destination.GetAssetGuid() : std::string());
  record.SetValue("metadatas_materialid", bHasClipInfo ? destination.GetMaterialId() : std::string());
  const int64_t nBitrate = bHasClipInfo ? destination.GetVideoBitrate() : 0;
  record.SetValue("video_bitrate", nBitrate != 0 ? std::to_string(nBitrate) : std::string());
  std::string codec;
  if (destination.IsReEncoding()) codec = destination.GetProfileDisplayCodec();
  else if (bHasClipInfo) codec = destination.GetCodecDisplayName();
  record.SetValue("transcoderprofile_displaycodec", codec);
  record.SetValue("transcoded", nType == QvnJobType::kTranscode || destination.IsReEncoding() ? "true" : "false");
  std::string where;
  if (nType == QvnJobType::kAvidIngest || nType == QvnJobType::kEdlBackup) where = destination.GetSzPath();
  else if (nType == QvnJobType::kReferencing) where = destination.GetReferencingProcessor() ? destination.GetReferencingProcessor()->GetEDLTargetPath() : "";
  else where = destination.GetTargetFileText();
  // All three branches above pass through MaskSecrets here. A new kind of destination text should
  // be assigned to where as well, not written to the record directly.
  record.SetValue("destination", VrkTbx::MaskSecrets(where));
  record.SetValue("format", GetDestinationFormatName(&job, &destination));
  const bool bError = dest.GetStatus().IsError();
  const int32_t nState = job.GetJobState();
  // A failed destination is shown with state 4, finished, even while the job itself is in another
  // state.
  record.SetValue("state", states.GetJobStateText(bError ? 4 : nState));
  std::string percent;
  // A started job reports 0 whatever the destination has counted, and a finished good one reports
  // 100. Otherwise the destination's own figure is used, capped at 100: a finished destination
  // that failed at 37 stays at 37, and 104 becomes 100.
  if (nState == 2) percent = "0";
  else if (nState == 4 && dest.GetStatus().IsOk()) percent = "100";
  else percent = std::to_string(std::min<int32_t>(destination.GetPercentCompleted(), 100));
  record.SetValue("status_percentcompleted", percent);

  const bool bGood = dest.GetStatus().IsOk();
  const ReportPosition start = GetDestinationStart(job, destination);
  record.SetValue("start_tc", start.tcNumber);
  record.SetValue("start_date", start.date);
  record.SetValue("start_tc_str", start.tcText);
  // A grab is a single image, so its stop repeats its start and the GOP values are blank. The
  // early return skips the clip-based code below but fills the same keys.
  if (nType == QvnJobType::kGrabField) {
    record.SetValue("gop_start_date", "");
    record.SetValue("gop_start_tc_str", "");
    record.SetValue("stop_tc", start.tcNumber);
    record.SetValue("stop_date", "");
    record.SetValue("stop_tc_str", start.tcText);
    return;
  }
  ReportPosition gop;
  if (const VrkMXFInfo* info = DestinationInfo(destination))
    gop = At(*info, Offset(clipinfo::GopStartField(*info), clipinfo::ClipStartField(*info)));
  record.SetValue("gop_start_date", gop.date);
  record.SetValue("gop_start_tc_str", gop.tcText);
  const ReportPosition stop = Stop(job, destination);
  // A destination that did not end well stops where it had got to, not at the planned end. The two
  // flags differ when an error occurs before the job is finished: date and text then come from the
  // current position, while stop_tc keeps the planned number. Once the job is in state 4, all
  // three values come from the same source.
  const bool bCurrentTc = nState == kStateFinished && !bGood;
  const bool bCurrentText = (bError || nState == kStateFinished) && !bGood;
  const ReportPosition current =
      bCurrentTc || bCurrentText ? GetDestinationCurrent(job, destination, kStateFinished) : ReportPosition{};
  record.SetValue("stop_tc", bCurrentTc ? current.tcNumber : stop.tcNumber);
  record.SetValue("stop_date", bCurrentText ? current.date : stop.date);
  record.SetValue("stop_tc_str", bCurrentText ? current.tcText : stop.tcText);
}

}  // namespace qvn::jobio
