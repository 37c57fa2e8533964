#pragma once

// A server clip of ffmpeg-made IMX 50 pictures with PCM audio in 2 MB
// blocks, served by the Ovx server simulator, and backup jobs of it run
// through the real job handler.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/helpers/tests/ServerFrames.h"
#include "ftp/tests/OvxSimPeer.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/processors/backup/BackupProcessor.h"
#include "transcoder/processors/backup/blocknav/BackupBlockNavigator.h"
#include "jobs/processors/generic/GenericProcessor.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mxfmeta/tests/BlockWriterFixture.h"
#include "transcoder/processors/backup/blocknav/tests/ImxClip.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace backuptest {

// Decoded-frame MD5s of the first video stream of a media file.
inline std::vector<std::string> FrameMd5s(const std::string& path) {
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-pix_fmt", "yuv422p", "-f", "framemd5", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<std::string> out;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma != std::string::npos) out.push_back(line.substr(comma + 1));
  }
  return out;
}

inline std::string Probe(const std::string& path, const std::string& entries) {
  const auto r = qvn::testsupport::RunCommand(
      {"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", path});
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

inline BackupProcessorOptions TestOptions() {
  BackupProcessorOptions o;
  o.makeNavigator = QvnBackup::MakeBlockNavigator;
  o.clientSettings = ovxtest::OneTryJobSettings;
  o.prepareClient = ovxtest::PrepareFastClient;
  o.sleep = [](uint32_t) {};
  o.wait = [](qvn::platform::Event& e, uint32_t) { return e.Wait(1); };
  o.writeWaitMs = 200;
  return o;
}

// Keeps the final status message of every job too.
class MessageInitiator : public handler_test::RecordingInitiator {
 public:
  using RecordingInitiator::RecordingInitiator;
  void ReportJobFinished(QUORVANE_JOB* job) override {
    {
      std::lock_guard l(m_mutex);
      messages[job->jobId] = job->xStatus.GetMessage();
    }
    RecordingInitiator::ReportJobFinished(job);
  }
  std::string MessageOf(uint32_t id) {
    std::lock_guard l(m_mutex);
    return messages[id];
  }

 private:
  std::mutex m_mutex;
  std::map<uint32_t, std::string> messages;
};

// Calls a hook on the job thread at a job event.
class HookObserver : public handler_test::RecordingObserver {
 public:
  void OnJobStatus(QUORVANE_JOB* job, JobEvent code, int32_t argument) override {
    RecordingObserver::OnJobStatus(job, code, argument);
    if (onEvent) onEvent(*job, Code(code));
  }
  std::function<void(QUORVANE_JOB&, int32_t)> onEvent;
};

// The handler with the backup processor, and jobs run through it.
struct BackupRun {
  explicit BackupRun(BackupProcessorOptions options = TestOptions()) {
    JobProcessorTable table;
    AddBackupProcessor(table, std::move(options));
    AddGenericProcessors(table);
    handler = std::make_unique<COvxGbJobHandler>(&observer, table, handler_test::GeneratedIdOptions());
    initiator.SetHandler(handler.get());
    handler->StartJobHandler();
  }
  ~BackupRun() {
    handler->StopJobHandler();
  }

  QUORVANE_JOB* NewJob(const std::string& source) {
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = QvnJobType::kBackup;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(source));
    job->videoSystem = 3;
    return job;
  }
  // A file destination of wrapper type WRAPPER named NAME.EXT in FOLDER.
  static QUORVANE_DESTINATION& AddFile(QUORVANE_JOB& job, const std::string& folder, const std::string& name,
                                       int32_t wrapper, const std::string& ext) {
    QUORVANE_DESTINATION& d = job.AddDestinationPath(folder);
    d.szFileNameFormat = name;
    d.fileSettings.targetFormat = qvn::media::WrapperTypeOf(wrapper);
    d.fileSettings.szExtension = ext;
    return d;
  }
  // Queues the job and waits for its end; its final code.
  int Run(QUORVANE_JOB* job, const std::function<void(uint32_t)>& during = {}) {
    const uint32_t id = job->jobId;
    EXPECT_EQ(handler->AddJob(job), 0);
    if (during) during(id);
    EXPECT_TRUE(handler_test::WaitUntil([&] { return initiator.CodeOf(id) != -999; }));
    return initiator.CodeOf(id);
  }

  HookObserver observer;
  MessageInitiator initiator;
  std::unique_ptr<COvxGbJobHandler> handler;
};

}  // namespace backuptest
