#pragma once

#include <cstdint>
#include <string>

#include "ftp/jobio/JobRecords.h"

// What the backup plumbing and the report values read of the job model, the
// NLE processors and the notification records beyond the job file records.
namespace qvn::jobio {

// The referencing side of a destination's NLE processor.
class IReferencingProcessor {
 public:
  virtual ~IReferencingProcessor() = default;
  virtual NleKind GetNLEType() const = 0;
  virtual std::string GetReferenceId(const std::string& sReferenceValue) const = 0;
  // In the system code page.
  virtual std::string GetEDLTargetPath() const = 0;
  virtual bool GetCheckIn() const = 0;  // Avid: check in through the web services
  virtual std::string GetCheckInUserName() const = 0;
  virtual std::string GetCheckInPassword() const = 0;
  virtual std::string GetCheckInUri() const = 0;  // Avid only
  virtual std::string GetCheckInHost() const = 0;
  virtual std::string GetQuickTimeMovieLocalPath() const = 0;
};

class IReportDestination {
 public:
  virtual ~IReportDestination() = default;
  virtual IQvnDestination& Base() = 0;
  virtual const IReferencingProcessor* GetReferencingProcessor() const = 0;
  virtual std::string GetNLEReferenceValue() const = 0;
  virtual int32_t GetUserNumber() const = 0;  // -1 when none
  virtual bool IsReEncoding() const = 0;
  virtual std::string GetProfileWrapperName() const = 0;
  virtual bool IsOnOvxServer() const = 0;
  virtual std::string GetSzPath() const = 0;
  virtual std::string GetTargetFileText() const = 0;
  virtual int32_t GetPercentCompleted() const = 0;
  // Of the destination's clip information.
  virtual std::string GetAssetGuid() const = 0;
  virtual std::string GetMaterialId() const = 0;
  virtual int64_t GetVideoBitrate() const = 0;
  virtual std::string GetCodecDisplayName() const = 0;
  // Of the encoder profile, for a re-encoding destination.
  virtual std::string GetProfileDisplayCodec() const = 0;
  // The destination's position: fields written past its clip's recorded start.
  virtual int64_t GetPositionFields() const = 0;
  virtual int32_t GetStatusCode() const = 0;
};

class IReportJob {
 public:
  virtual ~IReportJob() = default;
  virtual IQvnJob& Base() = 0;
  virtual int32_t GetJobState() const = 0;  // 2 Started, 4 Finished
  virtual int32_t GetEdlKind() const = 0;
  // Of the request: 6 server clip, 16 media file, 51 graphical sequence, 52 audio, -1 not given.
  virtual int32_t GetSourceKind() const = 0;
  // The grabbed field (a field of the source media) of a grab job.
  virtual uint32_t GetGrabField() const = 0;
  // The job's boundaries: first and last field of the source range.
  virtual uint32_t GetFirstField() const = 0;
  virtual uint32_t GetLastField() const = 0;
  // Seconds since 1970-01-01 UTC; -1 while the job has not ended.
  virtual int64_t GetEndTime() const = 0;
};

// The destination report record ("TargetData") by key.
class IReportRecord {
 public:
  virtual ~IReportRecord() = default;
  virtual void SetValue(const std::string& sKey, const std::string& sValue) = 0;
};

// The job-state text of the notifications.
class IJobStateText {
 public:
  virtual ~IJobStateText() = default;
  virtual std::string GetJobStateText(int32_t nState) const = 0;
};

// The parts of a backup job that the block writer and the train waits use.
class IBackupJob {
 public:
  virtual ~IBackupJob() = default;
  virtual IQvnJob& Base() = 0;
  // The field the block source starts from.
  virtual uint32_t GetExpectedInField() const = 0;
  virtual int32_t GetVideoSystem() const = 0;
  // 0 none, 1 or 2 the server audio codec of the channel (0 to 15); the job
  // record stores it too in the clip information of each destination that has one.
  virtual void SetAudioCodec(int nChannel, int32_t nCodec) = 0;
  virtual void SetPairedField(bool bPaired) = 0;
};

}  // namespace qvn::jobio
