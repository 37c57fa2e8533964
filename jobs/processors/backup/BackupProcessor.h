#pragma once

// The backup of a server clip to files: the clip is read over the server's
// FTP interface block by block, each block is decoded by the block
// navigator and its samples go through one frame target to a writer per
// destination, while the next block is read.

#include <cstdint>
#include <functional>
#include <memory>

#include "ftp/jobio/FrameTargetInitiator.h"
#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"
#include "jobs/processors/backup/BackupNavigator.h"
#include "jobs/processors/backup/OutPointUpdate.h"
#include "jobs/processors/backup/TrainLimit.h"
#include "platform/win32/Event.h"

class CFrameTarget;
class IBlockPool;
class OvxProcessorContext;
struct QUORVANE_JOB;

// What the processor builds and waits with; the program and the tests set
// their own.
struct BackupProcessorOptions {
  QvnBackup::BackupNavigatorFactory makeNavigator;                      // required
  std::function<std::shared_ptr<CFrameTarget>(qvn::media::OvxVideoCodec codec)> makeFrameTarget;  // empty: the writers' own
  // Empty: the format writers of the default writer table.
  std::function<std::unique_ptr<qvn::jobio::IFrameWriterFactories>(QUORVANE_JOB&)> makeWriterFactories;
  std::function<OvxJobSettings()> clientSettings;                      // empty: the program's settings
  std::function<void(COvxFtpClientEx&)> prepareClient;                 // called on the new client
  std::function<void(uint32_t milliseconds)> sleep;                    // empty: the thread sleeps
  std::function<qvn::platform::WaitStatus(qvn::platform::Event&, uint32_t)> wait;  // empty: the event's own
  std::function<bool()> safeTrainBackup;                               // empty: the "Safe Train Backup" setting
  uint32_t writeWaitMs = 4000;  // between two NOOPs while a block is written
  IBlockPool* blockPool = nullptr;  // null: the process's pool; must outlive the job
};

class COvxGbProcBackup : public COvxGbJobProcessor {
 public:
  explicit COvxGbProcBackup(COvxGbJobHandler* handler, BackupProcessorOptions options = {});
  ~COvxGbProcBackup() override;

  // From another thread: a new OUT point for the running backup. An update
  // that comes before the job is set, or after the backup took its last
  // look for one, ends with 51.
  void UpdateJob(QUORVANE_JOB* update) override;
  void DoProcessJob(QUORVANE_JOB* job) override;

  // The first source field read (0 until set).
  uint32_t StartField() const { return m_startField; }

 private:
  struct Loop;
  bool CheckJobHasDestinations(QUORVANE_JOB& job);
  void CheckTranscodeIsAllowedForDestinations(QUORVANE_JOB& job);
  void SetupAndCheckDestsClipLimits(QUORVANE_JOB& job);
  void LoadSourceClipInfo(QUORVANE_JOB& job);
  void SetDestinationsTimecodeOffset(QUORVANE_JOB& job, int32_t offset);
  void GenerateRequestedSideFiles(QUORVANE_JOB& job);

  void RunLoop(QUORVANE_JOB& job, Loop& loop);
  void SetupWriting(QUORVANE_JOB& job, Loop& loop);
  void EndOfJob(QUORVANE_JOB& job, Loop& loop);
  // True when the limits changed.
  bool UpdateJobLimits(QUORVANE_JOB& job, uint32_t written);
  bool UpdateJobLimitsStopNow(QUORVANE_JOB& job, uint32_t written);
  void RestartTrainTransfer(uint32_t readPosition);
  void FetchServerLastError(XStatusInterface& status);
  void Sleep(uint32_t milliseconds);
  bool WaitCancel(uint32_t milliseconds);
  bool IsTrainFollowing(const QUORVANE_JOB& job) const;

  BackupProcessorOptions m_options;
  qvn::platform::Event m_updateEvent{qvn::platform::ResetMode::Auto, false};
  QvnBackup::PendingOutPoint m_pendingOut;
  QvnBackup::TrainLimit m_train;
  std::unique_ptr<OvxProcessorContext> m_context;
  std::shared_ptr<COvxFtpClientEx> m_client;
  uint32_t m_startField = 0;
  int32_t m_timecodeOffset = 0;
  // Set (under the lock) once the loop has looked for an update for the last
  // time: a later update could not move the OUT and is refused.
  bool m_updatesClosed = false;
};

// The processor table's row of the backup job type.
void AddBackupProcessor(JobProcessorTable& table, BackupProcessorOptions options);
