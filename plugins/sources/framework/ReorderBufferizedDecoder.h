#pragma once

// The video source of the long-GOP plug-ins. Pictures can only be decoded
// forward from an entry point, so decoded pictures are kept in a map ordered
// by timecode rather than a queue: a backward fill decodes a whole run from an
// earlier entry point and files each picture under its timecode, and the host
// takes them out by timecode in either direction. A buffering thread keeps the
// map filled ahead of the host in the play direction.
//
// Locks: the navigator lock (re-entrant), then the buffer lock (the base's),
// then the pool lock. Every positioning and every fill pass holds the
// navigator lock for its whole run.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/Event.h"
#include "platform/win32/Thread.h"
#include "plugins/sources/framework/BaseVideoSource.h"
#include "plugins/sources/framework/VideoNavigator.h"

class IReorderBufferizedDecoder : public CBaseVideoSource {
 public:
  static constexpr size_t kThreadStackSize = 0x10000;
  static constexpr uint32_t kThreadStopTimeoutMs = 5000;
  // Counts stored past the out limit (or before the in limit) before the end is reached.
  static constexpr int kEndGuardCounts = 8;
  static constexpr int kSameReachedRepeats = 5;
  static constexpr size_t kMapTextLength = 228;
  static constexpr int kTimeCritical = 15;

  // Both are the plug-in's and must outlive this object.
  IReorderBufferizedDecoder(IVideoNavigator* navigator, IVideoBufferizedDecoder_Parameters* parameters);
  ~IReorderBufferizedDecoder() override;

  // IVideoSource
  QVN_IVIDEOSOURCE_OVERRIDES
  void UnlockRange() override { m_lock.Unlock(); }
  int GetTcIn(CTimeCode*, CTimeCode*, bool*) override { return -1; }
  int GetFormatValue() override { return -1; }
  void SelfDelete() override { delete this; }

  // The look-up behind LockVideoTarget: the buffer lock is held on success.
  virtual CVideoTarget* LockVideoTarget(const CTimeCode* tc);
  // Decodes the navigator's current picture into first and, with field pairs,
  // its second field into second (null otherwise).
  virtual void DecodeFrame(CVideoTarget* first, CVideoTarget* second, int token) = 0;

  // For hosts' checks and tests.
  size_t BufferedCount();
  std::vector<CTimeCode> BufferedTimeCodes();
  bool IsEndReached() const { return m_endReached.load(); }
  bool IsReady() { return m_ready.Wait(0) == qvn::platform::WaitStatus::Signaled; }
  // True while the buffering thread waits for a resume.
  bool IsSuspended() const { return m_suspended.load(); }
  // Fill passes the buffering thread has woken for, and those it has finished
  // with (run or found reset by a positioning), over the source's life.
  uint64_t FillRequestsTaken() const { return m_fillsTaken.load(); }
  uint64_t FillRequestsHandled() const { return m_fillsHandled.load(); }
  bool IsSkipField() const { return m_skipField; }
  bool IsRefreshLimits() const { return m_refreshLimits; }
  IVideoNavigator* Navigator() { return m_pNavigator; }

 protected:
  // Stops the buffering thread and returns every buffered target; plug-in
  // destructors call Close first.
  void StopThread(bool logClose);
  CTimeCode ToNavigator(const CTimeCode& tc) const;
  CTimeCode ToOutput(const CTimeCode& tc) const;
  int OutputScanType() const;

  IVideoNavigator* m_pNavigator;
  IVideoBufferizedDecoder_Parameters* m_pParameters;
  bool m_skipField = false;
  bool m_refreshLimits = false;

 private:
  using Buffer = std::map<CTimeCode, CVideoTarget*>;

  void StoreDecodedFrame(int token);
  void StoreIfInLimits(const CTimeCode& tc, int token);
  int FillForward();
  int FillBackward();
  int DecodeUpTo(const CTimeCode& from, const CTimeCode& to);
  void TrimBefore(const CTimeCode& tc);
  void TrimAfter(const CTimeCode& tc);
  // Suspends the thread, takes the navigator lock (kept) and empties the buffer.
  void Flush();
  void EmptyBuffer();
  void ReturnToPool(CVideoTarget* target);
  void PassEnd();
  bool StopSignalled();
  void PopulateBuffer();
  CTimeCode OneFrameBefore(const CTimeCode& tc) const;
  CTimeCode OneFrameAfter(const CTimeCode& tc) const;
  bool NavIsBof(const CTimeCode& tc);
  VrkTbx::VideoSystem NavSystem();
  // With the navigator lock held: whether a frame is kept as one target, so
  // that a second field's look-up finds its frame.
  bool NavOneTargetPerFrame();

  Buffer m_buffer;
  std::mutex m_poolLock;
  qvn::platform::Event m_stop{qvn::platform::ResetMode::Manual, false};
  qvn::platform::Event m_fill{qvn::platform::ResetMode::Manual, false};
  qvn::platform::Event m_suspend{qvn::platform::ResetMode::Manual, false};
  qvn::platform::Event m_resume{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_ready{qvn::platform::ResetMode::Manual, false};
  std::unique_ptr<qvn::platform::Thread> m_thread;
  std::atomic<bool> m_threadEnded{false};
  std::atomic<int> m_priority{kTimeCritical};
  std::atomic<bool> m_directionChanged{false};
  std::atomic<bool> m_endReached{false};
  std::atomic<bool> m_suspended{false};
  std::atomic<uint64_t> m_fillsTaken{0};
  std::atomic<uint64_t> m_fillsHandled{0};
  int m_lastNavCode = 0;
  // NavOneTargetPerFrame as of the last store; written and read under the
  // buffer lock, so that look-ups never touch the navigator's state.
  bool m_oneTargetPerFrame = false;
};
