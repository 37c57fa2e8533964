#pragma once

// Copy and Rewrap jobs: a media file read through its format handler, field
// by field over the job's limits, written through one frame target to every
// destination of the job (files, server clips).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "ftp/jobio/FrameTargetInitiator.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"

class CFormatHandler;
class VrkMXFInfoEx;

struct RestoreProcessorOptions {
  // The writer factories of the frame-target set-up; empty: the format
  // writers of the default writer table.
  std::function<std::unique_ptr<qvn::jobio::IFrameWriterFactories>(QUORVANE_JOB&)> writerFactories;
  // Called after each iteration of the writing loop with its number.
  std::function<void(int)> afterIteration;
  // Seconds for the rates; empty: the steady clock.
  std::function<double()> seconds;
};

class COvxGbProcRestore : public COvxGbJobProcessor {
 public:
  explicit COvxGbProcRestore(COvxGbJobHandler* handler, RestoreProcessorOptions options = {});
  ~COvxGbProcRestore() override;

  // A restore's limits do not change while it runs.
  void UpdateJob(QUORVANE_JOB*) override {}
  void DoProcessJob(QUORVANE_JOB* job) override;

  void InitMetadatas(QUORVANE_JOB& job, CFormatHandler& handler, int64_t startTimecode);
  // From the 17th iteration on: every destination's requested side file.
  void GenerateRequestedSideFiles(int iteration, QUORVANE_JOB& job);
  void ReportProgress(int iteration, uint32_t fieldsRead, QUORVANE_JOB& job);
  void RemovePartialClips(QUORVANE_JOB& job);
  void RemovePartialFiles(QUORVANE_JOB& job, QUORVANE_DESTINATION& d);
  // A job that asked for it removes its local source file once every
  // destination was written.
  void RemoveSourceFileIfAsked(QUORVANE_JOB& job);
  // Moves the source's and the job's limits by whole days until the start
  // lies at or after midnight, then advances the source's first field by it.
  static void SeekWithDayWrap(QUORVANE_JOB& job, VrkMXFInfoEx& info, int64_t start);

  // Fields a codec reads before the IN point.
  static int64_t PrerollFields(qvn::media::OvxVideoCodec codecType, bool progressive);

 private:
  struct Loop;
  void SetUp(QUORVANE_JOB& job);
  void Write(QUORVANE_JOB& job);
  double Now() const;

  RestoreProcessorOptions m_options;
  QvnJobHelpers::CallOnce m_closing;
  std::unique_ptr<CFormatHandler> m_formatHandler;
  std::unique_ptr<class CFileSamplesReader> m_reader;
  std::shared_ptr<class CFrameTarget> m_target;
  std::shared_ptr<class CJobFrameTarget> m_jobTarget;
  std::unique_ptr<qvn::jobio::IFrameWriterFactories> m_factories;
  // Each destination's media path before its writer opened: a server writer
  // that reported its clip replaced it.
  std::vector<std::string> m_plannedMediaPaths;
  bool m_allSideFilesReported = false;
  double m_loopStart = 0;
  double m_lastStamp = 0;
  uint32_t m_lastStampFields = 0;
};

// The processor table's rows of the Copy and Rewrap job types.
void AddRestoreProcessor(JobProcessorTable& table, RestoreProcessorOptions options = {});
