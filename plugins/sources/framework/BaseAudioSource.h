#pragma once

// What every audio source shares: options, direction, in and out limits (-1
// for none), the re-entrant source lock and the two lists of layout groups;
// and the parser of the "--audio" layout option.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/targets/AudioSource.h"
#include "toolbox/threads/CriticalSection.h"
#include "vrkdatareader/targets/AudioTarget.h"

using AudioLayoutGroups = std::vector<CAudioLayout::Group>;

// The words of the layout option, e.g.
// "--audio_stereo_0_1_mono_m_audio51_2_3_4_5_6_7" (channels from 0, "m" for
// a muted channel, numbers of one or two digits).
class CAudioLayoutSuffixes {
 public:
  static constexpr uint16_t kMuted = 0xFFFF;
  const std::string option = "--audio";
  const std::string stereo = "_stereo";
  const std::string mono = "_mono";
  const std::string audio51 = "_audio51";

  // The groups of the first "--audio" after the options' first '-'; empty
  // for null options or without the word. Parsing stops at the first text
  // that is no group word followed by its channels.
  const AudioLayoutGroups& Parse(const char* options);
  // One mono group for one channel, else stereo pairs from channel 0.
  static AudioLayoutGroups DefaultLayout(unsigned channels);
  const AudioLayoutGroups& Groups() const { return m_groups; }

 private:
  AudioLayoutGroups m_groups;
};

class CBaseAudioSource : public IAudioSource {
 public:
  CBaseAudioSource();

  void LockAudio() override { m_lock.Lock(); }
  void UnlockAudio() override { m_lock.Unlock(); }
  // The count form: false when timeIn is after timeOut.
  bool LockAudio(CAudioTarget* target, double timeIn, double timeOut, int timeoutInMs) override;
  using IAudioSource::LockAudio;
  using IAudioSource::UnlockAudio;
  void SetDirection(int direction) override {
    if (direction != -1) m_direction = direction;
  }
  int GetDirection() override { return m_direction; }
  void SetLimits(double in, double out) override;
  double GetLimitOut() override { return m_limitOut; }
  double GetLimitIn() override { return m_limitIn; }
  void SelfDelete() override {
    Close();
    delete this;
  }

  virtual size_t GetLayoutGroupCount() { return m_layoutGroups.size(); }
  virtual void SetLayoutGroups(const AudioLayoutGroups* groups);
  virtual const AudioLayoutGroups* GetLayoutGroups() { return &m_layoutGroups; }
  virtual void SetOutputLayout(const AudioLayoutGroups* groups);
  // Read without the lock by the caller.
  virtual const AudioLayoutGroups* GetOutputLayout();
  virtual ~CBaseAudioSource();

  // (timeOut - timeIn) * 48000 + 0.5, truncated.
  static unsigned SampleCountBetween(double timeIn, double timeOut);

 protected:
  std::string m_options;
  // Set by the host's thread, read by the buffering threads.
  std::atomic<int32_t> m_direction{0};
  double m_limitOut = -1;
  double m_limitIn = -1;
  AudioLayoutGroups m_layoutGroups;
  AudioLayoutGroups m_outputLayout;
  VrkTbx::CCriticalSection m_lock;
};
