#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftp/jobio/BackupRecords.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "jobs/model/JobIoAdapters.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;

// The texts of a job report's values, read from the job and its
// destinations. Every value that can hold an address comes out with its
// ftp:// passwords masked.
namespace reporting::values {

// The job's client id, or its own id when the request gave none.
std::string JobId(const QUORVANE_JOB& job);
std::string SourceUmid(const QUORVANE_JOB& job);
std::string StartDateTime(const QUORVANE_JOB& job);

// "clip", "train", "file", "folder", "graphical sequence", "audio" or empty.
std::string SourceType(const QUORVANE_JOB& job);
// "Ovx", "file", "graphical sequence (ext)" or empty.
std::string SourceFormat(const QUORVANE_JOB& job);
std::string SourceClipName(const QUORVANE_JOB& job);
std::string SourceName(const QUORVANE_JOB& job);
// "User", "TOD", or empty without a clip record.
std::string SourceTcType(const QUORVANE_JOB& job);
std::string SourceCodec(const QUORVANE_JOB& job);
std::string SourceVideoBitrate(const QUORVANE_JOB& job);

struct SourceLimits {
  std::string startTc, startDate, stopTc, stopDate;
};
SourceLimits SourceLimitsOf(const QUORVANE_JOB& job);

struct SourceClipIds {
  std::string camera, numClip, userNumber, varId;
};
SourceClipIds SourceClipIdsOf(const QUORVANE_JOB& job);

// True for "X:\..." and "\\server\..." client paths and POSIX absolute paths.
bool IsFileSystemPath(const std::string& path);

// The report job and destination of the job file services over the records.
// They copy each destination's clip information, so a report never reads a
// record a writer changes meanwhile.
class ReportDestination;

class ReportJob : public qvn::jobio::IReportJob {
 public:
  ReportJob(QUORVANE_JOB& job, int32_t state);
  ~ReportJob() override;
  qvn::jobio::IQvnJob& Base() override { return m_io; }
  int32_t GetJobState() const override { return m_state; }
  int32_t GetEdlKind() const override;
  int32_t GetSourceKind() const override;
  uint32_t GetGrabField() const override;
  uint32_t GetFirstField() const override;
  uint32_t GetLastField() const override;
  int64_t GetEndTime() const override;

  QUORVANE_JOB& Record() { return m_job; }
  std::vector<std::unique_ptr<ReportDestination>>& Destinations() { return m_dests; }

 private:
  QUORVANE_JOB& m_job;
  int32_t m_state;
  qvn::jobmodel::JobIoJob m_io;
  std::vector<std::unique_ptr<ReportDestination>> m_dests;
};

class ReportDestination : public qvn::jobio::IReportDestination {
 public:
  explicit ReportDestination(QUORVANE_DESTINATION& dest);
  ~ReportDestination() override;
  qvn::jobio::IQvnDestination& Base() override;
  const qvn::jobio::IReferencingProcessor* GetReferencingProcessor() const override;
  std::string GetNLEReferenceValue() const override { return {}; }
  int32_t GetUserNumber() const override;
  bool IsReEncoding() const override;
  std::string GetProfileWrapperName() const override;
  bool IsOnOvxServer() const override;
  std::string GetSzPath() const override;
  std::string GetTargetFileText() const override;
  int32_t GetPercentCompleted() const override;
  std::string GetAssetGuid() const override;
  std::string GetMaterialId() const override;
  int64_t GetVideoBitrate() const override;
  std::string GetCodecDisplayName() const override;
  std::string GetProfileDisplayCodec() const override;
  int64_t GetPositionFields() const override;
  int32_t GetStatusCode() const override;

  QUORVANE_DESTINATION& Record() { return m_dest; }

 private:
  class Io;
  class Referencing;
  QUORVANE_DESTINATION& m_dest;
  std::unique_ptr<Referencing> m_referencing;
  std::optional<VrkMXFInfoEx> m_info;
  std::unique_ptr<Io> m_io;
};

}  // namespace reporting::values
