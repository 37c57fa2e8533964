/*
 * Declares the two adapters that present a job and its destinations to the frame-target initiator,
 * plus a helper that reads the source's codec. The job adapter owns its base adapter and the
 * destination adapters, and hands them out as references or bare pointers, so it has to outlive
 * whatever uses them.
 */
#pragma once

// The job records as the frame-target initiator and the asynchronous block
// writer see them. The adapters borrow the records; use them on the job's
// thread.

#include <memory>
#include <optional>
#include <vector>

#include "ftp/jobio/BackupRecords.h"
#include "ftp/jobio/FrameTargetInitiator.h"
#include "jobs/model/JobIoAdapters.h"
#include "mediavocab/codec/MediaCodes.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;

namespace QvnBackup {

class InitiatorDestination : public qvn::jobio::IInitiatorDestination {
 public:
  // Both references are kept, so the record and the base adapter must stay alive as long as this
  // object.
  InitiatorDestination(QUORVANE_DESTINATION& destination, qvn::jobmodel::JobIoDestination& base);
  qvn::jobio::IQvnDestination& Base() override { return m_base; }
  // The caller gets the adapter's own settings to modify: changes are seen by later callers of
  // this adapter but are not written back to the record.
  qvn::jobio::DestinationWrapperSettings& GetWrapperSettings() override { return m_settings; }
  bool IsReEncoding() const override;
  bool IsOnOvxServer() const override;
  std::pair<int, int> GetViewSelection() const override;
  int32_t GetCloseMode() const override;
  bool AppendNLEWriterInitialization(xmlpp::Element& root) override;
  int GetRecordedSuperMotion() const override;
  void SetRecordedSuperMotion(int nCount) override;
  void AdjustClipInfoForAllFrames() override;
  bool IsAvidCheckIn() const override;
  std::optional<qvn::jobio::AutoGrabSettings> GetAutoGrabSettings() const override;
  qvn::jobio::QvnJobTimecode GetShortInOriginal(bool bUserTc) const override;

 private:
  QUORVANE_DESTINATION& m_d;
  qvn::jobmodel::JobIoDestination& m_base;
  qvn::jobio::DestinationWrapperSettings m_settings;
};

class InitiatorJob : public qvn::jobio::IInitiatorJob {
 public:
  explicit InitiatorJob(QUORVANE_JOB& job);
  qvn::jobio::IQvnJob& Base() override { return m_base; }
  int GetViewLayout() const override;
  int GetSourceRecordedSuperMotion() const override;
  int GetSourceBaseSuperMotion() const override { return 1; }
  qvn::media::OvxVideoCodec GetServerCodec() const override;
  std::vector<qvn::jobio::IInitiatorDestination*> GetInitiatorDestinations() override;
  std::optional<qvn::jobio::AutoGrabSettings> GetAutoGrabSettings() const override;
  int GetSourceTcFlag() const override;
  uint32_t GetExpectedInField() const override;
  uint32_t GetSourceFieldOffset() const override;

 private:
  QUORVANE_JOB& m_job;
  // Declared before m_dests because the destination adapters hold references obtained from it: it
  // is built first and destroyed last.
  qvn::jobmodel::JobIoJob m_base;
  std::vector<std::unique_ptr<InitiatorDestination>> m_dests;
};

// The server codec of a source: the clip information's record codec
// (kNotSet when the record has none).
qvn::media::OvxVideoCodec SourceVideoCodec(const QUORVANE_JOB& job);

}  // namespace QvnBackup
