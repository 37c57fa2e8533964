#pragma once

// The job record as the frame-target set-up sees it: every destination of
// the job with its wrapper settings, views and automatic grabs.

#include <memory>
#include <optional>
#include <vector>

#include "ftp/jobio/FrameTargetInitiator.h"
#include "jobs/model/JobIoAdapters.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;

namespace qvn::restore {

class InitiatorDestination : public jobio::IInitiatorDestination {
 public:
  explicit InitiatorDestination(jobmodel::JobIoDestination& base);
  jobio::IQvnDestination& Base() override { return m_base; }
  jobio::DestinationWrapperSettings& GetWrapperSettings() override { return m_settings; }
  bool IsReEncoding() const override;
  bool IsOnOvxServer() const override;
  std::pair<int, int> GetViewSelection() const override;
  int32_t GetCloseMode() const override { return 0; }
  bool AppendNLEWriterInitialization(xmlpp::Element& root) override;
  int GetRecordedSuperMotion() const override;
  void SetRecordedSuperMotion(int nCount) override;
  void AdjustClipInfoForAllFrames() override {}
  bool IsAvidCheckIn() const override { return false; }
  std::optional<jobio::AutoGrabSettings> GetAutoGrabSettings() const override;
  jobio::QvnJobTimecode GetShortInOriginal(bool bUserTc) const override;

 private:
  QUORVANE_DESTINATION& Record() const { return m_base.Record(); }
  jobmodel::JobIoDestination& m_base;
  jobio::DestinationWrapperSettings m_settings;
};

class InitiatorJob : public jobio::IInitiatorJob {
 public:
  explicit InitiatorJob(QUORVANE_JOB& job);
  jobio::IQvnJob& Base() override { return m_base; }
  // 1 stereoscopic, 2 several views, 3 one view, 4 quadrants.
  int GetViewLayout() const override;
  int GetSourceRecordedSuperMotion() const override;
  int GetSourceBaseSuperMotion() const override { return 1; }
  qvn::media::OvxVideoCodec GetServerCodec() const override;
  std::vector<jobio::IInitiatorDestination*> GetInitiatorDestinations() override;
  std::optional<jobio::AutoGrabSettings> GetAutoGrabSettings() const override;
  int GetSourceTcFlag() const override;
  uint32_t GetExpectedInField() const override;
  uint32_t GetSourceFieldOffset() const override;

 private:
  QUORVANE_JOB& m_job;
  jobmodel::JobIoJob m_base;
  std::vector<std::unique_ptr<InitiatorDestination>> m_dests;
};

// The wrapper a file destination asks for: its target format, else the
// one its extension names (QuickTime, MXF OP1a, WAVE); kNone when neither.
qvn::media::WrapperType DestinationWrapperType(const QUORVANE_DESTINATION& d);

}  // namespace qvn::restore
