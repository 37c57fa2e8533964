/*
 * Builds the notification for a job in a given state and passes it to the reporter. Job fields are
 * filled first, then the targets, which are paired by index with the job's destinations. The
 * values of each destination are gathered into a map by key, and chosen groups of keys are then
 * copied from the map into the target. The state, the destination's error status and the parts
 * granted by TakePart decide which groups are copied.
 */
#include "reporting/jobs/JobNotificationHandler.h"

#include <log4cxx/logger.h>

#include <map>
#include <string>
#include <vector>

#include "ftp/jobio/ReferencingDocument.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/paths/ServerList.h"
#include "reporting/engine/ReportingLog.h"
#include "reporting/jobs/ReportFieldValues.h"
#include "services/reportvalues/ReportValues.h"
#include "toolbox/log/CodePage.h"

namespace reporting {
namespace {

using Values = std::map<std::string, std::string>;

// Catches what the jobio fill functions set, so that single values can be picked by key later. A
// key set twice keeps its last value.
class MapRecord : public qvn::jobio::IReportRecord {
 public:
  void SetValue(const std::string& key, const std::string& value) override { values[key] = value; }
  Values values;
};

class StateNames : public qvn::jobio::IJobStateText {
 public:
  std::string GetJobStateText(int32_t state) const override { return ReportData::StateName(state); }
};

// Copied for the dst_metadata part and once more for a finished report, so the final report has
// the limits even when that part was not taken.
const std::vector<const char*> kLimits = {"tc_system",    "start_tc",         "start_date", "start_tc_str", "gop_start_date",
                                   "gop_start_tc_str", "stop_tc",      "stop_date",  "stop_tc_str"};
const std::vector<const char*> kClipMetadata = {"metadatas_camera",      "metadatas_clipname",   "metadatas_fullfilename",
                                         "metadatas_numclip",     "metadatas_umid",       "metadatas_user_number",
                                         "metadatas_varid",       "metadatas_materialid", "metadatas_assetguid",
                                         "video_bitrate",         "transcoderprofile_displaycodec"};

// A status message as a report carries it: UTF-8, addresses masked, cut.
std::string ExtraInfo(const std::string& ansi) {
  // Masking runs before the cut so that it sees each address whole; a cut address might no longer
  // be recognised. Conversion comes first because the cut works on UTF-8.
  return jobsv2::reportvalues::CutUtf8(VrkTbx::MaskSecrets(ToUtf8(ansi, CP_ACP)),
                                       jobsv2::reportvalues::kMaxExtraInfo);
}

std::string DestinationExtraInfo(const QUORVANE_DESTINATION& d) {
  if (!d.xStatus.IsError()) return {};
  std::string message = d.xStatus.GetMessage();
  // An error with a code but no text of its own borrows the job's message. With code 0 or no job,
  // the text stays empty.
  if (message.empty() && d.xStatus.GetCode() != 0 && d.job != nullptr) message = d.job->xStatus.GetMessage();
  return ExtraInfo(message);
}

// Every value of a destination in a report of that state.
Values DestinationValues(values::ReportJob& job, values::ReportDestination& d, int32_t state) {
  MapRecord record;
  qvn::jobio::FillDestinationReport(job, d, StateNames(), record);
  Values& v = record.values;
  // The position and status values below are set after the general fill, so they replace whatever
  // it stored under the same keys. Swapping the two steps would change the report.
  const qvn::jobio::ReportPosition current = qvn::jobio::GetDestinationCurrent(job, d, state);
  v["current_tc"] = current.tcNumber;
  v["current_tc_str"] = current.tcText;
  v["current_date"] = current.date;
  const QUORVANE_DESTINATION& dest = d.Record();
  v["xstatus_extrainfo"] = DestinationExtraInfo(dest);
  v["xstatus_statuscode"] = std::to_string(static_cast<int32_t>(dest.xStatus.GetCode()));
  for (const char* key : {"metadatas_camera", "metadatas_numclip", "metadatas_clipname"})
    v[key] = jobsv2::reportvalues::DestinationValue(&dest, key);
  v["metadatas_fullfilename"] =
      VrkTbx::MaskSecrets(jobsv2::reportvalues::DestinationValue(&dest, "metadatas_fullfilename"));
  return v;
}

// Copies the named values into the target.
void Put(TargetData& target, const Values& values, const std::vector<const char*>& keys) {
  Values chosen;
  for (const char* key : keys) {
    auto it = values.find(key);
    // A key missing from the map is entered as empty, so the target's field is cleared instead of
    // keeping an earlier value.
    chosen[key] = it == values.end() ? std::string() : it->second;
  }
  // Serialize offers each field by reference; those named in chosen are overwritten and the others
  // are left alone.
  target.Serialize(
      [&chosen](const std::string& name, std::string& value) {
        auto it = chosen.find(name);
        if (it != chosen.end()) value = it->second;
      },
      false, "");
}

}  // namespace

// An empty source is replaced here, so CreateReport can call m_source without checking it.
CJobNotificationSender::CJobNotificationSender(JobReportInterface& reporter, NotificationSource source)
    : m_reporter(reporter), m_source(source ? std::move(source) : NotificationSource(&Notification::Create)) {}

// The kind becomes the state of the report. When no notification could be made, the reporter is
// not called.
void CJobNotificationSender::SendReport(QUORVANE_JOB& job, int kind, COvxGbJobHandler&) {
  if (job.parentJob != nullptr) return;
  if (NotificationPtr n = CreateReport(job, kind)) m_reporter.Report(n);
}

NotificationPtr CJobNotificationSender::CreateReport(QUORVANE_JOB& job, int32_t state) {
  // Stored before the notification is made, so GetState tells the last state asked for even if
  // that fails.
  m_state = state;
  NotificationPtr n = m_source();
  if (!n) {
    log4cxx::spi::LocationInfo where("JobNotificationHandler", "JobNotificationHandler",
                                     "reporting::CJobNotificationHandler::CreateReport", __LINE__);
    ReportingLog()->error(std::string("Error allocating memory for SOAP notification."), where);
    return n;
  }
  ReportData& r = n->report;
  r.state = state;
  r.jobid_morvic = values::JobId(job);
  r.source_metadatas_umid = values::SourceUmid(job);
  // These reports end with id, umid and state. Leaving before the first TakePart means that no
  // part is taken by a report that would not carry it.
  if (state == kStateNotSet || state == kStateScheduled) return n;

  if (TakePart("start_status")) r.status_start_datetime = values::StartDateTime(job);
  if (TakePart("src_metadata")) {
    r.source_type = values::SourceType(job);
    r.source_clipname = values::SourceClipName(job);
    r.source_name = values::SourceName(job);
    r.source_format = values::SourceFormat(job);
    r.source_tc_type = values::SourceTcType(job);
    r.source_codec = values::SourceCodec(job);
    r.source_video_bitrate = values::SourceVideoBitrate(job);
    const values::SourceLimits limits = values::SourceLimitsOf(job);
    r.source_start_tc = limits.startTc;
    r.source_start_date = limits.startDate;
    r.source_stop_tc = limits.stopTc;
    r.source_stop_date = limits.stopDate;
    const values::SourceClipIds ids = values::SourceClipIdsOf(job);
    r.source_metadatas_camera = ids.camera;
    r.source_metadatas_varid = ids.varId;
    r.source_metadatas_user_number = ids.userNumber;
    r.source_metadatas_numclip = ids.numClip;
  }
  using jobsv2::reportvalues::JobValue;
  r.status_meanbyterate = JobValue(&job, "status_meanbyterate");
  r.status_instantbyterate = JobValue(&job, "status_instantbyterate");
  r.mean_rate = JobValue(&job, "status_meanframerate");
  r.instant_rate = JobValue(&job, "status_instantframerate");
  r.status_percentcompleted = JobValue(&job, "status_percentcompleted");
  r.source_current_date = JobValue(&job, "source_current_date");
  r.source_current_tc = JobValue(&job, "source_current_tc");

  // The destinations, paired with the targets in list order.
  values::ReportJob reportJob(job, state);
  // For cancel and update jobs the count is 0, so targets_number reads "0" and the loops below do
  // nothing.
  const bool noTargets = job.jobType == QvnJobType::kCancel || job.jobType == QvnJobType::kUpdate;
  const size_t count = noTargets ? 0 : reportJob.Destinations().size();
  r.targets_number = std::to_string(count);
  r.targets.resize(count);
  std::vector<Values> dests;
  // Index i stands for the same destination in dests, in the targets and in Destinations(), and
  // the loops below rely on that.
  for (size_t i = 0; i < count; ++i) dests.push_back(DestinationValues(reportJob, *reportJob.Destinations()[i], state));

  for (size_t i = 0; i < count; ++i) {
    Put(r.targets[i], dests[i], {"nles_referencing"});
    // The target's field is read back, so the copy above has to come first. A target with
    // referencing gets its umid here, whether or not the dst_metadata part is taken.
    if (!r.targets[i].nles_referencing.empty()) Put(r.targets[i], dests[i], {"metadatas_umid"});
  }
  for (size_t i = 0; i < count; ++i) {
    Put(r.targets[i], dests[i], {"state", "status_percentcompleted", "current_tc", "current_tc_str", "current_date"});
    // While the job runs, a destination sends its status only if it is in error. A finished report
    // sends it for each target, with an empty text where there was no error.
    if (reportJob.Destinations()[i]->Record().xStatus.IsError() || state == kStateFinished)
      Put(r.targets[i], dests[i], {"xstatus_extrainfo", "xstatus_statuscode"});
  }
  if (TakePart("dst_metadata")) {
    for (size_t i = 0; i < count; ++i) Put(r.targets[i], dests[i], kLimits);
    for (size_t i = 0; i < count; ++i) Put(r.targets[i], dests[i], {"destination", "format"});
    for (size_t i = 0; i < count; ++i) Put(r.targets[i], dests[i], kClipMetadata);
  }
  if (TakePart("transcoding_status")) {
    for (size_t i = 0; i < count; ++i) Put(r.targets[i], dests[i], {"transcoded"});
  }
  if (state == kStateFinished) {
    for (size_t i = 0; i < count; ++i) Put(r.targets[i], dests[i], kLimits);
    r.xstatus_extrainfo = ExtraInfo(job.xStatus.GetMessage());
    r.xstatus_statuscode = JobValue(&job, "xstatus_statuscode");
    MapRecord end;
    qvn::jobio::FillJobReport(reportJob, end);
    // The lookup gives an empty string if the fill set no end time.
    r.status_end_datetime = end.values["status_end_datetime"];
  }
  return n;
}

CJobNotificationHandler::Maker CJobNotificationSender::Maker() {
  // No source is passed, so these senders get their notifications from Notification::Create.
  return [](COvxGbJobHandler& handler) { return std::make_unique<CJobNotificationSender>(handler.GetJobReporter()); };
}

}  // namespace reporting
