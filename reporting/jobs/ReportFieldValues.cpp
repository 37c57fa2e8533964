/*
 * Works out the values of a job report as text and adapts the job and its destinations to the
 * interfaces that the report filling code reads. The free functions take a job and mostly return
 * an empty string where it has nothing to report. ReportJob makes one ReportDestination for each
 * destination of the job, in list order. Each of those takes its clip information when it is
 * constructed, and its getters answer from that and from the destination's record.
 */
#include "reporting/jobs/ReportFieldValues.h"

#include <cstring>

#include "mediavocab/clipinfo/ClipPosition.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/paths/ServerList.h"

namespace reporting::values {
namespace {

constexpr int32_t kSourceServerClip = 6;
constexpr int32_t kSourceGraphicalSequence = 51;
constexpr int32_t kSourceAudio = 52;

std::string Masked(const std::string& text) { return VrkTbx::MaskSecrets(text); }

const std::string& SourcePath(const QUORVANE_JOB& job) { return job.source.path.GetPath(); }

const VrkMXFInfoEx& SourceInfo(const QUORVANE_JOB& job) { return job.metaDataHandler.GetClipInfo(); }

// Null when the source has no clip information, so callers check before they read from it.
const VrkMXFClipInfo* SourceClip(const QUORVANE_JOB& job) {
  const VrkMXFInfoEx& info = SourceInfo(job);
  return info.GetClipInfoCount() > 0 ? info.GetClipInfo() : nullptr;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  // The length is compared first because s.size() - n would wrap round for a string shorter than
  // the tail.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Three job types qualify whatever their source is, and a delete job qualifies just when the
// caller asks for it. The remaining types depend on the source code. A delete job therefore
// reports its camera and clip number but no user number.
bool ReportsClipIds(const QUORVANE_JOB& job, bool withDelete) {
  switch (job.jobType) {
    case QvnJobType::kBackup:
    case QvnJobType::kAvidIngest:
    case QvnJobType::kOvxTransfer: return true;
    case QvnJobType::kDelete: return withDelete;
    default: return job.source.code == kSourceServerClip;
  }
}

}  // namespace

bool IsFileSystemPath(const std::string& path) {
  // Accepts a drive path, a network path or one that starts with a slash. For "C:\clips" the colon
  // and backslash at positions 1 and 2 decide, whatever the first character is; "C:" alone is too
  // short.
  return (path.size() >= 3 && path.compare(1, 2, ":\\") == 0) || path.rfind("\\\\", 0) == 0 ||
         (!path.empty() && path[0] == '/');
}

std::string JobId(const QUORVANE_JOB& job) {
  // A client id of 0 counts as none, and the job's own id takes its place.
  return job.clientJobId != 0 ? std::to_string(job.clientJobId) : std::to_string(job.GetJobId());
}

// The report record does not write this placeholder, so a job without a umid posts no umid key.
std::string SourceUmid(const QUORVANE_JOB& job) { return job.source.umId.empty() ? "--UmID--" : job.source.umId; }

// A job not yet started gives "0", which the record leaves out when it is written.
std::string StartDateTime(const QUORVANE_JOB& job) { return std::to_string(job.startedTime); }

std::string SourceType(const QUORVANE_JOB& job) {
  // The source code outranks the path, so these two kinds are reported even when the path is
  // empty.
  if (job.source.code == kSourceGraphicalSequence) return "graphical sequence";
  if (job.source.code == kSourceAudio) return "audio";
  const std::string& path = SourcePath(job);
  if (path.empty()) return {};
  // The comparison is case-sensitive: an FTP path ending in ".CLP" is a clip, and any other FTP
  // path is a train.
  if (path.rfind("ftp://", 0) == 0) return EndsWith(path, ".CLP") ? "clip" : "train";
  if (!IsFileSystemPath(path)) return {};
  // The "or" is evaluated before the choice, so "C:\media\" and "/media/" are folders. A drive
  // path that ends in a forward slash is a file.
  return EndsWith(path, "\\") || (path[0] == '/' && EndsWith(path, "/")) ? "folder" : "file";
}

std::string SourceFormat(const QUORVANE_JOB& job) {
  const std::string& path = SourcePath(job);
  if (path.empty()) return {};
  if (job.source.code == kSourceGraphicalSequence) {
    // "shot.tga" gives "graphical sequence (tga)", and a path without a dot gives empty brackets.
    // Unlike the source type, the format is empty when there is no path.
    const size_t dot = path.rfind('.');
    return "graphical sequence (" + (dot == std::string::npos ? std::string() : path.substr(dot + 1)) + ")";
  }
  if (job.jobType == QvnJobType::kBackup || job.jobType == QvnJobType::kAvidIngest || job.jobType == QvnJobType::kOvxTransfer ||
      job.source.code == kSourceServerClip)
    return "Ovx";
  return IsFileSystemPath(path) ? "file" : std::string();
}

std::string SourceClipName(const QUORVANE_JOB& job) {
  const std::string name = SourceInfo(job).GetLongClipName();
  // Edit-list backups and graphical sequences report the path even if a clip name exists. A plain
  // backup without a name reports nothing, while other jobs fall back on the path.
  if (!name.empty() && job.jobType != QvnJobType::kEdlBackup && job.source.code != kSourceGraphicalSequence) return Masked(name);
  return job.jobType == QvnJobType::kBackup ? std::string() : Masked(SourcePath(job));
}

std::string SourceName(const QUORVANE_JOB& job) { return Masked(SourcePath(job)); }

std::string SourceTcType(const QUORVANE_JOB& job) {
  const VrkMXFClipInfo* clip = SourceClip(job);
  if (clip == nullptr) return {};
  return clip->m_byPrimaryTc == 1 ? "User" : "TOD";
}

std::string SourceCodec(const QUORVANE_JOB& job) {
  if (job.jobType == QvnJobType::kEdlBackup) return {};
  const std::string codec = SourceInfo(job).GetCodecDisplayName();
  // "Unknown" is treated as no codec, so the word does not reach the report.
  return codec == "Unknown" ? std::string() : codec;
}

std::string SourceVideoBitrate(const QUORVANE_JOB& job) {
  const int32_t rate = SourceInfo(job).m_nVideoBitrate;
  // The record would accept "0" as a bitrate, so a rate that is not known has to be turned into an
  // empty string here.
  return job.jobType == QvnJobType::kEdlBackup || rate == 0 ? std::string() : std::to_string(rate);
}

SourceLimits SourceLimitsOf(const QUORVANE_JOB& job) {
  const VrkMXFInfoEx& info = SourceInfo(job);
  const auto start = qvn::clipinfo::ClipValuesAt(info, 0);
  const uint32_t in = job.metaDataHandler._OvxFldIn, out = job.metaDataHandler._OvxFldOut;
  // The stop position is counted from the start of the clip: in 100 and out 350 give 250. If
  // either end is unset the span is 0 and the stop values equal the start values. Both are widened
  // before the subtraction, because unsigned values would wrap if out were less than in.
  const int64_t span = in == CQvnMetadataHandler::kUnset || out == CQvnMetadataHandler::kUnset
                           ? 0
                           : static_cast<int64_t>(out) - static_cast<int64_t>(in);
  const auto stop = qvn::clipinfo::ClipValuesAt(info, span);
  return {start.tcText, start.date, stop.tcText, stop.date};
}

SourceClipIds SourceClipIdsOf(const QUORVANE_JOB& job) {
  SourceClipIds ids;
  const VrkMXFClipInfo* clip = SourceClip(job);
  if (clip != nullptr && ReportsClipIds(job, true)) {
    ids.camera = std::string(1, clip->m_cCamera);
    ids.numClip = std::to_string(clip->m_wClipNumber);
  }
  // The user number comes from the job's updates and not from the clip, so it can be reported
  // without clip information. The varId below does not depend on the job type at all.
  if (job.updates.ovxUserNb && ReportsClipIds(job, false)) ids.userNumber = std::to_string(*job.updates.ovxUserNb);
  if (job.updates.varId) ids.varId = *job.updates.varId;
  return ids;
}

// ---- adapters

ReportJob::ReportJob(QUORVANE_JOB& job, int32_t state) : m_job(job), m_state(state), m_io(job) {
  // Taken by reference because the adapter is built over the job's own record; a copy would be
  // gone after each turn of the loop.
  for (QUORVANE_DESTINATION& d : job.Dests) m_dests.push_back(std::make_unique<ReportDestination>(d));
}

ReportJob::~ReportJob() = default;

int32_t ReportJob::GetEdlKind() const { return m_job.edlBackupMode; }
int32_t ReportJob::GetSourceKind() const { return m_job.source.code; }
uint32_t ReportJob::GetGrabField() const {
  // The count is tested while still signed, since -1 would become 4294967295 after the cast.
  // Without a positive count, the first field of the clip is used.
  const int32_t n = m_job.boundaries.fieldTc.GetFieldCount();
  return n > 0 ? static_cast<uint32_t>(n) : m_job.metaDataHandler._OvxFldIn;
}
uint32_t ReportJob::GetFirstField() const { return m_job.metaDataHandler._OvxFldIn; }
uint32_t ReportJob::GetLastField() const { return m_job.metaDataHandler._OvxFldOut; }
// -1 stands for a job that has not ended.
int64_t ReportJob::GetEndTime() const { return m_job.endedTime > 0 ? m_job.endedTime : -1; }

// The job file view of the destination over the copy of its clip information.
class ReportDestination::Io : public qvn::jobmodel::JobIoDestination {
 public:
  Io(QUORVANE_DESTINATION& d, std::optional<VrkMXFInfoEx>& info) : JobIoDestination(d) {
    // Without clip information m_clip stays null, and both GetClipInfo versions then return null.
    if (info) m_clip = std::make_unique<qvn::jobmodel::JobIoClipInformation>(*info);
  }
  qvn::jobio::IClipInformation* GetClipInfo() override { return m_clip.get(); }
  const qvn::jobio::IClipInformation* GetClipInfo() const override { return m_clip.get(); }

 private:
  std::unique_ptr<qvn::jobmodel::JobIoClipInformation> m_clip;
};

// The editing-system referencing of the destination: its processor's kind,
// EDL target and the reference of the destination's clip. The job model
// keeps no check-in account, so none is reported.
class ReportDestination::Referencing : public qvn::jobio::IReferencingProcessor {
 public:
  Referencing(CVrkNLEProcessor& processor, int32_t index) : m_processor(processor), m_index(index) {}
  NleKind GetNLEType() const override { return m_processor.GetNLEType(); }
  std::string GetReferenceId(const std::string&) const override {
    // A negative index means that the destination has no reference, so the processor is not asked.
    return m_index >= 0 ? m_processor.GetReferenceId(m_index) : std::string();
  }
  std::string GetEDLTargetPath() const override { return m_processor.GetEDLTargetPath(); }
  bool GetCheckIn() const override { return false; }
  std::string GetCheckInUserName() const override { return {}; }
  std::string GetCheckInPassword() const override { return {}; }
  std::string GetCheckInUri() const override { return {}; }
  std::string GetCheckInHost() const override { return {}; }
  std::string GetQuickTimeMovieLocalPath() const override { return {}; }

 private:
  CVrkNLEProcessor& m_processor;
  int32_t m_index;
};

// Members are initialised in the order the class declares them, so m_info has to be declared ahead
// of m_io, whose constructor reads it. Without a processor, GetReferencingProcessor returns null.
// Without clip information m_info is empty, and the getters that use it return an empty string or
// 0.
ReportDestination::ReportDestination(QUORVANE_DESTINATION& dest)
    : m_dest(dest),
      m_referencing(dest.nleProcessor != nullptr ? std::make_unique<Referencing>(*dest.nleProcessor, dest.nleReferenceIndex)
                                                 : nullptr),
      m_info(dest.metadataHandler.HasClipInfo() ? dest.GetDestMetadata() : std::nullopt),
      m_io(std::make_unique<Io>(dest, m_info)) {}

// Defined here because Io and Referencing are complete types at this point, which their deletion
// needs.
ReportDestination::~ReportDestination() = default;

qvn::jobio::IQvnDestination& ReportDestination::Base() { return *m_io; }
const qvn::jobio::IReferencingProcessor* ReportDestination::GetReferencingProcessor() const {
  return m_referencing.get();
}
// -1 means that no user number was given for this destination.
int32_t ReportDestination::GetUserNumber() const { return m_dest.updates.userNumber.value_or(-1); }
bool ReportDestination::IsReEncoding() const { return m_dest.bTranscode; }
std::string ReportDestination::GetProfileWrapperName() const {
  return m_dest.profileSummary ? m_dest.profileSummary->fileTypeName : std::string();
}
bool ReportDestination::IsOnOvxServer() const { return m_dest.bDestIsClip; }
std::string ReportDestination::GetSzPath() const { return m_dest.szPath; }
std::string ReportDestination::GetTargetFileText() const {
  // The media path is preferred, and the plain path stands in when it is empty.
  return m_dest.szMediaPath.empty() ? m_dest.szPath : m_dest.szMediaPath.GetPath();
}
int32_t ReportDestination::GetPercentCompleted() const { return m_dest.percentCompleted; }
std::string ReportDestination::GetAssetGuid() const { return m_info ? m_info->GetAssetGUID() : std::string(); }
std::string ReportDestination::GetMaterialId() const {
  // The length is bounded by the array's size, so an id that fills the array without a terminating
  // zero is still read within it.
  return m_info ? std::string(m_info->m_szMaterialId, strnlen(m_info->m_szMaterialId, sizeof m_info->m_szMaterialId))
                : std::string();
}
int64_t ReportDestination::GetVideoBitrate() const { return m_info ? m_info->m_nVideoBitrate : 0; }
std::string ReportDestination::GetCodecDisplayName() const {
  return m_info ? m_info->GetCodecDisplayName() : std::string();
}
std::string ReportDestination::GetProfileDisplayCodec() const {
  return m_dest.profileSummary ? m_dest.profileSummary->displayName : std::string();
}
int64_t ReportDestination::GetPositionFields() const { return m_dest.progressCount; }
int32_t ReportDestination::GetStatusCode() const { return static_cast<int32_t>(m_dest.xStatus.GetCode()); }

}  // namespace reporting::values
