#pragma once

// The MPEG source: decoded fields (or frames) of an MPEG-1/MPEG-2 stream in a
// timecode-ordered buffer that a monitor thread keeps filled in the play
// direction. All stream access goes through the MPEG navigator it derives from.
//
// Locks: the decode lock, then the buffer lock (the base's), then the pool lock.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Event.h"
#include "platform/win32/Thread.h"
#include "plugins/sources/framework/BaseVideoSource.h"
#include "plugins/sources/framework/WakeRequest.h"
#include "plugins/sources/vsrc_mpeg/VideoMpegNavigator.h"

class CVsrc_mpegParameters {
 public:
  virtual ~CVsrc_mpegParameters() = default;
  // Defaults, then "video_defaults" and "vsrc_mpeg" of XML.
  void Load(int minimalBackGuard, const char* xml);
  void Defaults();

  int ubufferSize = 72;
  int ubackGuardSize = 24;
  long fileBuffersize = 262144;
  unsigned long fileBuffersPreload = 0;
  int decodeMode = 1;
};

class CBufferizedVideoMpegDecoder : public CBaseVideoSource, public CVideoMpegNavigator {
 public:
  static constexpr int kInterrupted = 0x0B1D0001;
  static constexpr uint32_t kMonitorStopMs = 3000;
  // Letters of a range map (a host's map buffer holds them and the end byte).
  static constexpr size_t kMapLetters = 228;

  explicit CBufferizedVideoMpegDecoder(std::string options);
  ~CBufferizedVideoMpegDecoder() override;

  QVN_IVIDEOSOURCE_OVERRIDES
  void UnlockRange() override { m_lock.Unlock(); }
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* changed) override;
  int GetFormatValue() override { return -1; }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }
  void SelfDelete() override { delete this; }

  // For tests.
  std::vector<CTimeCode> BufferedTimeCodes();
  const CVsrc_mpegParameters& Parameters() const { return m_parameters; }
  int UseStreamTc() const { return m_useStreamTc; }
  // Holds off the monitor's populations (and is what every positioning holds).
  std::unique_lock<std::recursive_mutex> HoldDecoding() { return std::unique_lock<std::recursive_mutex>(m_decodeLock); }
  // Population requests the monitor has woken for, and those it has finished
  // with (served or found dropped), over the source's life.
  uint64_t PopulateRequestsTaken() const { return m_populatesTaken.load(); }
  uint64_t PopulateRequestsHandled() const { return m_populatesHandled.load(); }

 protected:
  void OnFrameDecoded(bool topFieldFirst) override;

 private:
  using Buffer = std::map<CTimeCode, CVideoTarget*>;
  // Stops a running population, voids the population requests asked so far and
  // empties the buffer. Returns holding the decode lock, so that no population
  // runs between the flush and the positioning that follows it.
  std::unique_lock<std::recursive_mutex> Flush();
  void Prune(const CTimeCode& tc);
  void TakePendingPrune();
  void Insert(CVideoTarget* target);
  void ReturnToPool(CVideoTarget* target);
  int PopulateForward();
  int PopulateBackward();
  void ThreadBufferMonitor();
  CTimeCode ToOutput(const CTimeCode& tc) const;
  CTimeCode StreamTime(const CTimeCode& tc) const;
  bool IsMpeg1();

  Buffer m_buffer;
  CVsrc_mpegParameters m_parameters;
  std::string m_options;
  std::string m_name;
  int m_useStreamTc = 1;
  std::atomic<int> m_priority{1};
  CVideoTarget m_picture;
  CTimeCode m_lastRequested;
  CTimeCode m_lastOut;
  CTimeCode m_prunePending;  // a release made while a population held the token
  // The direction a turn asks a resync for (-1 none): a fill chosen before
  // the turn does not take the new direction's resync.
  std::atomic<int> m_resyncFor{-1};
  std::unique_ptr<CBufferizedVideoMpegDecoder> m_second;
  std::recursive_mutex m_decodeLock;
  std::mutex m_poolLock;
  CWakeRequest m_populate;
  std::atomic<uint64_t> m_populatesTaken{0};
  std::atomic<uint64_t> m_populatesHandled{0};
  qvn::platform::Event m_interrupt{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_quit{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_token{qvn::platform::ResetMode::Auto, true};
  qvn::platform::Event m_ready{qvn::platform::ResetMode::Manual, false};
  std::unique_ptr<qvn::platform::Thread> m_thread;
};
