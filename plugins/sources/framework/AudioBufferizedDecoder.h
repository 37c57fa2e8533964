#pragma once

// The buffered audio source: a time-ordered map of decoded chunks read from
// an audio navigator, filled ahead of the reader by a buffering thread in the
// play direction, copied into the host's targets on request and dropped once
// the reader has passed them by more than the back guard. Positioning empties
// the map and reads one chunk at the new place.
//
// Locks, in this order: the fill token, the navigator's lock, the source lock
// (the base's). LockAudio returns true with the source lock held until
// UnlockAudio.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Event.h"
#include "platform/win32/Thread.h"
#include "plugins/sources/framework/BaseAudioSource.h"

// The channels a buffered audio source delivers (the size of its channel map).
inline constexpr int kMaxSourceAudioChannels = 16;

// What the buffered decoder reads through. Times are seconds on the media's
// time line; a read leaves its samples (32-bit, one buffer per channel)
// available through GetDestBuffer until the next read.
class IAudioChunkNavigator {
 public:
  virtual ~IAudioChunkNavigator() = default;
  virtual bool IsOpen() = 0;
  virtual void Close() = 0;
  virtual bool RefreshInOut() = 0;
  // 0, or -1.
  virtual int GotoFirstTs(double* in) = 0;
  virtual int GotoLastTs(double* out) = 0;
  // 0, 100 at the end (or start) of the stream, -1 on an error.
  virtual int GetNextSamples(double* time, int* count) = 0;
  virtual int GetPrevSamples(double* time, int* count) = 0;
  virtual int GetSamplesAt(double time, int* count, double* found) = 0;
  // The current read's samples of a channel; null when there are none.
  virtual const int32_t* GetDestBuffer(int channel) = 0;
  virtual int GetChannelCount() = 0;
  virtual std::vector<int> GetStreamChannels() = 0;
  // In and out points in whole milliseconds.
  virtual int64_t InMs() = 0;
  virtual int64_t OutMs() = 0;

  void Lock() { m_lock.Lock(); }
  void Unlock() { m_lock.Unlock(); }

 private:
  VrkTbx::CCriticalSection m_lock;
};

// Buffer duration, back guard and their proportion, in milliseconds, read
// from the source configuration XML.
struct CAudioBufferParameters {
  static constexpr double kMinimalBackGuardMs = 40;

  // Defaults, then "audio_defaults" and nodeName in that order; a back guard
  // missing, negative or above the buffer becomes 40 (minimal flag) or a
  // third of the buffer; at least 40. A buffer duration that is not positive
  // keeps the default.
  void Load(bool minimalBackGuard, const char* xml, const char* nodeName);

  double bufferDurationMs = 8000;
  double backGuardDurationMs = 8000.0 / 3;
  double backGuardProportion = 1.0 / 3;
};

class CAudioBufferizedDecoder : public CBaseAudioSource {
 public:
  static constexpr size_t kThreadStackSize = 131072;
  static constexpr uint32_t kThreadStopTimeoutMs = 30000;
  // The second try of an extraction, a little later than asked.
  static constexpr double kRoundingStep = 1.0 / 60000;
  static constexpr size_t kBufferStateLength = 22;

  // The navigator is the plug-in's and outlives this object.
  CAudioBufferizedDecoder(const char* options, IAudioChunkNavigator& navigator);
  ~CAudioBufferizedDecoder() override;

  // IAudioSource (Open and its options are the plug-in's, which calls
  // StartBuffering once its navigator is open).
  void Close() override;
  bool IsOpen() override { return m_navigator.IsOpen(); }
  int GotoStart(double* first) override;
  int GotoEnd(double* last) override;
  int GotoTS(double time, double* found) override;
  bool IsEof(double time) override;
  bool IsBof(double time) override;
  void SetPriority(int priority) override { m_priority = priority; }
  void Config(bool minimalBackGuard, const char* xml) override { m_parameters.Load(minimalBackGuard, xml, "asrc_dv"); }
  bool LockAudio(CAudioTarget* target, double timeIn, unsigned sampleCountInEachChannel, bool usePreviousRef,
                 int timeoutInMs) override;
  using CBaseAudioSource::LockAudio;
  void UnlockAudio(double releaseTime) override;
  using CBaseAudioSource::UnlockAudio;
  bool GetBufferState(double* first, double* last, char* map, double time) override;
  void ReleaseBufferState() override { m_lock.Unlock(); }
  double GetDuration() override;
  void SetDirection(int direction) override;
  double Preload(double preloadDurationMs, int direction) override;
  int Wait4SourceReady(int milliseconds) override;

  // One thread fill in each direction.
  virtual void PopulateBufferForward();
  virtual void PopulateBufferBackward();
  void PopulateBuffer(bool forward);

  // For hosts' checks and tests.
  size_t ChunkCount();
  uint32_t TotalSamples();
  bool IsResyncPending() const { return m_resync.load(); }
  bool IsEndReached() const { return m_endReached.load(); }
  CAudioBufferParameters& Parameters() { return m_parameters; }

 protected:
  // Clears the state of a new opening and starts the buffering thread.
  void StartBuffering();
  void EmptyBuffers();
  void TerminatePreloadThread();
  // Where reading resumes after a change of channels: the last extraction's
  // time, else the first chunk's start, else -1.
  double ResumeTime();

  IAudioChunkNavigator& m_navigator;
  CAudioBufferParameters m_parameters;
  // Buffered channel i takes navigator channel m_legacyMap[i]; -1 silence.
  int m_legacyMap[kMaxSourceAudioChannels];

 private:
  using Map = std::map<double, CAudioTarget*>;

  void AddChunk(int count, double time);
  // Under the source lock.
  Map::iterator FindChunk(double& time, uint32_t& offset);
  bool ExtractTo(CAudioTarget* target, Map::iterator it, uint32_t offset, uint32_t count, bool remember);
  bool ExtractAt(CAudioTarget* target, double time, uint32_t count, bool remember);
  void DropChunk(Map::iterator it);
  void ThreadMonitor();
  bool AbortSignalled();
  uint32_t ChannelCountForTarget();

  Map m_chunks;
  uint32_t m_totalSamples = 0;
  double m_previousTime = -1;
  uint32_t m_previousOffset = 0;
  uint32_t m_averageChunk = 0;
  std::atomic<bool> m_endReached{false};
  std::atomic<bool> m_resync{false};
  std::atomic<int> m_priority{2};
  std::unique_ptr<qvn::platform::Thread> m_thread;
  qvn::platform::Event m_ready{qvn::platform::ResetMode::Manual, false};
  qvn::platform::Event m_token{qvn::platform::ResetMode::Auto, true};
  qvn::platform::Event m_abort{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_work{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_exit{qvn::platform::ResetMode::Auto, false};
};
