#pragma once

// EDL backup jobs: the source EDL is parsed into one child job per source
// media (backup, rewrap or transcode); the children run through the job
// handler a few at a time within the job's destination budgets, and when all
// of them have succeeded the target timeline is written. A failing or
// cancelled child cancels the others and takes back what the finished ones
// produced.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "ftp/jobio/FilenameHandler.h"
#include "jobs/edl/EDLHandler.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "jobs/edl/EDLServerClips.h"
#include "jobs/edl/MetaProcEDLParser.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobNotif.h"
#include "jobs/handler/JobProcessor.h"
#include "platform/win32/Event.h"

struct EdlBackupProcessorOptions {
  // How server clips of the EDL are read.
  qvn::jobedl::ServerClipFetchOptions serverClips;
  // Where the medias' clip information comes from; empty: the format
  // handlers and the media tool for files, the server for clips.
  std::function<std::unique_ptr<qvn::jobedl::IEDLMediaInfoSource>(COvxGbJobProcessor&)> mediaInfo;
  // What describes the files no format handler opens (null: nothing, such
  // files fail).
  std::shared_ptr<qvn::jobedl::IMediaTool> mediaTool;
  // The login of the EDL's server clip locations that carry none (the
  // installation's default video server login); empty: no login.
  std::function<COvxGbMetaProcEDLParser_VRKEDL::ServerLogin()> serverLogin;
};

class COvxGbMetaProcEDLBackup : public COvxGbJobProcessor, public COvxGbJobInitiator {
 public:
  explicit COvxGbMetaProcEDLBackup(COvxGbJobHandler* handler, EdlBackupProcessorOptions options = {});
  ~COvxGbMetaProcEDLBackup() override;

  // A running EDL backup takes no update.
  void UpdateJob(QUORVANE_JOB*) override {}
  void DoProcessJob(QUORVANE_JOB* job) override;

  // -1 for a null child, else 0.
  int AddChildJob(QUORVANE_JOB* child);
  // Hands waiting children to the job handler while the budgets allow; -2
  // when the handler refused one, else -1.
  int RunNextChildJobs();
  // 0, or -1 with code 6712 on the meta job.
  int CancelJob();
  int CancelAllChildJobs();
  // 0 on success, -1 with the job's status set.
  int GenerateTimeLine(QUORVANE_JOB* job, bool useParserSave, bool updateSource);

  // Initiator face: the job handler's calls for the child jobs.
  int ReportJobStatus(QUORVANE_JOB* child, JobEvent code) override;
  void ReportJobFinished(QUORVANE_JOB* child) override;
  void PostProcess(QUORVANE_JOB* child) override;

  size_t ChildCount();
  size_t RunningCount();

 private:
  static int32_t TranscodingCount(const QUORVANE_JOB& job);
  // Steps up to the wait for the children; false when the job ends there.
  bool Prepare(QUORVANE_JOB& job, bool& parserSave);
  void WaitForChildren(QUORVANE_JOB& job);
  void DeleteFinishedChildren();
  // The files a cancelled child wrote on the local file system.
  void DeleteCancelledChildFiles(QUORVANE_JOB& child);

  EdlBackupProcessorOptions m_options;
  // Lock order: running, queue, child.
  std::recursive_mutex m_runningLock, m_queueLock, m_childLock;
  std::list<QUORVANE_JOB*> m_childJobs;     // owned
  std::list<QUORVANE_JOB*> m_runningChildren;
  std::list<QUORVANE_JOB*> m_waitingChildren;
  qvn::platform::Event m_childErrorEvent{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_allChildrenDoneEvent{qvn::platform::ResetMode::Auto, false};
  QUORVANE_JOB* m_metaJob = nullptr;
  int32_t m_runningDestinationsLeft = -1;
  int32_t m_transcodingDestinationsLeft = -1;
  std::unique_ptr<qvn::jobedl::IEDLMediaInfoSource> m_mediaInfo;
  std::unique_ptr<COvxGbMetaProcEDLParser> m_parser;
  std::unique_ptr<COvxGbMetaProcEDLHandler> m_edlHandler;
  double m_averageSpeed = 0;
  double m_averageThroughput = 0;
  unsigned m_finishedChildren = 0;
  // The EDL name this job holds among the process's reserved names.
  qvn::jobio::JobReservedNames m_edlNames;
};

// The processor table's row of the EDL Backup job type.
void AddEdlBackupProcessor(JobProcessorTable& table, EdlBackupProcessorOptions options = {});
