/*
 * Turns a job or one of its destinations into report texts, looked up by key. JobValue and
 * DestinationValue compare the key with the names they know and return an empty string for a null
 * object, an unknown key or a value that is not available. The helpers format rates, shorten
 * messages to a byte limit without splitting a UTF-8 character and take camera and clip number
 * from a server clip's file name.
 */
#include "services/reportvalues/ReportValues.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "mediavocab/clipinfo/ClipPosition.h"
#include "jobs/model/QvnJob.h"
#include "toolbox/log/CodePage.h"

namespace jobsv2::reportvalues {
namespace {

// The conversion has to come first: the limit applies to UTF-8 bytes, and CutUtf8 recognises
// character borders only in UTF-8.
std::string ExtraInfoText(const std::string& ansi) { return CutUtf8(ToUtf8(ansi, CP_ACP), kMaxExtraInfo); }

// The clip-position texts of the job's source at its progress position;
// none for the job kinds that have no source position.
std::optional<qvn::clipinfo::ClipPositionValues> SourcePosition(const QUORVANE_JOB& job) {
  if (job.jobType == QvnJobType::kEdlBackup || job.jobType == QvnJobType::kGrabField) return std::nullopt;
  // A negative progress count is taken as position 0.
  const int64_t fields = std::max<int32_t>(job.progressCount, 0);
  return qvn::clipinfo::ClipValuesAt(job.metaDataHandler.GetClipInfo(), fields);
}

std::string FileNameOf(const std::string& path) {
  // Accepts both kinds of separator. A path that ends in one gives an empty name.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For a server-clip destination the camera and clip number come from its
// clip file name ("123456B.clp"), unless the camera is still open ('?').
std::optional<std::string> ServerClipNamePart(const QUORVANE_DESTINATION& dest, size_t pos, size_t len) {
  const std::string name = FileNameOf(dest.szPath);
  // Past this check the name has at least 7 characters, so the positions used below exist. For
  // "123456B.clp", position 6 with length 1 gives "B", and position 3 with length 3 gives "456".
  if (name.size() <= 6 || name[6] == '?') return std::string();
  return name.substr(pos, len);
}

}  // namespace

std::string FormatRate(double rate) {
  // Exactly -1.0 stands for no rate and gives an empty text; other values, zero included, are
  // formatted.
  if (rate == -1.0) return {};
  char text[64];
  // At least five characters, padded with zeros, with two decimals: 4.5 becomes "04.50" and
  // 123.456 becomes "123.46".
  std::snprintf(text, sizeof text, "%05.02f", rate);
  return text;
}

std::string CutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte to be dropped, and it exists because the text is longer than
  // maxBytes. For "a\xC3\xA9" with a limit of 2, byte 2 is a continuation byte, so end moves back
  // to 1 and "a" remains.
  size_t end = maxBytes;
  // Back off continuation bytes so the cut falls before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string JobValue(const QUORVANE_JOB* job, std::string_view key) {
  if (job == nullptr) return {};
  if (key == "status_meanframerate" || key == "status_meanrate") return FormatRate(job->rates.averageFrameRate);
  if (key == "status_instantframerate" || key == "status_instantrate") return FormatRate(job->rates.lastBlockFrameRate);
  if (key == "status_meanbyterate") return FormatRate(job->rates.averageMegabyteRate);
  if (key == "status_instantbyterate") return FormatRate(job->rates.lastBlockMegabyteRate);
  // Capped at 100 from above only; a negative percentage would be passed on.
  if (key == "status_percentcompleted") return std::to_string(std::min(job->percentCompleted, 100));
  if (key == "source_current_date") {
    const auto pos = SourcePosition(*job);
    return pos ? pos->date : std::string();
  }
  if (key == "source_current_tc") {
    const auto pos = SourcePosition(*job);
    return pos ? pos->tcText : std::string();
  }
  if (key == "xstatus_statuscode") return std::to_string(static_cast<int32_t>(job->xStatus.GetCode()));
  if (key == "xstatus_extrainfo") return ExtraInfoText(job->xStatus.GetMessage());
  return {};
}

std::string DestinationValue(const QUORVANE_DESTINATION* dest, std::string_view key) {
  if (dest == nullptr) return {};
  if (key == "xstatus_statuscode") return std::to_string(static_cast<int32_t>(dest->xStatus.GetCode()));
  if (key == "xstatus_extrainfo") {
    // Unlike for a job, a destination's message is reported only while its status is an error.
    if (!dest->xStatus.IsError()) return {};
    std::string message = dest->xStatus.GetMessage();
    // A destination that failed with a code but no text of its own borrows the message of its job.
    if (message.empty() && dest->xStatus.GetCode() != 0 && dest->job != nullptr)
      message = dest->job->xStatus.GetMessage();
    return ExtraInfoText(message);
  }
  const bool hasInfo = dest->metadataHandler.HasClipInfo();
  if (key == "metadatas_camera" || key == "metadatas_numclip") {
    const bool camera = key == "metadatas_camera";
    // The file name decides here and the metadata is not consulted. The dereference is valid
    // because ServerClipNamePart returns a string, possibly empty, on each path. The number stays
    // text, so "006" keeps its zeros, while the metadata branch below would print 6.
    if (dest->bDestIsClip) return camera ? *ServerClipNamePart(*dest, 6, 1) : *ServerClipNamePart(*dest, 3, 3);
    if (!hasInfo) return {};
    // Kept in a local variable so that the object clip is obtained from stays alive until the
    // values are read.
    const std::optional<VrkMXFInfoEx> info = dest->GetDestMetadata();
    const VrkMXFClipInfo* clip = info ? info->GetClipInfo() : nullptr;
    if (clip == nullptr) return {};
    return camera ? std::string(1, clip->m_cCamera) : std::to_string(clip->m_wClipNumber);
  }
  if (key == "metadatas_clipname") {
    const std::optional<VrkMXFInfoEx> info = dest->GetDestMetadata();
    return hasInfo && info ? info->GetLongClipName() : std::string();
  }
  if (key == "metadatas_fullfilename") return dest->metadataHandler.GetMetadataPath();
  return {};
}

}  // namespace jobsv2::reportvalues
