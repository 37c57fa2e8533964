#pragma once

// The job transcoder of edit sources: the edit mixer on its built-in
// settings, the smart playlist transcoder as its clock, and the playlist file
// or EDL reader filling the edit through the smart transcoder's edit handler.

#include <functional>
#include <memory>
#include <mutex>

#include "mediavocab/codec/EditPictureFormat.h"
#include "transcoder/transcoders/QvnTranscoders.h"
#include "transcoder/transcoders/edit/SmartPlstTranscoder.h"

class CMMEEditMixer;

class CQvnEditTranscoder : public CQvnTranscoder {
 public:
  // The settings text the edit mixer is made with.
  static const char* const kMixerConfig;

  // Makes the edit mixer of each Initialize; empty: the mixer on kMixerConfig.
  using MixerMaker = std::function<std::unique_ptr<CMMEEditMixer>()>;

  // targetFormat: the destinations' picture format summary.
  // splicer: the smart-rendering library's loader; null: the process's.
  explicit CQvnEditTranscoder(qvn::media::EditPictureFormat targetFormat = qvn::media::EditPictureFormat::kAsEdit,
                              MixerMaker makeMixer = {},
                              std::shared_ptr<CSplicerLoader> splicer = nullptr);
  ~CQvnEditTranscoder() override;

  // 0, 1 for an edit of no length (status 6235), the EDL reader's error code
  // for an EDL it refused (status 6235 with its text).
  int Initialize(QUORVANE_JOB& job, VrkCommon::IReportHandler* report) override;
  int InitializeMixer(QUORVANE_JOB& job) override;
  int Start(IMMEObserver* observer) override;
  void Stop() override;
  CMMETranscoderEx* GetTranscoder() override { return m_smart.get(); }
  void SetMixerState(const int* state) override;
  int AdjustEncoderConfig(QUORVANE_JOB& job, xmlpp::Document& doc, QUORVANE_DESTINATION& destination) override;
  void EnableSmartTarget(int moduleId, bool enable) override;
  bool IsTimeline() override { return m_timeline; }

  // The target format the job's edit sources are in (an EDL's clip
  // metadata tells it); kAsEdit when nothing tells.
  static qvn::media::EditPictureFormat SourcesTargetFormat(const QUORVANE_JOB& job);

  CMMEEditMixer* Mixer() { return m_mixer.get(); }
  CSmartPlstTranscoder* Smart() { return m_smart.get(); }
  qvn::media::EditPictureFormat TargetFormat() const { return m_targetFormat; }

 private:
  void SetEditLimits(QUORVANE_JOB& job, uint32_t start, uint32_t duration, int videoSystem);
  void Destroy();

  std::unique_ptr<CSmartPlstTranscoder> m_smart;
  std::unique_ptr<CMMEEditMixer> m_mixer;
  qvn::media::EditPictureFormat m_targetFormat;
  MixerMaker m_makeMixer;
  std::shared_ptr<CSplicerLoader> m_splicer;
  bool m_timeline = true;
  // A cancel's state change comes from another thread than Stop.
  std::mutex m_lifeLock;
};

// True when the job's edit is an EDL document (carried or a ".xml" file by
// the name's last '.', letter case kept); else a playlist file.
bool IsEdlEdit(const QUORVANE_JOB& job);
