#pragma once

// The engine of a file-based video source: a buffer of decoded field (or
// frame) targets ordered by timecode, read through the plug-in's navigator,
// decoded by its DecodeFrame and kept filled ahead of the play position by a
// buffering thread. Targets come from the process-wide frame pool.
//
// Locks: the navigator lock, then the buffer lock, then the pool's. A host
// holds the buffer lock from a successful LockVideoTarget (or LockRange) to
// its unlock, and calls no positioning operation meanwhile.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Event.h"
#include "platform/win32/Thread.h"
#include "plugins/sources/framework/BaseVideoSource.h"
#include "plugins/sources/framework/VideoNavigator.h"
#include "plugins/sources/framework/WakeRequest.h"

// The clock of the buffering thread's stop: how long a stop waits for the
// thread to end. Tests give their own.
class ISourceClock {
 public:
  virtual ~ISourceClock() = default;
  // True when the event was signalled within ms milliseconds of this clock.
  virtual bool WaitFor(qvn::platform::Event& event, uint32_t ms) = 0;
};
std::shared_ptr<ISourceClock> SystemSourceClock();

// A Windows thread priority applied to a kernel thread: below normal raises
// its niceness (-1: 5, -2: 10, idle -15 and below: 19); normal and above ask
// for 0, which needs no privilege only when nothing was raised.
void ApplySourceThreadPriority(uint32_t kernelThreadId, int priority);

class IVideoBufferizedDecoder : public CBaseVideoSource {
 public:
  using TargetList = std::list<CVideoTarget*>;
  static constexpr uint32_t kThreadStopTimeoutMs = 20000;
  static constexpr size_t kThreadStackSize = 0x10000;
  static constexpr size_t kMaxPathLength = 260;

  // Both are the derived class's and must outlive this object.
  IVideoBufferizedDecoder(IVideoNavigator* navigator, IVideoBufferizedDecoder_Parameters* parameters);
  ~IVideoBufferizedDecoder() override;

  // IVideoSource
  QVN_IVIDEOSOURCE_OVERRIDES
  void LockBuffer() override { m_bufferLock.lock(); }
  void UnlockVideoTarget() override { LeaveBufferLock(); }
  void UnlockRange() override { LeaveBufferLock(); }
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  // Under the navigator lock: the buffering thread reads the limits.
  void SetLimits(const CTimeCode* in, const CTimeCode* out) override;
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override;
  // Stops the thread first; a thread that does not stop in time deletes the
  // object itself once it has ended.
  void SelfDelete() override;

  // The look-up behind LockVideoTarget: the buffer lock is held on success.
  virtual CVideoTarget* LockVideoTarget(const CTimeCode* tc);
  // Decodes the navigator's current frame into first and, unless one target
  // per frame, its second field into second (null then); 0 on success. A
  // failed frame is buffered without picture.
  virtual int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) = 0;
  // Fields per frame of the output video system.
  virtual int GetFieldsPerStep();
  virtual int GetBufferIndex(const CTimeCode* tc, bool fromFront);
  // GetBufferIndex for sources whose entries carry phases (hundredths) of a
  // field: the buffered phase of tc's field with the greatest hundredths not
  // above tc's; else the distance in entries of fieldsPerEntry fields each,
  // so that a lock waits instead of taking another frame and a trim reaches
  // it. Takes the buffer lock.
  int PhasedBufferIndex(const CTimeCode* tc, bool fromFront, int fieldsPerEntry);
  virtual int AppendDecodedTo(int info, TargetList* list);
  virtual int AppendDecoded(int info);
  virtual int PrependDecodedTo(int info, TargetList* list);
  virtual int PrependDecoded(int info);
  virtual int AllocAndDecode(int info, CVideoTarget* pair[2]);

  // For hosts' checks and tests.
  void SetClock(std::shared_ptr<ISourceClock> clock) { m_clock = std::move(clock); }
  size_t BufferedCount();
  bool IsEndReached() const { return m_endReached.load() != 0; }
  int BufferSize() const { return m_bufferSize; }
  int BackGuard() const { return m_backGuard; }
  // Kernel id of the buffering thread, 0 when none runs.
  uint32_t BufferingThreadId() const { return m_thread ? m_thread->Id() : 0; }
  // Timecodes of the buffered entries, front first.
  std::vector<CTimeCode> BufferedTimeCodes();
  // Fill requests the buffering thread has woken for, and those it has
  // finished with (served or found dropped), over the source's life.
  uint64_t FillRequestsTaken() const { return m_fillsTaken.load(); }
  uint64_t FillRequestsHandled() const { return m_fillsHandled.load(); }

 protected:
  // Stops the buffering thread (waits for an orphaned one without limit) and
  // returns every buffered target; derived destructors call it first.
  void StopBuffering();
  // A source of a file still written: a frame wanted past the end the
  // buffering stopped at is read once the file has grown that far.
  void FollowGrowth(bool on) { m_followGrowth = on; }
  // Restarts the buffering that the media's end stopped when the navigator's
  // range now holds TC; true when it did.
  bool ResumeIfGrown(const CTimeCode& tc);

  IVideoBufferizedDecoder_Parameters* m_pParameters;
  std::string m_path;
  std::atomic<int> m_priority{1};
  std::atomic<int> m_directionChanged{0};
  CTimeCode m_lastLocked;
  CTimeCode m_endTc;
  TargetList m_buffer;
  // A positioning drops the fill requests asked before it (under the navigator
  // lock), also one the thread has already woken for.
  CWakeRequest m_fill;
  qvn::platform::Event m_interrupt{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_quit{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_ready{qvn::platform::ResetMode::Manual, false};
  IVideoNavigator* m_pNavigator;
  int m_framesPerStep = 1;
  // The navigator's video system, read at Open.
  VrkTbx::VideoSystem m_navSystem = VrkTbx::VS_NONE;
  bool m_singleTarget = false;
  std::atomic<int> m_endReached{1};
  int m_bufferSize = 50;
  int m_backGuard = 16;
  bool m_followGrowth = false;

 private:
  struct ThreadState;

  // A re-entrant lock that knows its owner, so that an unlock by a thread that
  // holds nothing is refused instead of breaking the lock.
  class BufferLock {
   public:
    void lock();
    void unlock() { Leave(); }
    bool Leave();
    bool HeldByCaller() const;

   private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
  };

  int GotoTimeCode(const CTimeCode* wanted, CTimeCode* reached);
  int SeekNavigator(const CTimeCode& tc, CTimeCode* reached, bool moveReader = false);
  void LeaveBufferLock();
  void EmptyBuffers();
  void ReturnToPool(CVideoTarget* target);
  void Trim(const CTimeCode& tc, bool threadVariant);
  bool IsBuffered(const CTimeCode& tc);
  // An entry of exactly this timecode is buffered.
  bool HoldsPicture(const CTimeCode& tc);
  CTimeCode ToOutput(const CTimeCode& tc);
  int OutputScanType() const;
  bool ReadStep(bool forward, int need, CTimeCode* firstRead, int& result);
  void FillForward();
  void FillBackward();
  void Fill(bool forward);
  // After a change of direction, under the navigator lock: the navigator
  // resumes beside the far end of what is buffered (once per change).
  void ResumeAfterTurn(bool forward);
  void BufferingThread(const std::shared_ptr<ThreadState>& state);
  // True when the thread ended (or there was none), false when it was left running.
  bool StopThread(bool destructor);
  bool OrphanRunning();
  void WaitForOrphan();

  BufferLock m_bufferLock;
  std::unique_ptr<qvn::platform::Thread> m_thread;
  std::shared_ptr<ThreadState> m_threadState;
  std::shared_ptr<ThreadState> m_orphan;
  std::shared_ptr<ISourceClock> m_clock;
  CTimeCode m_decoding;  // the frame AllocAndDecode is filling, in the output system
  std::atomic<uint64_t> m_fillsTaken{0};
  std::atomic<uint64_t> m_fillsHandled{0};
};
