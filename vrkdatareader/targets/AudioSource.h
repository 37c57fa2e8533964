#pragma once

// The contract of an audio source plug-in: a MODULE library exporting
// CreateAudioSource, GetCodecVersion and GetCodecVersionString (C linkage),
// whose source objects implement IAudioSource with its 27 operations in this
// slot order. Times are seconds on the media's time line (-1: none), sample
// counts are per channel at 48000 samples per second, durations given to
// Preload and returned by GetDuration and Preload are milliseconds. No
// operation throws across the interface.
//
// Hosts call, in order: CreateAudioSource, SetDirection(0), SetPriority(2),
// Open (SelfDelete at once when it fails), optionally SetLimits, then per
// position GotoTS and Preload, per block LockAudio and, when that returned
// true, UnlockAudio; finally SelfDelete.

#include <cstdint>
#include <string>

#include "vrkdatareader/targets/VideoSource.h"
#include "vrkdatareader/targets/AudioTarget.h"

// The samples per second every audio source delivers.
inline constexpr uint32_t kAudioSourceSampleRate = 48000;

class IAudioSource {
 public:
  // Opens the file (args may be null) and starts buffering.
  virtual bool Open(const char* path, const char* args) = 0;
  // Stops buffering, empties the buffers and resets the limits to -1.
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  // 0, or the navigator's error; the time reached is written when not null.
  virtual int GotoStart(double* first) = 0;
  virtual int GotoEnd(double* last) = 0;
  virtual int GotoTS(double time, double* found) = 0;
  // Whole milliseconds at or after the media's end / at or before its start.
  virtual bool IsEof(double time) = 0;
  virtual bool IsBof(double time) = 0;
  virtual void Config(bool minimalBackGuard, const char* xml) = 0;
  virtual void SetPriority(int priority) = 0;
  // Fills the target; on true the source lock stays held until UnlockAudio.
  virtual bool LockAudio(CAudioTarget* target, double timeIn, unsigned sampleCountInEachChannel,
                         bool usePreviousRef, int timeoutInMs) = 0;
  // False when timeIn is after timeOut; else the count form with
  // (timeOut - timeIn) * 48000 + 0.5 samples and no previous reference.
  virtual bool LockAudio(CAudioTarget* target, double timeIn, double timeOut, int timeoutInMs) = 0;
  // Takes the source lock only.
  virtual void LockAudio() = 0;
  // Releases the chunks behind releaseTime (-1: none), wakes the buffering
  // and releases the lock.
  virtual void UnlockAudio(double releaseTime) = 0;
  // Releases the lock only.
  virtual void UnlockAudio() = 0;
  // Always true, with the lock held until ReleaseBufferState.
  virtual bool GetBufferState(double* first, double* last, char* map, double time) = 0;
  virtual void ReleaseBufferState() = 0;
  // Milliseconds; 0 when not open.
  virtual double GetDuration() = 0;
  // -1 is ignored.
  virtual void SetDirection(int direction) = 0;
  virtual int GetDirection() = 0;
  // Fills synchronously; the milliseconds buffered. direction -1 keeps it.
  virtual double Preload(double preloadDurationMs, int direction) = 0;
  virtual void SetLimits(double in, double out) = 0;
  virtual double GetLimitOut() = 0;
  virtual double GetLimitIn() = 0;
  // The wait result; kSourceWaitTimeout when the time ran out (-1 infinite).
  virtual int Wait4SourceReady(int milliseconds) = 0;
  virtual int SelectAudio(const std::string& selection) = 0;
  // Close, then delete: the only way a host frees a source.
  virtual void SelfDelete() = 0;

 protected:
  // Objects are destroyed through SelfDelete only.
  ~IAudioSource() = default;
};

// The creating export: (ignored, options) -> a new source or null. options
// must not be null.
using CreateAudioSourceFn = IAudioSource* (*)(const char* ignored, const char* options);
inline constexpr const char* kCreateAudioSourceExport = "CreateAudioSource";
