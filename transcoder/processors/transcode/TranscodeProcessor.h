#pragma once

// Transcode jobs: the source played through a mixer, every rendered frame
// pushed into one encoder module per destination; fill-and-key stills render
// twice (key, then fill).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <list>
#include <string>
#include <vector>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"
#include "jobs/model/XStatus.h"
#include "mediavocab/codec/EditPictureFormat.h"
#include "mmemixer/MMEInterfaces.h"
#include "platform/win32/Event.h"
#include "transcoder/grabs/FieldGrabber.h"
#include "transcoder/splicerloader/SplicerLoader.h"
#include "transcoder/transcoders/QvnTranscoders.h"
#include "mediavocab/vrkcommon/VrkCommon.h"

struct TranscodeProcessorOptions {
  // The media transcoder's media tool, module maker and growing-file waits.
  MediaTranscoderOptions media;
  // The smart-rendering library of edit sources; null: the process's loader.
  std::shared_ptr<CSplicerLoader> splicer;
  // One wait of the progress loop on the render-done event; empty: the
  // event's own wait.
  std::function<qvn::platform::WaitStatus(qvn::platform::Event&, uint32_t)> wait;
  // The client that deletes a failed job's server clips, prepared before it
  // connects (tests: short waits), and the wait between its delete tries
  // (empty: a real sleep).
  std::function<void(COvxFtpClientEx&)> prepareClient;
  std::function<void(uint32_t milliseconds)> sleep;
};

class COvxGbProcTranscode : public COvxGbJobProcessor, public VrkCommon::IReportHandler, public CMMEObserver {
 public:
  static constexpr uint32_t kPollMs = 1000;

  explicit COvxGbProcTranscode(COvxGbJobHandler* handler, TranscodeProcessorOptions options = {});
  ~COvxGbProcTranscode() override;

  void UpdateJob(QUORVANE_JOB*) override {}
  void DoProcessJob(QUORVANE_JOB* job) override;
  int Cancel() override;

  // Report-handler face: errors of the encoders.
  void Report(std::int32_t kind, const std::string& text, std::int32_t code) override;
  bool Query(std::int32_t, std::int32_t) override { return !m_cancelled; }

  // Observer face.
  void Update() override;
  void OnReset() override {}
  void OnStateChanging(int nNewState) override;
  void OnStateChanged() override;
  void OnEvent(int nKind, const char* pszText) override;

  // The 0-5 kind an edit transcoder is given, from the destinations.
  static qvn::media::EditPictureFormat EditTargetKind(const QUORVANE_JOB& job);
  // The file name with ".key" before its extension (appended without one).
  static std::string KeyPath(const std::string& path);
  // The path with the ".key" of KeyPath taken out again.
  static std::string FillPath(const std::string& path);
  // A server clip's side file of the key pass ("clip.key.vrk.xml") and of the
  // fill pass ("clip.vrk.xml"); a path without ".vrk.xml" stays.
  static std::string KeySidePath(const std::string& path);
  static std::string FillSidePath(const std::string& path);
  static constexpr int kDeleteTries = 3;
  static constexpr uint32_t kDeleteRetryMs = 500;

 private:
  void SetUp(QUORVANE_JOB& job);
  void RunTranscode(QUORVANE_JOB& job);
  void PrepareDestinations(QUORVANE_JOB& job, int mode);
  std::string SaveDestEDL(QUORVANE_JOB& job);
  void OpenEncoder(QUORVANE_JOB& job);
  void ReportRenderProgress(QUORVANE_JOB& job, double& lastTime, uint32_t& lastFrames);
  void RemoveCreatedMedia(QUORVANE_JOB& job);
  void DeleteServerClip(QUORVANE_JOB& job, QUORVANE_DESTINATION& destination);
  bool WaitRenderDone(uint32_t milliseconds);
  void SetUpGrabRequests(QUORVANE_JOB& job);
  void SetUpNleThumbnail(QUORVANE_JOB& job);
  void GrabNleThumbnail(const CYUVFrame* picture);
  void HandOverNleThumbnail(QUORVANE_JOB& job);

  TranscodeProcessorOptions m_options;
  std::unique_ptr<CQvnTranscoder> m_transcoder;
  bool m_isEditSource = false;
  qvn::media::EditPictureFormat m_editTargetKind = qvn::media::EditPictureFormat::kAsEdit;
  XStatus m_processorStatus;
  std::mutex m_processorStatusLock;
  std::atomic<bool> m_cancelled{false};
  bool m_noOvxDestination = true;
  std::atomic<uint32_t> m_framesDone{0};
  // The pictures written: the updates counted hold one more, the one of the
  // change into the render state.
  uint32_t FramesWritten() const {
    const uint32_t n = m_framesDone;
    return n > 0 ? n - 1 : 0;
  }
  uint32_t m_totalFrames = 0;
  std::unique_ptr<qvn::platform::Event> m_renderDone;
  std::atomic<int> m_dumpState{2};
  // Set as the mixer goes into the render; taken by the change's notification.
  std::atomic<bool> m_dumpEntered{false};
  std::atomic<bool> m_renderFinished{false};
  QvnJobHelpers::CallOnce m_closing;
  // Automatic grabs of the job and of its destinations, fed by Update.
  std::list<CProcTranscodeGrabber> m_grabRequests;
  // The picture an editing system gets with its clip, grabbed once per pass
  // by Update at m_nleThumbnailFrame and handed over by the progress loop.
  static constexpr uint32_t kNleThumbnailCapacity = 1000000;
  std::mutex m_thumbnailLock;
  std::atomic<bool> m_nleThumbnailWanted{false};
  bool m_nleThumbnailReady = false;
  uint32_t m_nleThumbnailFrame = 0;
  std::shared_ptr<std::vector<uint8_t>> m_nleThumbnail;
  uint32_t m_nleThumbnailSize = kNleThumbnailCapacity;
  CFieldGrabber m_thumbnailGrabber;
};

// The processor table's row of the Transcode job type.
void AddTranscodeProcessor(JobProcessorTable& table, TranscodeProcessorOptions options = {});
