/*
 * Lets services written against the jobio interfaces work on the job model's own records. JobIoJob
 * is the entry point: it owns one JobIoDestination per destination, and each of these owns its
 * status adapter and, where there is clip info, a clip adapter. All of them hold references to the
 * records, so the records must outlive them.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ftp/jobio/FrameTargetInitiator.h"
#include "ftp/jobio/JobRecords.h"
#include "mediavocab/vrkcommon/VrkCommon.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;
struct DestinationWrapperOptions;
class XStatusInterface;
class VrkMXFInfoEx;

// The job records as the job file services see them. The adapters borrow
// the records; use them on the job's thread, before writers start.
namespace qvn::jobmodel {

// The wrapper profile's choices of a destination as its writers read them.
void CopyWrapperOptions(const DestinationWrapperOptions& options, jobio::DestinationWrapperSettings& settings);

// Holds no state of its own: two adapters on one status see each other's changes.
class JobIoStatus : public jobio::IStatusHolder {
 public:
  explicit JobIoStatus(XStatusInterface& status) : m_status(status) {}
  void SetCode(int nCode) override;
  void AppendMessage(const std::string& sText) override;
  bool IsOk() const override;
  bool IsError() const override;
  void AppendLastWin32Error(int nError) override;

 private:
  XStatusInterface& m_status;
};

// GetInfo returns the live record and not a copy, so a name set through SetTargetName is made on
// the same object that earlier callers of GetInfo refer to.
class JobIoClipInformation : public jobio::IClipInformation {
 public:
  explicit JobIoClipInformation(VrkMXFInfoEx& info) : m_info(info) {}
  const VrkMXFInfo& GetInfo() const override;
  std::string GetLongClipName() const override;
  qvn::media::OvxVideoCodec GetVideoCodec() const override;
  std::string GetVideoCodecName() const override;
  void SetTargetName(const std::string& sPath) override;

 private:
  VrkMXFInfoEx& m_info;
};

// The second base lets code that knows only IReportHandlerSource reach the destination's report
// handler.
class JobIoDestination : public jobio::IQvnDestination, public VrkCommon::IReportHandlerSource {
 public:
  explicit JobIoDestination(QUORVANE_DESTINATION& d);
  bool IsServerClip() const override;
  std::string GetPath() const override;
  void SetPath(const std::string& sPath) override;
  std::string GetFileNameFormat() const override;
  std::string GetExtension() const override;
  void SetExtension(const std::string& sExtension) override;
  bool IsRendering() const override;
  qvn::media::WrapperType GetWrapperType() const override;
  qvn::media::VideoDataType GetProfileVideoCodec() const override;
  int32_t GetCollisionPolicy() const override;
  void SetCollisionPolicy(int32_t nPolicy) override;
  std::string GetQzlId() const override;
  jobio::CJobPath GetFullTargetPath() const override;
  void SetFullTargetPath(const std::string& sPath) override;
  jobio::IStatusHolder& GetStatus() override { return m_status; }
  // Null when the destination had no clip info at construction, so test it before use.
  jobio::IClipInformation* GetClipInfo() override { return m_clip.get(); }
  const jobio::IClipInformation* GetClipInfo() const override { return m_clip.get(); }
  jobio::INLEProcessor* GetNLEProcessor() override;

  // The way back from the adapter to the record, for callers that need more than the interface
  // offers.
  QUORVANE_DESTINATION& Record() { return m_d; }
  // The destination's own report: its writers' errors, files and values.
  VrkCommon::IReportHandler* GetReportHandler() override;

 private:
  QUORVANE_DESTINATION& m_d;
  JobIoStatus m_status;
  std::unique_ptr<JobIoClipInformation> m_clip;
};

// Build it once the job's destinations and clip info are in place, because the constructor settles
// which adapters exist.
class JobIoJob : public jobio::IQvnJob {
 public:
  explicit JobIoJob(QUORVANE_JOB& job);
  std::string GetJobId() const override;
  QvnJobType GetJobType() const override;
  bool IsTrain() const override;
  int64_t GetCreationTime() const override;
  jobio::QvnJobTimecode GetGrabImageTimecode() const override;
  jobio::QvnJobTimecode GetShortIn() const override;
  int32_t GetVideoSystem() const override;
  int32_t GetTcType() const override;
  std::string GetSrcOvxIP() const override;
  jobio::CJobPath GetSrcPath() const override;
  const jobio::IClipInformation* GetSourceClipInfo() const override { return m_source.get(); }
  jobio::IStatusHolder& GetStatus() override { return m_status; }
  std::vector<jobio::IQvnDestination*> GetDestinations() const override;
  std::string GetSourceEdlXml() const override;
  std::string GetEdlExtension() const override;

  // Gives the concrete adapter, with Record(), where GetDestinations gives the interface. The
  // index is not checked: it must be below the number of destinations present at construction.
  JobIoDestination& Destination(size_t i) { return *m_dests[i]; }

 private:
  QUORVANE_JOB& m_job;
  JobIoStatus m_status;
  std::unique_ptr<JobIoClipInformation> m_source;
  // Held through pointers, so each adapter keeps its address while the vector grows in the
  // constructor.
  std::vector<std::unique_ptr<JobIoDestination>> m_dests;
};

}  // namespace qvn::jobmodel
