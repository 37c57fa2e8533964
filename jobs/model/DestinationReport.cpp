/*
 * Turns what writers and encoders report into changes of one destination: its status, its media
 * paths, its further files and its clip metadata. Report handles texts, where kind 2 is an error,
 * 1 a warning and 0 information; it recognises some information by its opening words and passes
 * most texts on to the next reporter. ReportError instead maps an error's category and code to a
 * job status, and SetValue feeds the metadata handler. Without a destination these calls change
 * nothing, while Query depends on the next reporter alone.
 */
#include "jobs/model/DestinationReport.h"
#include "mediavocab/paths/ServerList.h"

#include <log4cxx/logger.h>

#include <algorithm>

#include "jobs/model/QvnDestination.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/text/Secrets.h"

namespace {

using VrkTbx::Log::DestinationReportLog;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Writers report server addresses with their passwords masked; the
// destination goes on reaching its servers (a failed clip is deleted over a
// connection of its own) with the logins of its own address.
std::string WithOwnLogins(std::string reported, const std::string& own) {
  // Text without the mask holds no hidden login and is returned unchanged.
  if (reported.find("*****") == std::string::npos) return reported;
  for (size_t at = own.find("ftp://"); at != std::string::npos; at = own.find("ftp://", at + 6)) {
    const size_t start = at + 6;
    // The server part ends at a slash, a backslash or a space; the space matters because Report
    // joins two of the destination's paths with one.
    const size_t end = std::min(own.find_first_of("/\\ ", start), own.size());
    const std::string authority = own.substr(start, end - start);
    // One login per server of a mirrored address.
    for (size_t from = 0; from <= authority.size();) {
      const size_t cut = std::min(authority.find_first_of("*|", from), authority.size());
      const std::string address = "ftp://" + authority.substr(from, cut - from);
      // Masking the own address gives the form to look for in the report. If masking changes
      // nothing, there is no login to put back.
      const std::string masked = VrkTbx::MaskSecrets(address);
      if (masked != address) {
        // The search resumes behind the inserted address, so restored text is not searched again.
        for (size_t hit = reported.find(masked); hit != std::string::npos; hit = reported.find(masked, hit + address.size()))
          reported.replace(hit, masked.size(), address);
      }
      from = cut + 1;
    }
  }
  return reported;
}

int32_t FormatWriterStatus(int32_t code) {
  // The position is the writer's code, so 5 gives 4040; the order must stay, and the bound of 15
  // must match the number of entries.
  static const int32_t kTable[] = {4010, 4020, 4030, 4031, 4032, 4040, 4050, 4060, 4070, 4071, 4100, 4101, 4110, 4135, 4012};
  return code >= 0 && code < 15 ? kTable[code] : 4100;
}

int32_t EncoderStatus(int32_t code) {
  switch (code) {
    // Zero means no status, so ReportError leaves the destination's status alone; an unlisted code
    // becomes 6230.
    case 0: case 104: return 0;
    case 1: return 6301;
    case 2: return 6302;
    case 3: case 107: case 115: case 118: return 4020;
    case 4: return 4010;
    case 5: case 114: return 6303;
    case 6: return 6308;
    case 7: return 6305;
    case 8: return 6306;
    case 9: case 113: return 6307;
    case 11: return 6309;
    case 12: return 6310;
    case 13: return 6304;
    case 14: case 112: return 6311;
    case 16: return 4050;
    case 17: case 120: return 4110;
    case 103: case 109: return 6232;
    case 105: return 4040;
    case 119: return 4101;
    default: return 6230;
  }
}

}  // namespace

int32_t CDestinationReport::StatusForError(const std::string& category, int32_t code) {
  if (category == "FormatWriter") return FormatWriterStatus(code);
  if (category == "FrameWriter") return code == 1 ? 4030 : code == 2 ? 6231 : code == 3 ? 4100 : 0;
  if (category == "Encoders") return EncoderStatus(code);
  // An unknown category gives 0 too: its text is still appended but the status stays.
  return 0;
}

void CDestinationReport::Report(int32_t kind, const std::string& text, int32_t code) {
  if (m_destination == nullptr) {
    LOG4CXX_ERROR(DestinationReportLog(), "[" << "_pDestination is null" << "]");
    LOG4CXX_ERROR(DestinationReportLog(), "[-1] Report Message " << (kind == 2 ? "error" : kind == 1 ? "warn" : "info") << " : "
                                                   << text << ", code " << code);
    return;
  }
  QUORVANE_DESTINATION& d = *m_destination;
  if (kind == 2) {
    static const int32_t kKept[] = {4010, 4100, 5010, 5428, 5509, 5512, 5515, 6005};
    // Only the codes in kKept survive: 5428 stays 5428, while 4020 becomes 6230 for a transcoding
    // destination and 4100 otherwise.
    int32_t status = d.IsTranscoding() ? 6230 : 4100;
    for (int32_t k : kKept) {
      if (k == code) status = code;
    }
    d.xStatus.SetCode(static_cast<XStatusCode>(status));
    d.xStatus.AppendMessage(text.empty() ? std::string("No Infos") : text);
  } else if (kind == 0) {
    if (StartsWith(text, "OvxFtp Clip Opened: ")) {
      // The 20 is the length of the prefix tested above, as are 13 and 14 below, so prefix and
      // number must change together.
      d.szMediaPath = CDestMediaPath::Formatted(WithOwnLogins(text.substr(20), d.szMediaPath.GetPath() + " " + d.szPath));
    } else if (StartsWith(text, "Master file: ")) {
      d.szMediaPath.SetLocalPath(WithOwnLogins(text.substr(13), d.szMediaPath.GetPath() + " " + d.szPath));
      // A new master file starts a new list, so further files have to be reported after their
      // master.
      d.furtherFiles.clear();
    } else if (StartsWith(text, "Further file: ")) {
      // Named in the master file's form (the request's path beside the local one).
      CJobPath further = d.szMediaPath;
      further.SetLocalPath(WithOwnLogins(text.substr(14), d.szMediaPath.GetPath() + " " + d.szPath));
      d.furtherFiles.push_back(std::move(further));
    }
  }
  if (text.find("<FormatWriterInfo") != std::string::npos) {
    // Text with this element is consumed here, whatever its kind, and does not reach the next
    // reporter.
    d.HandleNleImplementation(&text, -1, false);
  } else if (m_next != nullptr) {
    m_next->Report(kind, text, code);
  }
  const std::string id = "[" + std::to_string(d.GetJobId()) + "]";
  if (kind == 2) {
    LOG4CXX_ERROR(DestinationReportLog(), id << " Report Message error : " << text << ", code " << code);
  } else if (kind == 1) {
    LOG4CXX_WARN(DestinationReportLog(), id << " Report Message warn : " << text << ", code " << code);
  } else if (!StartsWith(text, "AsyncFileWriter:")) {
    // AsyncFileWriter texts are kept out of the log only; the forwarding above has already been
    // done.
    LOG4CXX_INFO(DestinationReportLog(), id << " Report Message info : " << text << ", code " << code);
  }
}

void CDestinationReport::ReportObject(const std::shared_ptr<VrkCommon::IReportable>& reportable) {
  if (!reportable || m_destination == nullptr || reportable->GetReportName() != "AMTReport") return;
  // The cast gives null if an object bears the report name but has another type, and it is then
  // ignored.
  if (const auto* amt = dynamic_cast<const AMTReport*>(reportable.get())) m_destination->HandleNLE(amt);
}

void CDestinationReport::SetValue(int32_t item, int64_t value) {
  if (m_destination != nullptr) m_destination->metadataHandler.UpdateClipInfo(item, static_cast<int32_t>(value));
}

void CDestinationReport::SetValue(int32_t item, const std::string& text) {
  // Item 17 sent this way also makes the handler settle the side file's path.
  if (m_destination != nullptr) m_destination->metadataHandler.UpdateClipInfoText(item, text);
}

void CDestinationReport::ReportError(const VrkCommon::IErrors& error) {
  if (m_destination == nullptr) return;
  // Building a string from a null pointer is undefined, so a missing kind becomes an empty
  // category, which maps to 0.
  const std::string category = error.GetKind() != nullptr ? error.GetKind() : "";
  const int32_t status = StatusForError(category, error.GetCode());
  if (category == "Encoders" && status == 0) {
    LOG4CXX_WARN(DestinationReportLog(), "A no error code was reported !!!");
  }
  if (status != 0) m_destination->xStatus.SetCode(static_cast<XStatusCode>(status));
  m_destination->xStatus.AppendMessage(error.GetText());
}

// With no next reporter the answer is true.
bool CDestinationReport::Query(int32_t a, int32_t b) { return m_next == nullptr || m_next->Query(a, b); }
