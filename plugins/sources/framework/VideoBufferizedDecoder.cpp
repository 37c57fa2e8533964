/*
 * Keeps a list of decoded pictures in timecode order, filled from a navigator by a buffering
 * thread and read by the host. The host locks a picture, uses it and releases it; the release
 * trims pictures already played and asks for another fill pass. Positionings set the interrupt
 * event to cut a running pass short, take the navigator lock, empty the list, seek and decode a
 * first step themselves. Where both locks are held, the navigator lock is taken before the buffer
 * lock. A thread that does not stop in time is left running and finishes the close itself.
 */
#include "plugins/sources/framework/VideoBufferizedDecoder.h"

#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <system_error>

#include "plugins/sources/framepool/FramePool.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/framework/SourcePool.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using qvn::platform::Event;
using qvn::platform::WaitStatus;

class SystemClock : public ISourceClock {
 public:
  bool WaitFor(Event& event, uint32_t ms) override { return event.Wait(ms) == WaitStatus::Signaled; }
};

// Fields from a to b, a day added when negative; -1 for incompatible timecodes.
int64_t FieldDistance(const CTimeCode& a, const CTimeCode& b) {
  if (!a.IsValid() || !b.IsValid() || a.GetVideoSystem() != b.GetVideoSystem()) return -1;
  int64_t d = static_cast<int64_t>(b.GetFieldCount()) - a.GetFieldCount();
  // With D fields in a day, going from field D-2 to field 0 gives -(D-2), and adding D makes it 2:
  // the distance across midnight.
  if (d < 0) d += TcGetFieldsPerDay(a.GetVideoSystem());
  return d;
}

// Relies on the order of the enumerators: the systems strictly between VS_NTSC and VS_9 count as
// field-rate.
bool IsFieldRate(VrkTbx::VideoSystem vs) { return vs > VrkTbx::VS_NTSC && vs < VrkTbx::VS_9; }

}  // namespace

std::shared_ptr<ISourceClock> SystemSourceClock() { return std::make_shared<SystemClock>(); }

// Maps a Windows-style priority to a nice value: -2 gives 10, -4 gives 20 and is capped at 19, -15
// or lower gives 19, and zero or above gives 0. Linux keeps nice values per thread, so
// PRIO_PROCESS with a kernel thread id affects that thread alone.
void ApplySourceThreadPriority(uint32_t kernelThreadId, int priority) {
  if (kernelThreadId == 0) return;
  int nice = 0;
  if (priority <= -15) {
    nice = 19;
  } else if (priority < 0) {
    nice = priority * -5 > 19 ? 19 : priority * -5;
  }
  // A failure is reported just when a lowered priority was asked for; failing to set nice 0 passes
  // silently.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(kernelThreadId), nice) != 0 && nice != 0) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\t buffering thread priority " << priority << " not applied");
  }
}

// What the buffering thread and its owner share. Once the owner has given up
// waiting (orphan), the thread finishes the close itself and, when asked,
// deletes the source.
struct IVideoBufferizedDecoder::ThreadState {
  std::mutex mutex;
  std::condition_variable cv;
  // StopThread waits on this; the thread sets it on both of its ways out.
  Event exited{qvn::platform::ResetMode::Manual, false};
  // Set by the thread when it has left its loop. It and orphan are exchanged under the mutex, so
  // whichever side gets there first decides who finishes the close.
  bool finished = false;
  bool orphan = false;
  // Set once an orphaned thread has emptied the buffer and closed the navigator. Open and
  // StopBuffering wait for it before going on.
  bool done = false;
  // Read in the same locked section that sets done, so either SelfDelete or the thread deletes the
  // source, not both.
  bool deleteOnExit = false;
};

void IVideoBufferizedDecoder::BufferLock::lock() {
  // Owner and depth are written with the mutex already held, so the depth needs no protection of
  // its own. The lock has to be re-entrant: Trim calls GetBufferIndex, which takes it again.
  m_mutex.lock();
  m_owner.store(std::this_thread::get_id());
  ++m_depth;
}

bool IVideoBufferizedDecoder::BufferLock::Leave() {
  // A call from a thread that does not hold the lock is refused before the mutex is touched, as
  // unlocking another thread's mutex is undefined.
  if (!HeldByCaller()) return false;
  if (--m_depth == 0) m_owner.store(std::thread::id());
  m_mutex.unlock();
  return true;
}

bool IVideoBufferizedDecoder::BufferLock::HeldByCaller() const {
  // Can be read without the mutex: the owner equals the caller's id only if the caller stored it,
  // and no other thread can change that while the caller holds the lock.
  return m_owner.load() == std::this_thread::get_id();
}

IVideoBufferizedDecoder::IVideoBufferizedDecoder(IVideoNavigator* navigator,
                                                 IVideoBufferizedDecoder_Parameters* parameters)
    : m_pParameters(parameters), m_pNavigator(navigator), m_clock(SystemSourceClock()) {
  CTimeCode::SetDayWrapping(false);
  // Makes the pool handle now, before a buffering thread exists that could ask for it.
  SourceVideoPool();
}

IVideoBufferizedDecoder::~IVideoBufferizedDecoder() { StopBuffering(); }

// Unlike SelfDelete, this cannot leave the object to an orphaned thread, since its memory goes
// away when the destructor returns. It therefore waits without a limit.
void IVideoBufferizedDecoder::StopBuffering() {
  StopThread(true);
  if (m_orphan) {
    // Its memory is in use until it ends: wait, however long.
    std::unique_lock<std::mutex> lock(m_orphan->mutex);
    m_orphan->cv.wait(lock, [&] { return m_orphan->done; });
  }
  std::lock_guard<BufferLock> lock(m_bufferLock);
  try {
    while (!m_buffer.empty()) {
      CVideoTarget* t = m_buffer.front();
      m_buffer.pop_front();
      ReturnToPool(t);
    }
  } catch (const std::exception&) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\t IVideoBufferizedDecoder::EmptyBuffers - catched unexpected excetion");
  }
}

void IVideoBufferizedDecoder::SelfDelete() {
  StopThread(true);
  if (m_orphan) {
    std::lock_guard<std::mutex> lock(m_orphan->mutex);
    // The thread may have ended since StopThread gave up. If done is already set it will not look
    // at deleteOnExit again, so the deletion falls to this call.
    if (!m_orphan->done) {
      m_orphan->deleteOnExit = true;
      return;
    }
  }
  delete this;
}

// Returns true when there was no thread or it has been joined, and false when it was detached as
// an orphan. The argument selects the log text and nothing else.
bool IVideoBufferizedDecoder::StopThread(bool destructor) {
  if (!m_thread) return true;
  // Quit ends the thread's loop; the interrupt also cuts short a fill pass in progress, which does
  // not look at quit.
  m_quit.Set();
  m_interrupt.Set();
  bool ended = m_clock->WaitFor(m_threadState->exited, kThreadStopTimeoutMs);
  if (!ended) {
    std::lock_guard<std::mutex> lock(m_threadState->mutex);
    // The thread may have left its loop between the timeout and this lock. It then saw no orphan
    // flag and will not close anything, so it is joined as usual.
    if (m_threadState->finished) {
      ended = true;
    } else {
      m_threadState->orphan = true;
    }
  }
  if (ended) {
    m_thread->Join(qvn::platform::kInfinite);
  } else {
    if (destructor) {
      LOG4CXX_ERROR(SourceLogger(), "IVideoBufferizedDecoder destructor - FORCED Terminate Thread !!");
    } else {
      LOG4CXX_WARN(SourceLogger(), "WARNING! ::Close - Buffering Thread wait TimeOut - Calling TerminateThread !");
    }
    // Never ended by force: it finishes the close when its navigator call returns.
    m_thread->detach();
    // Keeps the shared state reachable after m_threadState is reset, so that later calls can tell
    // when the orphan is done.
    m_orphan = m_threadState;
  }
  m_thread.reset();
  m_threadState.reset();
  return ended;
}

bool IVideoBufferizedDecoder::OrphanRunning() {
  if (!m_orphan) return false;
  std::lock_guard<std::mutex> lock(m_orphan->mutex);
  return !m_orphan->done;
}

void IVideoBufferizedDecoder::Configure(int minimalBackGuard, const char* xml) {
  if (m_pParameters != nullptr) m_pParameters->ParseOptions(minimalBackGuard, xml);
}

void IVideoBufferizedDecoder::SetPriority(int priority) {
  // Stored for a thread not yet started, which applies it to itself on entry, and applied at once
  // to one already running.
  m_priority.store(priority);
  if (m_thread) ApplySourceThreadPriority(m_thread->Id(), priority);
}

bool IVideoBufferizedDecoder::Open(const char* path, const char* options) {
  if (m_pNavigator != nullptr) {
    // The order matters: an orphan from an earlier stop clears the limits and closes the navigator
    // as it ends, which would undo this Open if it happened later.
    if (m_thread) Close();
    WaitForOrphan();
    EmptyBuffers();
    CBaseVideoSource::SetLimits(nullptr, nullptr);
  }
  m_readFailed = false;
  // Once no thread reads them.
  m_helper.optionTexts.clear();
  ParseOptionText(options, &m_helper.optionTexts);
  ReadOutputOptions(m_helper.optionTexts, m_helper.ownOptions);
  if (m_pNavigator == nullptr) return false;
  m_pNavigator->Lock();
  const int opened = m_pNavigator->Open(path != nullptr ? path : "", 0);
  // Cached so that GetFieldsPerStep can answer without asking the navigator.
  m_navSystem = opened == 1 ? m_pNavigator->GetVideoSystem() : VrkTbx::VS_NONE;
  m_pNavigator->Unlock();
  if (opened != 1) {
    LOG4CXX_ERROR(SourceLogger(), "IVideoBufferizedDecoder::Open - ERROR \tFailed to open " << LoggedMedia(path));
    m_endReached = 1;
    return false;
  }
  m_singleTarget = m_pNavigator->HasTwoFields() == 0;
  m_framesPerStep = m_pNavigator->GetFramesPerStep() < 1 ? 1 : m_pNavigator->GetFramesPerStep();
  const int size = m_pParameters != nullptr ? m_pParameters->m_bufferSize : 50;
  const int guard = m_pParameters != nullptr ? m_pParameters->m_backGuard : 16;
  // Sizes count entries and grow with the frames per step: without parameters, 4 frames per step
  // give a buffer of 200 and a back guard of 64.
  m_bufferSize = size * m_framesPerStep;
  m_backGuard = guard * m_framesPerStep;
  // Requests and events left from the previous medium are cleared before the new thread can see
  // them; a quit still set would end it at once.
  m_fill.Drop();
  m_interrupt.Reset();
  m_quit.Reset();
  m_ready.Reset();
  // The thread holds its own share of the state, which therefore outlives the source if the thread
  // is orphaned and then deletes it.
  auto state = std::make_shared<ThreadState>();
  try {
    m_thread = std::make_unique<qvn::platform::Thread>(qvn::platform::Thread::Options{"vsrc buffering", kThreadStackSize},
                                                       [this, state] { BufferingThread(state); });
  } catch (const std::system_error& e) {
    LOG4CXX_ERROR(SourceLogger(), "IVideoBufferizedDecoder::Open - ERROR \tno buffering thread: " << e.what());
    // Without a thread nothing would fill the buffer, so the navigator just opened is closed again
    // and Open fails.
    m_pNavigator->Lock();
    m_pNavigator->Close();
    m_pNavigator->Unlock();
    m_endReached = 1;
    return false;
  }
  m_threadState = state;
  m_endReached = 0;
  m_path.assign(path != nullptr ? path : "");
  if (m_path.size() > kMaxPathLength) m_path.resize(kMaxPathLength);
  return true;
}

void IVideoBufferizedDecoder::WaitForOrphan() {
  if (!m_orphan) return;
  // A thread left running by an earlier stop ends its pass and closes the navigator first.
  std::unique_lock<std::mutex> lock(m_orphan->mutex);
  m_orphan->cv.wait(lock, [&] { return m_orphan->done; });
  lock.unlock();
  m_orphan.reset();
}

void IVideoBufferizedDecoder::SetLimits(const CTimeCode* in, const CTimeCode* out) {
  // The buffering thread reads the limits during its passes.
  if (m_pNavigator != nullptr) m_pNavigator->Lock();
  CBaseVideoSource::SetLimits(in, out);
  if (m_pNavigator != nullptr) m_pNavigator->Unlock();
}

void IVideoBufferizedDecoder::Close() {
  StopThread(false);
  EmptyBuffers();
  // Has to follow EmptyBuffers, which clears the flag.
  m_endReached = 1;
  // A thread left running still reads the limits and the navigator: it clears
  // and closes them itself when it ends.
  if (m_pNavigator != nullptr && !OrphanRunning()) {
    m_pNavigator->Lock();
    CBaseVideoSource::SetLimits(nullptr, nullptr);
    m_pNavigator->Close();
    m_pNavigator->Unlock();
  }
}

bool IVideoBufferizedDecoder::IsOpen() { return m_pNavigator != nullptr && m_pNavigator->IsOpen() == 1; }

bool IVideoBufferizedDecoder::IsEof(const CTimeCode* tc) {
  if (m_pNavigator == nullptr || tc == nullptr) return false;
  // A navigator may read its limits again here (a growing file): under its
  // lock, as the buffering thread reads them too.
  m_pNavigator->Lock();
  CTimeCode r;
  RetagTimeCode(r, *tc, m_pNavigator->GetVideoSystem());
  const bool atEnd = m_pNavigator->IsAtEnd(&r);
  m_pNavigator->Unlock();
  return atEnd;
}

bool IVideoBufferizedDecoder::IsBof(const CTimeCode* tc) {
  if (m_pNavigator == nullptr || tc == nullptr || !tc->IsValid()) return false;
  uint32_t first = 0;
  uint32_t end = 0;
  if (m_pNavigator->GetRange(first, end) != 0) return false;
  const VrkTbx::VideoSystem navSystem = m_pNavigator->GetVideoSystem();
  CTimeCode copy(*tc);
  // With interlaced output a second field is moved on by one field before the comparison. A
  // timecode one field before the first count therefore compares as equal to it and is not
  // reported as before the beginning.
  if (OutputScanType() == 0 && IsFieldRate(navSystem) && copy.IsSecondField()) copy.AddFields(1);
  CTimeCode r;
  RetagTimeCode(r, copy, navSystem);
  return r.GetFieldCount() < first;
}

int IVideoBufferizedDecoder::GetVideoSystem() {
  if (m_pNavigator == nullptr || !IsOpen()) return VrkTbx::VS_PAL;
  return m_helper.AdaptVideoSystem(m_pNavigator->GetVideoSystem(), IsProgressiveSource());
}

double IVideoBufferizedDecoder::GetDuration() {
  if (m_pNavigator == nullptr) return 0;
  return m_pNavigator->GetDurationMs();
}

int IVideoBufferizedDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  if (in != nullptr) *in = CTimeCode();
  if (out != nullptr) *out = CTimeCode();
  return -1;
}

int IVideoBufferizedDecoder::GetFramesPerStep() {
  return m_pNavigator != nullptr ? m_pNavigator->GetFramesPerStep() : 1;
}

int IVideoBufferizedDecoder::Wait4SourceReady(int timeoutMs) {
  // A negative timeout waits without limit. The event means that a fill pass or a Preload has
  // finished, not that a particular picture is there.
  const uint32_t ms = timeoutMs < 0 ? qvn::platform::kInfinite : static_cast<uint32_t>(timeoutMs);
  if (m_ready.Wait(ms) == WaitStatus::Signaled) return 0;
  LOG4CXX_WARN(SourceLogger(), "WARNING\tWait4SourceReady TIMEOUT !!!");
  return kSourceWaitTimeout;
}

int IVideoBufferizedDecoder::OutputScanType() const {
  return m_helper.ownOptions[CAVSourceHelper::OutputOptions::kScan];
}

CTimeCode IVideoBufferizedDecoder::ToOutput(const CTimeCode& tc) {
  return m_helper.ConvertTimeCode(tc, IsProgressiveSource());
}

// Uses the system cached by Open, so Trim can call it with the buffer lock held and leave the
// navigator, whose lock comes first, alone.
int IVideoBufferizedDecoder::GetFieldsPerStep() {
  return TcGetFieldsPerFrame(m_helper.AdaptVideoSystem(m_navSystem, false));
}

size_t IVideoBufferizedDecoder::BufferedCount() {
  std::lock_guard<BufferLock> lock(m_bufferLock);
  return m_buffer.size();
}

std::vector<CTimeCode> IVideoBufferizedDecoder::BufferedTimeCodes() {
  std::lock_guard<BufferLock> lock(m_bufferLock);
  std::vector<CTimeCode> out;
  for (CVideoTarget* t : m_buffer) out.push_back(t->timeCode);
  return out;
}

void IVideoBufferizedDecoder::ReturnToPool(CVideoTarget* target) { SourceVideoPool().delete_object(target); }

void IVideoBufferizedDecoder::EmptyBuffers() {
  std::lock_guard<BufferLock> lock(m_bufferLock);
  // Clearing the event makes a later wait last until a new pass or Preload ends, rather than
  // returning for pictures that are gone. The end flag is cleared too, so a caller that wants it
  // set does so afterwards.
  m_ready.Reset();
  m_lastLocked = CTimeCode();
  m_endReached = 0;
  while (!m_buffer.empty()) {
    CVideoTarget* t = m_buffer.front();
    m_buffer.pop_front();
    ReturnToPool(t);
  }
}

void IVideoBufferizedDecoder::LeaveBufferLock() {
  if (!m_bufferLock.Leave()) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\t IVideoBufferizedDecoder - unlock without a held lock ignored");
  }
}

// ---- entries --------------------------------------------------------------

int IVideoBufferizedDecoder::AllocAndDecode(int info, CVideoTarget* pair[2]) {
  // Yields one or two entries whether or not the decode succeeds. A failed picture keeps its place
  // with an empty frame, because positions in the buffer are worked out from timecodes.
  pair[0] = SourceVideoPool().new_object();
  pair[1] = m_singleTarget ? nullptr : SourceVideoPool().new_object();
  if (DecodeFrame(pair[0], pair[1], info) != 0) {
    // Missing, not stale: the kept picture memory of a reused target must not show.
    for (int k = 0; k < 2; ++k) {
      if (pair[k] == nullptr) continue;
      pair[k]->GetFrame()->Free();
      // The decode may have failed before it set a timecode, so the one noted before the decode is
      // used, with the second target one field later.
      if (!pair[k]->timeCode.IsValid() && m_decoding.IsValid()) {
        pair[k]->timeCode = m_decoding;
        if (k == 1) pair[k]->timeCode.AddFields(1);
      }
    }
  }
  return m_singleTarget ? 1 : 2;
}

int IVideoBufferizedDecoder::AppendDecodedTo(int info, TargetList* list) {
  CVideoTarget* pair[2] = {nullptr, nullptr};
  const int n = AllocAndDecode(info, pair);
  list->push_back(pair[0]);
  if (pair[1] != nullptr) list->push_back(pair[1]);
  return n;
}

int IVideoBufferizedDecoder::AppendDecoded(int info) {
  // Decoding goes into a local list without the buffer lock, so the host can take other pictures
  // meanwhile. The splice then moves the entries in one short locked step, so a pair appears as a
  // whole.
  TargetList decoded;
  const int n = AppendDecodedTo(info, &decoded);
  std::lock_guard<BufferLock> lock(m_bufferLock);
  m_buffer.splice(m_buffer.end(), decoded);
  return n;
}

int IVideoBufferizedDecoder::PrependDecodedTo(int info, TargetList* list) {
  CVideoTarget* pair[2] = {nullptr, nullptr};
  const int n = AllocAndDecode(info, pair);
  // Pushed in reverse, so that the first field ends up ahead of the second at the front of the
  // list.
  if (pair[1] != nullptr) list->push_front(pair[1]);
  list->push_front(pair[0]);
  return n;
}

int IVideoBufferizedDecoder::PrependDecoded(int info) {
  TargetList decoded;
  const int n = PrependDecodedTo(info, &decoded);
  std::lock_guard<BufferLock> lock(m_bufferLock);
  m_buffer.splice(m_buffer.begin(), decoded);
  return n;
}

// Computes the offset from the chosen end by timecode arithmetic instead of searching. The result
// is -1 for an empty buffer, and 0 for a null timecode or one lying beyond that end. It may exceed
// the buffer size, so a caller that uses it as a position checks the range.
int IVideoBufferizedDecoder::GetBufferIndex(const CTimeCode* tc, bool fromFront) {
  std::lock_guard<BufferLock> lock(m_bufferLock);
  if (m_buffer.empty()) return -1;
  if (tc == nullptr) return 0;
  const CTimeCode& edge = fromFront ? m_buffer.front()->timeCode : m_buffer.back()->timeCode;
  int64_t i = 0;
  if (fromFront ? !(*tc >= edge) : !(*tc <= edge)) return 0;
  const int64_t distance = fromFront ? FieldDistance(edge, *tc) : FieldDistance(*tc, edge);
  // With 4 frames per step, a timecode one field after the front and 50 hundredths into the step
  // gives 1 * 4 + 2 = 6. Counted from the back, the phase is subtracted instead.
  i = distance * m_framesPerStep;
  if (m_framesPerStep > 1 && tc->GetHundredths() > edge.GetHundredths()) {
    // The 0.02 makes up for hundredths that were rounded down: phase 33 with 3 frames per step is
    // 0.99, which would be cut to 0, but 1.01 gives 1.
    const int64_t extra = static_cast<int64_t>((tc->GetHundredths() - edge.GetHundredths()) *
                                                   static_cast<double>(m_framesPerStep) / 100.0 +
                                               0.02);
    i += fromFront ? extra : -extra;
  }
  // Also catches the -1 that FieldDistance returns for incompatible timecodes.
  if (i < 0) i = 0;
  return i > INT32_MAX ? INT32_MAX : static_cast<int>(i);
}

int IVideoBufferizedDecoder::PhasedBufferIndex(const CTimeCode* tc, bool fromFront, int fieldsPerEntry) {
  LockBuffer();
  int result = 0;
  if (m_buffer.empty()) {
    result = -1;
  } else if (tc != nullptr) {
    int index = 0;
    int found = -1;
    int best = -1;
    for (CVideoTarget* t : m_buffer) {
      const CTimeCode& e = t->timeCode;
      // Picks the entry of the same field with the highest phase not above the one asked: with
      // phases 0, 25, 50 and 75 buffered, 60 finds 50. Of equal phases the later entry wins.
      if (e.GetFieldCount() == tc->GetFieldCount() && e.GetHundredths() <= tc->GetHundredths() &&
          e.GetHundredths() >= best) {
        best = e.GetHundredths();
        found = index;
      }
      ++index;
    }
    if (found >= 0) {
      // Turns a position from the front into one from the back: entry 3 of 10 becomes 6.
      result = fromFront ? found : static_cast<int>(m_buffer.size()) - 1 - found;
    } else {
      // The qualified name calls this class's arithmetic even if a derived class overrides it.
      // That arithmetic counts fields, so with 2 fields per entry an index of 6 becomes 3.
      result = IVideoBufferizedDecoder::GetBufferIndex(tc, fromFront);
      if (result > 0 && fieldsPerEntry > 1) result /= fieldsPerEntry;
    }
  }
  UnlockVideoTarget();
  return result;
}

bool IVideoBufferizedDecoder::IsBuffered(const CTimeCode& tc) {
  std::lock_guard<BufferLock> lock(m_bufferLock);
  if (m_buffer.empty()) return false;
  // Tests whether the timecode lies within the buffered range, not whether an entry carries
  // exactly that timecode; HoldsPicture does the exact test.
  if (!(m_buffer.front()->timeCode <= tc) || !(tc <= m_buffer.back()->timeCode)) return false;
  // With several frames per step, only the start of a step counts as buffered.
  return m_framesPerStep < 2 || tc.GetHundredths() == 0;
}

void IVideoBufferizedDecoder::Trim(const CTimeCode& tc, bool threadVariant) {
  std::lock_guard<BufferLock> lock(m_bufferLock);
  // Entries leave from the end that playback has passed: the front when playing forward, the back
  // when playing backward.
  const bool forward = m_direction != AVSource::Backward;
  const int n = GetFieldsPerStep() * m_framesPerStep;
  int i = GetBufferIndex(&tc, forward);
  // The guard is tested between groups of n entries. With a guard of 16, an index of 20 and groups
  // of 2, two groups go and the index stops at 16, leaving 16 entries behind the given timecode.
  while (m_backGuard < i && !m_buffer.empty()) {
    // After a change of direction at least one entry has to stay, because ResumeAfterTurn takes
    // its resume point from what is left.
    if (threadVariant && (m_buffer.size() < static_cast<size_t>(m_framesPerStep) ||
                          static_cast<size_t>(n) >= m_buffer.size())) {
      break;
    }
    for (int k = 0; k < n && !m_buffer.empty(); ++k, --i) {
      CVideoTarget* t = forward ? m_buffer.front() : m_buffer.back();
      if (forward) {
        m_buffer.pop_front();
      } else {
        m_buffer.pop_back();
      }
      ReturnToPool(t);
    }
  }
}

// ---- host access ----------------------------------------------------------

bool IVideoBufferizedDecoder::ResumeIfGrown(const CTimeCode& tc) {
  // Applies when filling stopped at an end and the wanted picture is not buffered. A picture at or
  // past the out limit is refused, since growth of the medium cannot bring it within the limits.
  if (m_pNavigator == nullptr || m_endReached.load() == 0 || !tc.IsValid() || IsBuffered(tc)) return false;
  if (m_limitOut.IsValid() && tc >= m_limitOut) return false;
  m_pNavigator->Lock();
  m_pNavigator->m_limitsKnown = false;
  uint32_t first = 0;
  uint32_t end = 0;
  const bool known = m_pNavigator->GetRange(first, end) == 0;
  CTimeCode r;
  if (known) RetagTimeCode(r, tc, m_pNavigator->GetVideoSystem());
  // The end of the range is exclusive: with an end of 500, field 499 is available and field 500 is
  // not yet.
  const bool grown = known && r.GetFieldCount() < end;
  if (grown) {
    // The thread sets ready while holding the navigator lock, which is held here. A ready event
    // seen after this reset therefore comes from a later pass or Preload, not from the one that
    // hit the old end.
    m_ready.Reset();
    m_endReached = 0;
    m_fill.Ask();
  }
  m_pNavigator->Unlock();
  return grown;
}

CVideoTarget* IVideoBufferizedDecoder::LockVideoTarget(const CTimeCode* tc, int waitMs) {
  if (m_followGrowth && tc != nullptr) ResumeIfGrown(*tc);
  // A picture already decoded is handed over at once. The ready event tells
  // only that a fill pass ended; each release clears it, so waiting for it
  // would hold the caller for the decode of a later picture.
  if (waitMs != 0 && tc != nullptr && HoldsPicture(*tc)) {
    // The buffer lock was free between the check and this look-up, so the picture may have been
    // trimmed; the call then goes on to the ordinary wait.
    if (CVideoTarget* target = LockVideoTarget(tc)) return target;
  }
  // A wait of 0 skips the event and tries the look-up once. A null result means that the buffer
  // lock is not held.
  if (waitMs != 0 && Wait4SourceReady(waitMs) != 0) return nullptr;
  return LockVideoTarget(tc);
}

bool IVideoBufferizedDecoder::HoldsPicture(const CTimeCode& tc) {
  std::lock_guard<BufferLock> lock(m_bufferLock);
  // Searches from the back, where a forward fill puts its newest pictures.
  for (auto it = m_buffer.rbegin(); it != m_buffer.rend(); ++it)
    if ((*it)->timeCode == tc) return true;
  return false;
}

CVideoTarget* IVideoBufferizedDecoder::LockVideoTarget(const CTimeCode* tc) {
  // On success the lock stays held, so neither the thread nor a trim can take the target away
  // while the host uses it. The caller has to release it on the same thread; on failure it is
  // released here.
  m_bufferLock.lock();
  if (tc != nullptr && !m_buffer.empty() && *tc >= m_buffer.front()->timeCode) {
    const int i = GetBufferIndex(tc, true);
    if (i >= 0 && static_cast<size_t>(i) < m_buffer.size()) {
      auto it = m_buffer.begin();
      std::advance(it, i);
      CVideoTarget* target = *it;
      // The position was computed, so the entry there can carry another timecode. The difference
      // is printed and the entry is handed over all the same.
      if (target->timeCode != *tc) {
        char asked[CTimeCode::kTextSize];
        char given[CTimeCode::kTextSize];
        std::printf("Tc asked [%s.%li] != Tc given [%s.%li]\n", tc->Format(asked, 1),
                    static_cast<long>(tc->GetHundredths()), target->timeCode.Format(given, 1),
                    static_cast<long>(target->timeCode.GetHundredths()));
      }
      // Remembered so that a change of direction can trim around the picture the host used last.
      m_lastLocked = *tc;
      return target;
    }
  }
  m_bufferLock.Leave();
  return nullptr;
}

void IVideoBufferizedDecoder::UnlockVideoTargetsBefore(const CTimeCode* tc) {
  if (!m_bufferLock.HeldByCaller()) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\t IVideoBufferizedDecoder - unlock without a held lock ignored");
    return;
  }
  // Once the end is reached nothing is trimmed and no pass is asked for, so the pictures still
  // buffered remain available.
  if (m_endReached.load() == 0) {
    if (tc != nullptr && tc->IsValid()) {
      Trim(*tc, false);
      m_ready.Reset();
    }
    m_fill.Ask();
  }
  m_bufferLock.Leave();
}

bool IVideoBufferizedDecoder::LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) {
  // The lock is kept on return, for an empty buffer too, so the range and the map stay true until
  // the caller releases it.
  m_bufferLock.lock();
  if (first != nullptr) *first = m_buffer.empty() ? CTimeCode() : m_buffer.front()->timeCode;
  if (last != nullptr) *last = m_buffer.empty() ? CTimeCode() : m_buffer.back()->timeCode;
  if (map != nullptr && current != nullptr && current->IsValid()) {
    size_t n = 0;
    // One character per entry: with five entries and the current timecode on the third, the text
    // is "<<|>>". It is cut so that the terminator fits in kVideoSourceMapSize.
    for (auto it = m_buffer.begin(); it != m_buffer.end() && n + 1 < kVideoSourceMapSize; ++it, ++n) {
      const CTimeCode& t = (*it)->timeCode;
      map[n] = t < *current ? '<' : (t > *current ? '>' : '|');
    }
    map[n] = '\0';
  }
  return true;
}

// ---- positioning ----------------------------------------------------------

int IVideoBufferizedDecoder::SeekNavigator(const CTimeCode& tc, CTimeCode* reached, bool moveReader) {
  // Called with the navigator lock held. The target is expressed in the navigator's video system
  // and the position reached is converted back to the output's, so reached can differ from the
  // timecode asked for.
  const VrkTbx::VideoSystem navSystem = m_pNavigator->GetVideoSystem();
  CTimeCode r;
  RetagTimeCode(r, tc, navSystem);
  // Progressive output needs whole frames, so a second field is replaced by the first field of its
  // frame.
  if (OutputScanType() == 1 && navSystem <= VrkTbx::VS_NTSC && r.IsSecondField()) r.SetSecondField(false);
  CTimeCode s;
  int result = m_pNavigator->Goto(r, &s);
  s = ToOutput(s);
  if (result == 0) {
    // Interlaced output pairs two pictures of a field-rate source. Having landed on the second of
    // a pair, it seeks once more, one field back, so that reading starts with the first.
    if (OutputScanType() == 0 && IsFieldRate(navSystem) && s.IsSecondField()) {
      s.SubtractFields(1);
      CTimeCode back;
      RetagTimeCode(back, s, navSystem);
      result = m_pNavigator->Goto(back, nullptr);
      if (result != 0) return result;
    }
    if (m_direction == AVSource::Forward && m_limitOut.IsValid() && tc == m_limitOut) {
      s.SubtractFields(TcGetFieldsPerFrame(navSystem));
      // Without moveReader, just the reported timecode moves back by a frame and the navigator
      // stays at the limit.
      if (moveReader) {
        // The out limit is exclusive: the reader too lands on the frame before it.
        CTimeCode back;
        RetagTimeCode(back, s, navSystem);
        result = m_pNavigator->Goto(back, nullptr);
      }
    }
  }
  if (reached != nullptr) *reached = s;
  return result;
}

// Reads frames until need entries were added; the first frame's timecode goes
// to firstRead. False with the navigator's code in result when a read failed.
bool IVideoBufferizedDecoder::ReadStep(bool forward, int need, CTimeCode* firstRead, int& result) {
  int added = 0;
  bool first = true;
  while (added < need) {
    CTimeCode p;
    int info = 0;
    result = forward ? NoteRead(m_pNavigator->GetNextFrame(&p, &info)) : NoteRead(m_pNavigator->GetPrevFrame(&p, &info));
    if (result != 0) return false;
    // Noted before the decode, because AllocAndDecode gives this timecode to a picture that fails.
    m_decoding = ToOutput(p);
    if (first && firstRead != nullptr) *firstRead = m_decoding;
    first = false;
    added += forward ? AppendDecoded(info) : PrependDecoded(info);
  }
  return true;
}

int IVideoBufferizedDecoder::GotoStart(CTimeCode* reached) {
  if (m_pNavigator == nullptr) return -1;
  CTimeCode local;
  CTimeCode& out = reached != nullptr ? *reached : local;
  // Set before asking for the navigator lock: a running fill pass holds that lock and gives it up
  // early when it sees the event.
  m_interrupt.Set();
  m_pNavigator->Lock();
  m_interrupt.Reset();  // the pass it was meant for is over; the next one runs whole
  // The thread may already have woken for this request and be waiting for the navigator lock. With
  // the request dropped, its Take fails and it leaves the new position alone.
  m_fill.Drop();
  EmptyBuffers();
  int result = 0;
  if (!m_limitIn.IsValid()) {
    result = m_pNavigator->GotoFirstTc(&out);
    out = ToOutput(out);
  } else {
    result = SeekNavigator(m_limitIn, &out);
  }
  // An odd count is the second picture of a pair: from 101 the start moves to 102, and the
  // navigator is positioned again to match.
  if (result == 0 && OutputScanType() == 0 && IsFieldRate(m_pNavigator->GetVideoSystem()) &&
      (out.GetFieldCount() & 1u) != 0) {
    out.AddFields(1);
    result = SeekNavigator(out, &out);
  }
  if (result == 0 && ReadStep(true, GetFieldsPerStep() * m_framesPerStep, nullptr, result)) m_endReached = 0;
  m_pNavigator->Unlock();
  return result;
}

int IVideoBufferizedDecoder::GotoEnd(CTimeCode* reached) {
  if (m_pNavigator == nullptr) return -1;
  CTimeCode local;
  CTimeCode& out = reached != nullptr ? *reached : local;
  m_interrupt.Set();
  m_pNavigator->Lock();
  m_interrupt.Reset();  // the pass it was meant for is over; the next one runs whole
  m_fill.Drop();
  EmptyBuffers();
  int result = 0;
  if (!m_limitOut.IsValid()) {
    result = m_pNavigator->GotoLastTc(&out);
    out = ToOutput(out);
  } else {
    result = SeekNavigator(m_limitOut, &out);
  }
  if (result == 0) {
    const VrkTbx::VideoSystem navSystem = m_pNavigator->GetVideoSystem();
    if (OutputScanType() == 1 && navSystem <= VrkTbx::VS_NTSC) {
      out.AddFields(1);
    } else if (OutputScanType() == 0 && IsFieldRate(navSystem)) {
      out.SubtractFields(1);
      out.SetSecondField(false);
    }
    // Reads backward, so the buffer receives the step that lies before the end position.
    if (ReadStep(false, GetFieldsPerStep() * m_framesPerStep, nullptr, result)) m_endReached = 0;
  }
  m_pNavigator->Unlock();
  return result;
}

int IVideoBufferizedDecoder::GotoTC(const CTimeCode* wanted, CTimeCode* reached) {
  return GotoTimeCode(wanted, reached);
}

int IVideoBufferizedDecoder::FetchTC(const CTimeCode* wanted, CTimeCode* reached) {
  return GotoTimeCode(wanted, reached);
}

int IVideoBufferizedDecoder::GotoTimeCode(const CTimeCode* wanted, CTimeCode* reached) {
  if (m_pNavigator == nullptr || wanted == nullptr || !wanted->IsValid()) return -1;
  m_interrupt.Set();
  m_pNavigator->Lock();
  m_interrupt.Reset();  // the pass it was meant for is over; the next one runs whole
  m_fill.Drop();
  CTimeCode tc(*wanted);
  // Requests outside the limits are moved to the nearer one. SeekNavigator treats the out limit
  // itself as exclusive and steps back from it when playing forward.
  if (m_limitIn.IsValid() && tc < m_limitIn) tc = m_limitIn;
  if (m_limitOut.IsValid() && tc > m_limitOut) tc = m_limitOut;
  EmptyBuffers();
  CTimeCode s;
  int result = SeekNavigator(tc, &s, true);
  // Replaces the position of the seek with the timecode of the first picture read, so reached
  // names what was really decoded.
  if (result == 0) ReadStep(true, GetFieldsPerStep() * m_framesPerStep, &s, result);
  if (reached != nullptr) *reached = s;
  m_endReached = 0;
  m_pNavigator->Unlock();
  return result;
}

void IVideoBufferizedDecoder::SetDirection(AVSource::Direction direction) {
  if (direction != AVSource::Forward && direction != AVSource::Backward) return;
  if (direction == m_direction) return;
  m_interrupt.Set();
  // Preload calls this with the navigator lock already held, so that lock must be re-entrant.
  if (m_pNavigator != nullptr) m_pNavigator->Lock();
  // Flag and direction change together under the navigator lock, so no pass sees one without the
  // other. Whichever of Preload and the next fill pass runs first makes the turn.
  m_directionChanged.store(1);
  m_direction = direction;
  m_interrupt.Reset();
  m_fill.Ask();
  m_endReached = 0;
  if (m_pNavigator != nullptr) m_pNavigator->Unlock();
}

int IVideoBufferizedDecoder::Preload(int frames, int direction) {
  if (m_pNavigator == nullptr) return -1;
  m_interrupt.Set();
  m_pNavigator->Lock();
  m_interrupt.Reset();  // the pass it was meant for is over; the next one runs whole
  if (direction != AVSource::kKeepDirection) SetDirection(static_cast<AVSource::Direction>(direction));
  const bool forward = m_direction != AVSource::Backward;
  // A turn the thread has not taken yet: the navigator still stands where the
  // last pass in the other direction left it.
  ResumeAfterTurn(forward);
  for (int k = 0; k < frames * m_framesPerStep; ++k) {
    if (BufferedCount() >= static_cast<size_t>(m_bufferSize)) break;
    CTimeCode p;
    int info = 0;
    const int r = forward ? NoteRead(m_pNavigator->GetNextFrame(&p, &info)) : NoteRead(m_pNavigator->GetPrevFrame(&p, &info));
    p = ToOutput(p);
    if (r != 0) {
      m_endReached = 1;
      m_endTc = p;
      break;
    }
    // Reaching a picture already buffered ends the preload without marking the end as reached.
    if (IsBuffered(p)) break;
    m_decoding = p;
    if (forward) {
      // The out limit is exclusive, so it is tested before decoding. The in limit belongs to the
      // range: its picture is decoded first and the loop stops after it.
      if (m_limitOut.IsValid() && p >= m_limitOut) {
        m_endReached = 1;
        break;
      }
      AppendDecoded(info);
    } else {
      // Once the in limit is buffered the navigator stands before it: what it
      // reads now lies outside the limits.
      if (m_limitIn.IsValid() && p < m_limitIn) {
        m_endReached = 1;
        break;
      }
      PrependDecoded(info);
      if (m_limitIn.IsValid() && p <= m_limitIn) {
        m_endReached = 1;
        break;
      }
    }
  }
  // Set even when nothing was read, so that a waiting host is released at the end of the medium as
  // well.
  m_ready.Set();
  if (m_endReached.load() == 0) m_fill.Ask();
  m_pNavigator->Unlock();
  return 0;
}

// ---- the buffering thread -------------------------------------------------

void IVideoBufferizedDecoder::FillForward() { Fill(true); }

void IVideoBufferizedDecoder::FillBackward() { Fill(false); }

// Decodes ahead in the play direction until the buffer is full, the pass is
// interrupted, or the media or a limit ends. After a change of direction the
// navigator resumes beside the far end of what is buffered.
void IVideoBufferizedDecoder::ResumeAfterTurn(bool forward) {
  int expected = 1;
  // The exchange lets just one caller consume the change; a second seek would throw the navigator
  // off the position the first pass has reached.
  if (!m_directionChanged.compare_exchange_strong(expected, 0)) return;
  CTimeCode resume;
  {
    std::lock_guard<BufferLock> lock(m_bufferLock);
    // The direction has already changed, so this trims what lies behind the last used picture in
    // the new direction.
    if (m_lastLocked.IsValid()) Trim(m_lastLocked, true);
    if (!m_buffer.empty() && forward) {
      // Going forward, reading resumes at the frame after the last buffered one: from either field
      // of frame 5 the navigator goes to the first field of frame 6.
      resume = m_buffer.back()->timeCode;
      resume.SetSecondField(false);
      resume.EnableHundredths(false);
      resume.NextFrame();
    } else if (!m_buffer.empty()) {
      // Going backward, the front entry itself is the target, since GetPrevFrame moves back from
      // there.
      resume = m_buffer.front()->timeCode;
    }
  }
  if (resume.IsValid()) SeekNavigator(resume, nullptr);
}

void IVideoBufferizedDecoder::Fill(bool forward) {
  ResumeAfterTurn(forward);
  while (m_endReached.load() == 0) {
    if (BufferedCount() >= static_cast<size_t>(m_bufferSize)) {
      m_fill.Event().Reset();
      break;
    }
    // Looked at once per step, so a positioning waits at most for the step being decoded.
    if (m_interrupt.Wait(0) == WaitStatus::Signaled) break;
    // With several frames per step the pictures gather here, and enter the buffer together once
    // the step is complete.
    TargetList group;
    bool stop = false;
    bool atIn = false;
    for (int k = 0; k < m_framesPerStep; ++k) {
      CTimeCode p;
      int info = 0;
      const int r = forward ? NoteRead(m_pNavigator->GetNextFrame(&p, &info)) : NoteRead(m_pNavigator->GetPrevFrame(&p, &info));
      p = ToOutput(p);
      if (r != 0) {
        m_endReached = 1;
        m_endTc = p;
        stop = true;
        break;
      }
      // Stops without setting the end flag, so a later request can start another pass.
      if (IsBuffered(p) || (!forward && m_limitIn.IsValid() && p < m_limitIn)) {
        stop = true;
        break;
      }
      if (forward && m_limitOut.IsValid() && p >= m_limitOut) {
        m_endReached = 1;
        stop = true;
        break;
      }
      m_decoding = p;
      if (m_framesPerStep == 1) {
        if (forward) AppendDecoded(info);
        else PrependDecoded(info);
      } else {
        if (forward) AppendDecodedTo(info, &group);
        else PrependDecodedTo(info, &group);
      }
      // The in limit is inclusive: with one frame per step its picture is already in the buffer
      // when the pass ends here.
      if (!forward && m_limitIn.IsValid() && p <= m_limitIn) {
        m_endReached = 1;
        atIn = true;
        break;
      }
    }
    if (m_framesPerStep > 1) {
      if (!stop && !atIn) {
        std::lock_guard<BufferLock> lock(m_bufferLock);
        m_buffer.splice(forward ? m_buffer.end() : m_buffer.begin(), group);
      } else {
        // A group cut short, the one holding the in limit included, goes back whole.
        for (CVideoTarget* t : group) ReturnToPool(t);
      }
    }
    if (stop || atIn) break;
  }
}

void IVideoBufferizedDecoder::BufferingThread(const std::shared_ptr<ThreadState>& state) {
  ApplySourceThreadPriority(qvn::platform::CurrentThreadId(), m_priority.load());
  Event* events[3] = {&m_fill.Event(), &m_interrupt, &m_quit};
  for (;;) {
    const qvn::platform::WaitResult w = qvn::platform::WaitForEvents(events, false, qvn::platform::kInfinite);
    // Index 2 is the quit event; a failed wait ends the loop too.
    if (w.status != WaitStatus::Signaled || w.index == 2) break;
    // An interrupt only cuts a running pass short. It does not drop a pending
    // fill request: that request may be the one a Preload made right after.
    if (w.index == 1) continue;
    m_fillsTaken.fetch_add(1);
    m_pNavigator->Lock();
    // A positioning that ran while this thread waited for the navigator
    // dropped the request: the buffer is the positioning's now.
    if (m_fill.Take()) {
      if (m_endReached.load() == 0) {
        if (m_direction == AVSource::Forward) {
          FillForward();
        } else if (m_direction == AVSource::Backward) {
          FillBackward();
        } else {
          LOG4CXX_ERROR(SourceLogger(), "(VideoBufferizedDecoder::VideoBufferingThread) Unknown direction");
        }
      }
      // Set even if the end was reached earlier and nothing was filled, so that a host in
      // Wait4SourceReady does not wait for pictures that will not come.
      m_ready.Set();
    }
    m_pNavigator->Unlock();
    m_fillsHandled.fetch_add(1);
  }
  bool orphan = false;
  {
    // Setting finished and reading orphan in one locked section mirrors StopThread, so the two
    // sides cannot both leave the close to the other.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->finished = true;
    orphan = state->orphan;
  }
  if (!orphan) {
    // The owner joins the thread and closes the navigator itself; from here on the thread touches
    // nothing of the source.
    state->exited.Set();
    return;
  }
  // The owner stopped waiting: finish its close now that the navigator is free.
  m_pNavigator->Lock();
  EmptyBuffers();
  CBaseVideoSource::SetLimits(nullptr, nullptr);
  m_pNavigator->Close();
  m_pNavigator->Unlock();
  bool deleteSource = false;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Once this is visible a waiting destructor may go on and free the source, so what follows
    // uses the shared state, and the source itself only if its deletion was left to this thread.
    state->done = true;
    deleteSource = state->deleteOnExit;
  }
  state->cv.notify_all();
  state->exited.Set();
  // The destructor runs StopBuffering on this very thread. That neither joins nor waits, because
  // the thread handle was given up when the thread was orphaned and done is already set.
  if (deleteSource) delete this;
}
