/*
 * Passes the jobio interfaces' calls on to a job record, its destinations, their statuses and
 * their clip infos. Constructing a JobIoJob builds the whole tree: it wraps the job's status, its
 * source clip info where there is one, and each entry of Dests. Getters read the record at the
 * time of the call, and setters write straight into it, so nothing has to be copied back
 * afterwards. Clip adapters are made only in the constructors, so clip info that a record gains
 * later is not seen through an adapter built earlier.
 */
#include "jobs/model/JobIoAdapters.h"

#include <cerrno>

#include "jobs/model/QvnJob.h"

namespace qvn::jobmodel {
namespace {

// nFields is unsigned, so a negative field count becomes 0; a plain cast would turn -1 into
// 4294967295. Without a valid date, out.date keeps its default.
jobio::QvnJobTimecode ToJobIo(const QvnJob::Timecode& t) {
  jobio::QvnJobTimecode out;
  out.nFields = t.GetFieldCount() < 0 ? 0 : static_cast<uint32_t>(t.GetFieldCount());
  if (t.HasValidDate()) out.date = t.Date();
  return out;
}

jobio::CJobPath ToJobIo(const CJobPath& p) { return {p.GetPath(), p.GetLocalPath()}; }

}  // namespace

void JobIoStatus::SetCode(int nCode) { m_status.SetCode(static_cast<XStatusCode>(nCode)); }
void JobIoStatus::AppendMessage(const std::string& sText) { m_status.AppendMessage(sText); }
bool JobIoStatus::IsOk() const { return m_status.IsOk(); }
bool JobIoStatus::IsError() const { return m_status.IsError(); }
// 0 means there was no error and adds nothing, so a caller may pass its last error number
// untested. This sets no status code; SetCode is there for that.
void JobIoStatus::AppendLastWin32Error(int nError) {
  if (nError != 0) m_status.AppendMessage(XStatus::FormatSystemError(nError));
}

const VrkMXFInfo& JobIoClipInformation::GetInfo() const { return m_info; }
std::string JobIoClipInformation::GetLongClipName() const { return m_info.GetLongClipNameFromOtherInfos(); }
qvn::media::OvxVideoCodec JobIoClipInformation::GetVideoCodec() const { return m_info.m_nVideoCodec; }
std::string JobIoClipInformation::GetVideoCodecName() const { return m_info.GetCodecDisplayName(); }
// The record's present target type is handed back along with the new name, since the call takes
// both.
void JobIoClipInformation::SetTargetName(const std::string& sPath) {
  m_info.SetTargetName(sPath.c_str(), m_info.m_nTargetType);
}

// Where the destination has no clip info, m_clip stays null and GetClipInfo returns null.
JobIoDestination::JobIoDestination(QUORVANE_DESTINATION& d) : m_d(d), m_status(d.xStatus) {
  if (VrkMXFInfoEx* info = d.metadataHandler.UnlockedClipInfo()) m_clip = std::make_unique<JobIoClipInformation>(*info);
}

bool JobIoDestination::IsServerClip() const { return m_d.bDestIsClip; }
std::string JobIoDestination::GetPath() const { return m_d.szPath; }
// The folder jobio formatted from the destination's own.
void JobIoDestination::SetPath(const std::string& sPath) { m_d.szPath = CDestPath::Formatted(sPath); }
std::string JobIoDestination::GetFileNameFormat() const { return m_d.szFileNameFormat; }
std::string JobIoDestination::GetExtension() const { return m_d.fileSettings.szExtension; }
void JobIoDestination::SetExtension(const std::string& sExtension) { m_d.fileSettings.szExtension = sExtension; }
bool JobIoDestination::IsRendering() const { return m_d.IsTranscoding(); }
qvn::media::WrapperType JobIoDestination::GetWrapperType() const { return m_d.fileSettings.targetFormat; }
// The encoder profile's video codec is not summarised yet: read as none.
qvn::media::VideoDataType JobIoDestination::GetProfileVideoCodec() const { return qvn::media::VideoDataType::kUnknown; }
int32_t JobIoDestination::GetCollisionPolicy() const { return m_d.filenameCollisionPolicy; }
void JobIoDestination::SetCollisionPolicy(int32_t nPolicy) { m_d.filenameCollisionPolicy = nPolicy; }
std::string JobIoDestination::GetQzlId() const { return m_d.qzlId; }
jobio::CJobPath JobIoDestination::GetFullTargetPath() const { return ToJobIo(m_d.szMediaPath); }
// The text is stored as CDestMediaPath::Formatted returns it; GetFullTargetPath then reads it back
// as a pair of path and local path.
void JobIoDestination::SetFullTargetPath(const std::string& sPath) { m_d.szMediaPath = CDestMediaPath::Formatted(sPath); }
jobio::INLEProcessor* JobIoDestination::GetNLEProcessor() { return m_d.nleProcessor; }
// Points at a member of the record, so it is not null and is good for as long as the record lives.
VrkCommon::IReportHandler* JobIoDestination::GetReportHandler() { return &m_d.report; }

JobIoJob::JobIoJob(QUORVANE_JOB& job) : m_job(job), m_status(job.xStatus) {
  if (job.metaDataHandler.HasClipInfo())
    m_source = std::make_unique<JobIoClipInformation>(job.metaDataHandler.GetClipInfo());
  // Adapters follow the order of Dests and refer to its elements, so those must stay in place
  // while this object lives. An entry added later gets no adapter.
  for (QUORVANE_DESTINATION& d : job.Dests) m_dests.push_back(std::make_unique<JobIoDestination>(d));
}

std::string JobIoJob::GetJobId() const { return std::to_string(m_job.jobId); }
QvnJobType JobIoJob::GetJobType() const { return m_job.jobType; }
bool JobIoJob::IsTrain() const { return m_job.source.isTrain; }
int64_t JobIoJob::GetCreationTime() const { return m_job.createdTime; }
jobio::QvnJobTimecode JobIoJob::GetGrabImageTimecode() const { return ToJobIo(m_job.boundaries.fieldTc); }
jobio::QvnJobTimecode JobIoJob::GetShortIn() const { return ToJobIo(m_job.boundaries.shortIn); }
int32_t JobIoJob::GetVideoSystem() const { return m_job.videoSystem; }
// Modes 0, 1 and 3 pass unchanged and everything else reads as 2: mode 2 gives 2, and so do 7 and
// -1.
int32_t JobIoJob::GetTcType() const {
  switch (m_job.destTCMode) {
    case 0: return 0;
    case 1: return 1;
    case 3: return 3;
    default: return 2;
  }
}
std::string JobIoJob::GetSrcOvxIP() const { return m_job.source.ovxIp; }
jobio::CJobPath JobIoJob::GetSrcPath() const { return ToJobIo(m_job.source.path); }
// The pointers are borrowed from m_dests and end with this object; the caller must not delete
// them.
std::vector<jobio::IQvnDestination*> JobIoJob::GetDestinations() const {
  std::vector<jobio::IQvnDestination*> out;
  for (const auto& d : m_dests) out.push_back(d.get());
  return out;
}
std::string JobIoJob::GetSourceEdlXml() const { return m_job.edlText; }
std::string JobIoJob::GetEdlExtension() const { return m_job.edlExtension; }

// Overwrites just the fields assigned here and leaves the others in the settings as they were. The
// numeric choices narrow to two outcomes: a writerType of 1 gives "Auto" while 0 or 2 gives
// "Other", and a superMotionMode other than 1 leaves bAllFrames false.
void CopyWrapperOptions(const DestinationWrapperOptions& o, jobio::DestinationWrapperSettings& s) {
  s.sChannelsOut = o.channelsOut;
  s.bBroadcastWaveHeaders = o.broadcastWaveHeaders;
  s.sAvidMetadataTape = o.avidMetadataTape;
  s.sAvidProjectName = o.avidProjectName;
  s.bStereo = o.stereo;
  s.sAudioEndianness = o.bigEndianAudio ? "big" : "little";
  s.nClosedCaptionPolicy = o.closedCaptionPolicy;
  s.sWriterType = o.writerType == 1 ? "Auto" : "Other";
  s.bAllFrames = o.superMotionMode == 1;
  s.b8MBBlocks = o.vrk8MBBlocks;
}

}  // namespace qvn::jobmodel
