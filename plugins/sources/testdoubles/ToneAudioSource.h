#pragma once

// A test double audio source: a sine tone on every channel of its layout,
// computed for any time of its duration, with no thread of its own.
// Options: "--tone=<hz>" (default 1000), "--seconds=<s>" (default 10) and the
// "--audio" layout (default one stereo pair). "--ramp_clip=<n>" replaces the
// tone by a ramp that names the clip and the position: sample index i of the
// source holds n x 1000 + i on every channel.

#include <string>

#include "plugins/sources/framework/BaseAudioSource.h"

class CToneAudioSource : public CBaseAudioSource {
 public:
  explicit CToneAudioSource(const char* options);
  ~CToneAudioSource() override;

  bool Open(const char* path, const char* args) override;
  void Close() override;
  bool IsOpen() override { return m_open; }
  int GotoStart(double* first) override;
  int GotoEnd(double* last) override;
  int GotoTS(double time, double* found) override;
  bool IsEof(double time) override;
  bool IsBof(double time) override;
  void Config(bool, const char*) override {}
  void SetPriority(int priority) override { m_priority = priority; }
  bool LockAudio(CAudioTarget* target, double timeIn, unsigned sampleCountInEachChannel, bool usePreviousRef,
                 int timeoutInMs) override;
  using CBaseAudioSource::LockAudio;
  void UnlockAudio(double releaseTime) override;
  using CBaseAudioSource::UnlockAudio;
  bool GetBufferState(double* first, double* last, char* map, double time) override;
  void ReleaseBufferState() override { m_lock.Unlock(); }
  double GetDuration() override { return m_open ? m_seconds * 1000.0 : 0.0; }
  double Preload(double preloadDurationMs, int direction) override;
  int Wait4SourceReady(int) override { return 0; }
  int SelectAudio(const std::string&) override { return 0; }

  // The sample of the tone at a sample index (every channel alike).
  static float Sample(double hz, int64_t index);
  double Hz() const { return m_hz; }
  // The ramp's clip number; -1 for a tone.
  int RampClip() const { return m_rampClip; }

 private:
  bool m_open = false;
  double m_hz = 1000.0;
  double m_seconds = 10.0;
  double m_position = 0.0;
  int m_priority = 0;
  int m_rampClip = -1;
};
