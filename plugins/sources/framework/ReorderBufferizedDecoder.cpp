/*
 * Fills a map of decoded pictures, sorted by timecode, from a navigator whose pictures may come
 * out of timecode order, and lends them to the host. A background thread runs fill passes while
 * m_fill is signalled; positioning calls suspend it, take the navigator lock, empty the buffer and
 * decode around the new place themselves. The navigator lock covers reading and decoding, m_lock
 * the map and m_poolLock the target pool, and they are taken in that order. LockVideoTarget and
 * LockRange leave m_lock held for UnlockVideoTargetsBefore, which trims the map, asks for the next
 * fill and releases it.
 */
#include "plugins/sources/framework/ReorderBufferizedDecoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "plugins/sources/framepool/FramePool.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/framework/SourceOptions.h"
#include "plugins/sources/framework/SourcePool.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"

namespace {

using qvn::platform::Event;
using qvn::platform::WaitStatus;

// Counts of one frame: two fields in the field-counting systems 1 to 5, one in 6 to 8.
uint32_t FrameCounts(VrkTbx::VideoSystem vs) { return vs > VrkTbx::VS_NONE && vs <= 5 ? 2u : 1u; }

CTimeCode WithoutSecondField(CTimeCode tc) {
  if (tc.IsValid()) tc.SetSecondField(false);
  return tc;
}

// The run rule of a decoding run: true when the run stops at picture C.
struct RunRule {
  bool hasPrevious = false;
  CTimeCode previous;
  bool Stop(const CTimeCode& c, const CTimeCode& limit) {
    if (!hasPrevious) {
      previous = c;
      hasPrevious = true;
    }
    // A rise ends the run only when the highest picture so far is already at or beyond the limit,
    // so that lower timecodes coming out late are still read. With limit 10 and pictures 4, 6, 10,
    // 8, 14 the run goes on through 10 and 8 and stops at 14, which has been read by then.
    if (c > previous) {
      if (previous >= limit) return true;
      previous = c;
      return false;
    }
    return c == limit;
  }
};

}  // namespace

IReorderBufferizedDecoder::IReorderBufferizedDecoder(IVideoNavigator* navigator,
                                                     IVideoBufferizedDecoder_Parameters* parameters)
    : m_pNavigator(navigator), m_pParameters(parameters) {}

IReorderBufferizedDecoder::~IReorderBufferizedDecoder() {
  StopThread(false);
  EmptyBuffer();
}

void IReorderBufferizedDecoder::Configure(int minimalBackGuard, const char* xml) {
  if (m_pParameters != nullptr) m_pParameters->ParseOptions(minimalBackGuard, xml);
}

void IReorderBufferizedDecoder::SetPriority(int priority) {
  // Kept as well as applied: PopulateBuffer reads it when the thread starts, so a priority set
  // before Open counts too.
  m_priority = priority;
  if (m_thread) ApplySourceThreadPriority(m_thread->Id(), priority);
}

VrkTbx::VideoSystem IReorderBufferizedDecoder::NavSystem() {
  return m_pNavigator != nullptr ? m_pNavigator->GetVideoSystem() : VrkTbx::VS_NONE;
}

CTimeCode IReorderBufferizedDecoder::ToNavigator(const CTimeCode& tc) const {
  CTimeCode out;
  RetagTimeCode(out, tc, m_pNavigator != nullptr ? m_pNavigator->m_videoSystem : VrkTbx::VS_NONE);
  return out;
}

CTimeCode IReorderBufferizedDecoder::ToOutput(const CTimeCode& tc) const {
  if (!tc.IsValid()) return tc;
  return m_helper.ConvertTimeCode(tc, m_skipField);
}

int IReorderBufferizedDecoder::OutputScanType() const {
  return m_helper.ownOptions[CAVSourceHelper::OutputOptions::kScan];
}

CTimeCode IReorderBufferizedDecoder::OneFrameBefore(const CTimeCode& tc) const {
  CTimeCode r = tc;
  const uint32_t n = FrameCounts(tc.GetVideoSystem());
  // Stays at 0 instead of wrapping: with two counts per frame 7 gives 5, and both 1 and 0 give 0.
  // Loops that step back therefore need an end of their own.
  if (r.IsValid()) r.SetFieldCount(r.GetFieldCount() >= n ? r.GetFieldCount() - n : 0);
  return r;
}

CTimeCode IReorderBufferizedDecoder::OneFrameAfter(const CTimeCode& tc) const {
  CTimeCode r = tc;
  if (r.IsValid()) r.SetFieldCount(r.GetFieldCount() + FrameCounts(tc.GetVideoSystem()));
  return r;
}

bool IReorderBufferizedDecoder::NavIsBof(const CTimeCode& tc) { return IsBof(&tc); }

// ---------------------------------------------------------------- the buffer

void IReorderBufferizedDecoder::ReturnToPool(CVideoTarget* target) {
  if (target == nullptr) return;
  std::lock_guard<std::mutex> lock(m_poolLock);
  SourceVideoPool().delete_object(target);
}

void IReorderBufferizedDecoder::EmptyBuffer() {
  m_lock.Lock();
  for (auto& [tc, target] : m_buffer) ReturnToPool(target);
  m_buffer.clear();
  m_lock.Unlock();
}

size_t IReorderBufferizedDecoder::BufferedCount() {
  m_lock.Lock();
  const size_t n = m_buffer.size();
  m_lock.Unlock();
  return n;
}

std::vector<CTimeCode> IReorderBufferizedDecoder::BufferedTimeCodes() {
  std::vector<CTimeCode> out;
  m_lock.Lock();
  for (auto& [tc, target] : m_buffer) out.push_back(tc);
  m_lock.Unlock();
  return out;
}

bool IReorderBufferizedDecoder::NavOneTargetPerFrame() {
  // Reads the navigator's state, so callers hold its lock. StoreDecodedFrame and Open copy the
  // answer to m_oneTargetPerFrame, which LockVideoTarget can read under m_lock alone.
  const VrkTbx::VideoSystem nav = m_pNavigator->m_videoSystem;
  return m_skipField || (nav >= 1 && nav <= 5 && m_pNavigator->HasTwoFields() == 0);
}

void IReorderBufferizedDecoder::StoreDecodedFrame(int token) {
  const int count = (m_skipField || m_pNavigator->HasTwoFields() == 0) ? 1 : 2;
  const bool oneTargetPerFrame = NavOneTargetPerFrame();
  CVideoTarget* targets[2] = {nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(m_poolLock);
    for (int i = 0; i < count; ++i) targets[i] = SourceVideoPool().new_object();
  }
  DecodeFrame(targets[0], targets[1], token);
  // Guards: a few counts past the limit, so that the host finds its last picture.
  bool forwardGuard = false, backwardGuard = false;
  CTimeCode guard;
  if (m_direction == AVSource::Forward && m_limitOut.IsValid()) {
    guard = m_limitOut;
    guard.SetFieldCount(m_limitOut.GetFieldCount() + kEndGuardCounts);
    forwardGuard = true;
  } else if (m_direction == AVSource::Backward && m_limitIn.IsValid()) {
    guard = m_limitIn;
    // Near zero the subtraction is held at 0 and the guard switched off, as no timecode lies below
    // it; FillBackward then finds the end through NavIsBof.
    guard.SetFieldCount(m_limitIn.GetFieldCount() < kEndGuardCounts ? 0 : m_limitIn.GetFieldCount() - kEndGuardCounts);
    backwardGuard = guard.GetFieldCount() > 0;
  }
  m_lock.Lock();
  m_oneTargetPerFrame = oneTargetPerFrame;
  for (int i = 0; i < count; ++i) {
    CVideoTarget* t = targets[i];
    if (t == nullptr) break;
    // A copy, because the target may be back in the pool before the key is compared with the
    // guard.
    const CTimeCode key = t->timeCode;
    auto it = m_buffer.find(key);
    if (it != m_buffer.end()) {
      ReturnToPool(it->second);
      m_buffer.erase(it);
    }
    if (!key.IsValid() || !m_buffer.emplace(key, t).second) ReturnToPool(t);
    m_endReached = (forwardGuard && key > guard) || (backwardGuard && key < guard);
  }
  m_lock.Unlock();
}

void IReorderBufferizedDecoder::StoreIfInLimits(const CTimeCode& tc, int token) {
  uint32_t first = 0, end = 0;
  if (m_pNavigator->GetRange(first, end) != 0) return;
  const CTimeCode nav = ToNavigator(tc);
  if (nav.GetFieldCount() >= end) {
    // A growing clip may have grown since the limits were read.
    m_pNavigator->Lock();
    m_pNavigator->m_limitsKnown = false;
    const int r = m_pNavigator->GetRange(first, end);
    m_pNavigator->Unlock();
    if (r != 0) return;
  }
  // The end itself still passes: with limits 0 to 100 a picture at 100 is stored and one at 102 is
  // dropped, though the navigator has moved past both.
  if (first <= nav.GetFieldCount() && nav.GetFieldCount() <= end) StoreDecodedFrame(token);
}

void IReorderBufferizedDecoder::PassEnd() {
  // The thread goes from pass to pass while m_fill stays signalled, so this pauses it. m_ready is
  // set after a failure too: it tells that filling has paused, not that a given picture is there.
  m_fill.Reset();
  m_ready.Set();
}

bool IReorderBufferizedDecoder::StopSignalled() { return IsSignalled(m_stop); }

int IReorderBufferizedDecoder::FillForward() {
  // Apart from the first pass after a direction change, a pass reads one picture at most, so the
  // navigator lock is released and stop and suspend are looked at between pictures.
  int code = 0;
  bool stepDone = false;
  if (m_directionChanged.exchange(false)) {
    CTimeCode last;
    m_lock.Lock();
    // With two targets per frame the highest key may be a second field; the next frame is counted
    // from a first field.
    for (auto it = m_buffer.rbegin(); it != m_buffer.rend(); ++it)
      if (!it->first.IsSecondField()) {
        last = it->first;
        break;
      }
    m_lock.Unlock();
    if (last.IsValid()) {
      stepDone = true;
      const CTimeCode next = OneFrameAfter(last);
      if (m_limitOut.IsValid() && next > m_limitOut) {
        m_endReached = true;
      } else {
        m_endReached = false;
        CTimeCode step = next, reached, p;
        // Steps back until the navigator lands at or before the last buffered picture. With last
        // 20 and two counts per frame it asks for 22; if that reaches 24 it asks for 20, and if
        // that reaches 12 it ends.
        for (int guard = 0; guard < 1000; ++guard) {
          code = m_pNavigator->Goto(ToNavigator(step), &reached);
          if (code != 0) break;
          p = ToOutput(reached);
          if (!(p > last) || step.GetFieldCount() == 0) break;
          step = OneFrameBefore(step);
        }
        while (code == 0) {
          CTimeCode t;
          int token = 0;
          code = NoteRead(m_pNavigator->GetNextFrame(&t, &token));
          if (code != 0) break;
          const CTimeCode c = ToOutput(t);
          // Pictures before the entry point are skipped and the first one after it ends this run:
          // from 12 on, 12 is stored, 8 skipped, and 16 stored as the last.
          if (c >= p) StoreIfInLimits(t, token);
          if (m_endReached) break;
          if (!(c <= p)) break;
        }
      }
    }
  }
  (void)stepDone;
  // The size counts targets, not frames, and is checked before reading: with size 9 and two
  // targets per frame, 8 entries still allow a read and the buffer ends at 10.
  if (code == 0 && !m_endReached && BufferedCount() < static_cast<size_t>(m_pParameters->m_bufferSize)) {
    CTimeCode t;
    int token = 0;
    code = NoteRead(m_pNavigator->GetNextFrame(&t, &token));
    if (code == 0) StoreIfInLimits(t, token);
  }
  if (m_endReached || BufferedCount() >= static_cast<size_t>(m_pParameters->m_bufferSize) || code != 0) PassEnd();
  return code;
}

int IReorderBufferizedDecoder::FillBackward() {
  int code = 0;
  CTimeCode first;
  auto lowest = [this] {
    CTimeCode f;
    m_lock.Lock();
    if (!m_buffer.empty()) f = m_buffer.begin()->first;
    m_lock.Unlock();
    return f;
  };
  if (m_directionChanged.exchange(false)) {
    first = lowest();
    if (first.IsValid() && (!m_limitIn.IsValid() || !(first > m_limitIn)) && NavIsBof(first)) m_endReached = true;
  }
  if (!m_endReached && BufferedCount() < static_cast<size_t>(m_pParameters->m_bufferSize)) {
    first = lowest();
    if (!first.IsValid()) {
      CTimeCode t;
      int token = 0;
      code = NoteRead(m_pNavigator->GetPrevFrame(&t, &token));
      if (code == 0) StoreIfInLimits(t, token);
    } else {
      // An entry point before the first buffered picture.
      CTimeCode step = first, reached, r;
      // Each pass looks for an entry point below the lowest buffered picture, then reads forward
      // up to it. With first 24 the search asks for 22; if the navigator reaches 12, the pictures
      // from 12 to 22 are stored. The run is not cut at the buffer size, so one pass may exceed
      // it.
      bool search = true;
      while (search) {
        if ((m_limitIn.IsValid() && step < m_limitIn) || NavIsBof(step)) {
          m_endReached = true;
          break;
        }
        step = OneFrameBefore(ToOutput(step));
        code = m_pNavigator->Goto(ToNavigator(step), &reached);
        if (code != 0) break;
        r = ToOutput(reached);
        search = r >= first;
      }
      if (!m_endReached && code == 0) {
        const CTimeCode limit = OneFrameBefore(first);
        RunRule rule;
        while (true) {
          CTimeCode t;
          int token = 0;
          code = NoteRead(m_pNavigator->GetNextFrame(&t, &token));
          if (code != 0 || StopSignalled()) break;
          const CTimeCode c = ToOutput(t);
          if (r <= c && c < first) StoreIfInLimits(t, token);
          if (rule.Stop(c, limit)) break;
        }
      }
    }
  }
  if (m_endReached || BufferedCount() >= static_cast<size_t>(m_pParameters->m_bufferSize) || code != 0) PassEnd();
  return code;
}

int IReorderBufferizedDecoder::DecodeUpTo(const CTimeCode& from, const CTimeCode& to) {
  RunRule rule;
  while (true) {
    CTimeCode t;
    int token = 0;
    const int code = NoteRead(m_pNavigator->GetNextFrame(&t, &token));
    if (code != 0) return code;
    if (t.HasVideoSystem() && t >= from) StoreIfInLimits(t, token);
    if (rule.Stop(t, to)) return 0;
  }
}

// ---------------------------------------------------------------- the thread

void IReorderBufferizedDecoder::PopulateBuffer() {
  ApplySourceThreadPriority(qvn::platform::CurrentThreadId(), m_priority.load());
  Event* waits[3] = {&m_stop, &m_suspend, &m_fill};
  for (;;) {
    // WaitForEvents answers the lowest signalled index: stop, then suspend, then fill.
    const qvn::platform::WaitResult w = qvn::platform::WaitForEvents(waits, false, qvn::platform::kInfinite);
    if (w.status != WaitStatus::Signaled) break;
    if (w.index == 0) break;
    if (w.index == 1) {
      m_suspended = true;
      Event* resumeWaits[2] = {&m_stop, &m_resume};
      const qvn::platform::WaitResult r = qvn::platform::WaitForEvents(resumeWaits, false, qvn::platform::kInfinite);
      m_suspended = false;
      if (r.status != WaitStatus::Signaled || r.index == 0) break;
      m_suspend.Reset();
      continue;
    }
    // Counted before the wait for the navigator and matched by m_fillsHandled after the pass, so
    // the two differ while a request is in hand.
    m_fillsTaken.fetch_add(1);
    m_pNavigator->Lock();
    // A positioning that ran while this thread waited for the navigator reset
    // the request: the buffer is the positioning's now.
    if (IsSignalled(m_fill)) {
      if (m_direction == AVSource::Forward) {
        m_lastNavCode = FillForward();
      } else if (m_direction == AVSource::Backward) {
        m_lastNavCode = FillBackward();
      } else {
        LOG4CXX_ERROR(SourceLogger(), "ERROR\t Unrecognised buffering direction");
        // Without this m_fill would stay signalled and the loop would spin.
        PassEnd();
      }
    }
    m_pNavigator->Unlock();
    m_fillsHandled.fetch_add(1);
  }
  m_threadEnded = true;
}

// Must be called without the navigator lock: the thread may be waiting for it inside a pass, and
// the join would never return. m_stop stays set afterwards until Open clears it. Without a thread
// the call does nothing.
void IReorderBufferizedDecoder::StopThread(bool /*logClose*/) {
  if (!m_thread) return;
  m_fill.Reset();
  m_stop.Set();
  if (m_thread->Join(kThreadStopTimeoutMs) != WaitStatus::Signaled) {
    // No forced termination: the thread ends its pass and leaves; it is
    // joined for good below, the objects it uses staying alive meanwhile.
    LOG4CXX_ERROR(SourceLogger(), "*************** HARD Terminating Thread !! *****************");
    m_thread->join();
  }
  m_thread.reset();
}

// ---------------------------------------------------------------- interface

bool IReorderBufferizedDecoder::Open(const char* path, const char* options) {
  LOG4CXX_INFO(SourceLogger(), "Opening media '" << LoggedMedia(path) << "' with args='" << (options ? options : "")
                                                  << "'");
  m_helper.optionTexts.clear();
  ParseOptionText(options, &m_helper.optionTexts);
  ReadOutputOptions(m_helper.optionTexts, m_helper.ownOptions);
  const std::string text = options != nullptr ? options : "";
  m_skipField = text.find("-skipfield") != std::string::npos;
  m_refreshLimits = text.find("-refresh_limits") != std::string::npos;
  m_endReached = false;
  m_readFailed = false;
  m_ready.Reset();
  int fileType = 0;
  if (auto it = m_helper.optionTexts.find("--filetype"); it != m_helper.optionTexts.end()) {
    fileType = std::atoi(it->second.c_str());
    LOG4CXX_INFO(SourceLogger(), "--filetype=" << fileType << " used");
  }
  // Read after --filetype, so this setting wins when both are given.
  if (auto it = m_helper.optionTexts.find("--tce"); it != m_helper.optionTexts.end() && std::atoi(it->second.c_str()) == 80) {
    fileType = qvn::media::Code(qvn::media::MediaFile::kHdXdcam);
    LOG4CXX_INFO(SourceLogger(), "--tce=TCE_HDXDCAM used");
  }
  if (m_pNavigator == nullptr) return false;
  m_pNavigator->Lock();
  const int opened = m_pNavigator->Open(path != nullptr ? path : "", fileType);
  if (opened == 1) {
    const bool oneTargetPerFrame = NavOneTargetPerFrame();
    m_lock.Lock();
    m_oneTargetPerFrame = oneTargetPerFrame;
    m_lock.Unlock();
  }
  m_pNavigator->Unlock();
  if (opened != 1) return false;
  // A closed source opens again.
  StopThread(false);
  // Left set by an earlier StopThread, the stop event would end the new thread at its first wait;
  // a leftover m_fill would start a pass before any call asked for one.
  m_stop.Reset();
  m_suspend.Reset();
  m_fill.Reset();
  m_threadEnded = false;
  m_thread = std::make_unique<qvn::platform::Thread>(qvn::platform::Thread::Options{"vsrc reorder", kThreadStackSize},
                                                     [this] { PopulateBuffer(); });
  return true;
}

void IReorderBufferizedDecoder::Close() {
  LOG4CXX_INFO(SourceLogger(), "Closing media");
  StopThread(true);
  if (m_pNavigator == nullptr) return;
  m_pNavigator->Lock();
  EmptyBuffer();
  m_ready.Reset();
  m_endReached = false;
  m_pNavigator->Close();
  m_pNavigator->Unlock();
}

bool IReorderBufferizedDecoder::IsOpen() { return m_pNavigator != nullptr && m_pNavigator->IsOpen() != 0; }

// Reading the range refreshes the navigator's limits and system, which the
// buffering thread does too: the host's questions take the navigator lock.
bool IReorderBufferizedDecoder::IsEof(const CTimeCode* tc) {
  if (m_pNavigator == nullptr || tc == nullptr) return false;
  uint32_t first = 0, end = 0;
  m_pNavigator->Lock();
  // With limits 0 to 100, 98 is not the end and 100 is. A range that cannot be read answers false.
  const bool eof = m_pNavigator->GetRange(first, end) == 0 && ToNavigator(*tc).GetFieldCount() >= end;
  m_pNavigator->Unlock();
  return eof;
}

bool IReorderBufferizedDecoder::IsBof(const CTimeCode* tc) {
  if (m_pNavigator == nullptr || tc == nullptr) return false;
  uint32_t first = 0, end = 0;
  // FillBackward gets here through NavIsBof with this lock already held, so it has to be one the
  // same thread can take again.
  m_pNavigator->Lock();
  const bool bof = m_pNavigator->GetRange(first, end) == 0 && ToNavigator(*tc).GetFieldCount() <= first;
  m_pNavigator->Unlock();
  return bof;
}

// Returns with the navigator locked; each caller unlocks it on every path. The order matters: the
// suspend request and the cleared m_fill keep the thread from new work, then the lock waits for a
// running pass, whose pictures are emptied with the rest.
void IReorderBufferizedDecoder::Flush() {
  m_suspend.Set();
  m_fill.Reset();
  m_pNavigator->Lock();
  EmptyBuffer();
  m_ready.Reset();
  m_endReached = false;
}

// Reads from the start up to the first picture that is not before the first timecode, storing what
// it meets. A failed call leaves the thread suspended, since m_resume is set on success alone.
// m_fill stays clear, so reading ahead waits for the next UnlockVideoTargetsBefore, Preload or
// change of direction.
int IReorderBufferizedDecoder::GotoStart(CTimeCode* reached) {
  if (m_pNavigator == nullptr) return -1;
  Flush();
  CTimeCode first;
  int code = m_pNavigator->GotoFirstTc(&first);
  if (code != 0) {
    m_pNavigator->Unlock();
    return code;
  }
  CTimeCode out = ToNavigator(first);
  if (reached != nullptr) {
    if (OutputScanType() == 0 && NavSystem() > 5 && (out.GetFieldCount() & 1)) {
      out.AddFields(1);
      first = ToNavigator(out);
    }
    *reached = out;
  }
  for (int guard = 0; guard < 100000; ++guard) {
    CTimeCode t;
    int token = 0;
    code = NoteRead(m_pNavigator->GetNextFrame(&t, &token));
    if (code != 0) {
      m_pNavigator->Unlock();
      return code;
    }
    StoreIfInLimits(t, token);
    if (t == first || !(t < first)) break;
  }
  // The pictures just stored may have marked the end near a limit; filling must still be possible
  // from here.
  m_endReached = false;
  m_resume.Set();
  m_pNavigator->Unlock();
  return 0;
}

// Goes one picture back from the last timecode and reads forward to the end, because the highest
// timecode need not come out last. With last 100 and pictures 88, 94, 90, 100, 96, all five are
// stored and 100 is the best.
int IReorderBufferizedDecoder::GotoEnd(CTimeCode* reached) {
  if (m_pNavigator == nullptr) return -1;
  Flush();
  CTimeCode last, q;
  int token = 0;
  int code = m_pNavigator->GotoLastTc(&last);
  if (code == 0) code = NoteRead(m_pNavigator->GetPrevFrame(&q, &token));
  if (code != 0) {
    m_pNavigator->Unlock();
    return code;
  }
  StoreIfInLimits(q, token);
  CTimeCode best = q;
  const CTimeCode start = q;
  for (int guard = 0; guard < 100000; ++guard) {
    // Running out of pictures is the normal end here, so the code is dropped and the call answers
    // 0.
    if (NoteRead(m_pNavigator->GetNextFrame(&q, &token)) != 0) break;
    if (!best.IsValid() || q > best) {
      if (q > last) break;
      best = q;
    }
    if (q > start) StoreIfInLimits(q, token);
  }
  if (reached != nullptr) {
    CTimeCode out = ToNavigator(best < last ? best : last);
    // The answer is fitted to the scan type: 100 becomes 101 for type 1 in systems 1 to 5, and 99
    // for type 0 in the systems above 5.
    if (OutputScanType() == 1 && NavSystem() >= 1 && NavSystem() <= 5) out.AddFields(1);
    if (OutputScanType() == 0 && NavSystem() > 5 && out.GetFieldCount() > 0) {
      out.SubtractFields(1);
      out.SetSecondField(false);
    }
    *reached = out;
  }
  m_pNavigator->Unlock();
  m_resume.Set();
  return 0;
}

// Clamps the wanted timecode to the limits, finds an entry point at or before it and decodes from
// there up to it. The answer in reached is the clamped timecode, not the entry point.
int IReorderBufferizedDecoder::GotoTC(const CTimeCode* wanted, CTimeCode* reached) {
  if (m_pNavigator == nullptr || wanted == nullptr) return -1;
  Flush();
  CTimeCode t = ToNavigator(*wanted);
  if (m_limitIn.IsValid() && t < ToNavigator(m_limitIn)) t = ToNavigator(m_limitIn);
  if (m_limitOut.IsValid() && t > ToNavigator(m_limitOut)) t = ToNavigator(m_limitOut);
  const uint32_t perFrame = FrameCounts(t.GetVideoSystem());
  // Down to the frame's first count: 101 becomes 100 with two counts per frame.
  if (t.IsValid() && t.GetFieldCount() % perFrame != 0) t.SubtractFields(1);
  CTimeCode target = t, previous, got;
  int repeats = 0;
  while (true) {
    const int code = m_pNavigator->Goto(target, &got);
    if (code != 0) {
      m_pNavigator->Unlock();
      return code;
    }
    if (!previous.IsValid() || got != previous) {
      previous = got;
      repeats = 0;
    } else if (++repeats >= kSameReachedRepeats) {
      LOG4CXX_WARN(SourceLogger(), "VideoNavigator repeatedly returned same TC !![" << got.ToString() << "]");
      break;
    }
    // For t 100, an answer of 104 leads to asking for 98; an answer of 92 then ends the search.
    target = OneFrameBefore(target);
    if (!(got > t)) break;
  }
  const int decoded = DecodeUpTo(got, t);
  if (reached != nullptr) {
    CTimeCode out = ToOutput(t);
    if (decoded == 0 && OutputScanType() == 0 && NavSystem() > 5 && out.IsSecondField()) out.SubtractFields(1);
    *reached = out;
  }
  m_pNavigator->Unlock();
  m_resume.Set();
  return 0;
}

int IReorderBufferizedDecoder::FetchTC(const CTimeCode* wanted, CTimeCode* reached) {
  if (m_pNavigator == nullptr || wanted == nullptr) return -1;
  Flush();
  CTimeCode got;
  int code = m_pNavigator->Goto(ToNavigator(*wanted), &got);
  if (reached != nullptr) *reached = ToOutput(got);
  if (code == 0) {
    CTimeCode t;
    int token = 0;
    code = NoteRead(m_pNavigator->GetNextFrame(&t, &token));
    if (code == 0) {
      if (reached != nullptr) *reached = ToOutput(t);
      StoreIfInLimits(t, token);
    }
  }
  // The thread stays suspended: the buffer holds the fetched picture only.
  m_pNavigator->Unlock();
  return code;
}

int IReorderBufferizedDecoder::GetVideoSystem() {
  if (m_pNavigator == nullptr) return 0;
  m_pNavigator->Lock();
  const VrkTbx::VideoSystem nav = NavSystem();
  m_pNavigator->Unlock();
  return m_helper.AdaptVideoSystem(nav, m_skipField);
}

double IReorderBufferizedDecoder::GetDuration() {
  if (m_pNavigator == nullptr) return 0;
  m_pNavigator->Lock();
  const double d = m_pNavigator->GetDurationMs();
  m_pNavigator->Unlock();
  return d > 0 ? d : 0;
}

CVideoTarget* IReorderBufferizedDecoder::LockVideoTarget(const CTimeCode* tc, int waitMs) {
  // The result of the wait is not looked at: the lookup decides, as the picture may be there even
  // after a timeout.
  if (waitMs != 0) Wait4SourceReady(waitMs);
  return LockVideoTarget(tc);
}

// On success m_lock stays held, so the picture cannot be trimmed or replaced while the host uses
// it, and UnlockVideoTargetsBefore must follow. On null the lock is already released and that call
// must not follow.
CVideoTarget* IReorderBufferizedDecoder::LockVideoTarget(const CTimeCode* tc) {
  if (tc == nullptr) return nullptr;
  LOG4CXX_TRACE(SourceLogger(), "this=" << static_cast<const void*>(this)
                                        << " IReorderBufferizedDecoder::LockVideoTarget. Tc=" << tc->ToString(2));
  m_lock.Lock();
  CTimeCode key = *tc;
  // With one target per frame, a request for either field finds the same entry.
  if (m_oneTargetPerFrame) key = WithoutSecondField(key);
  auto it = m_buffer.find(key);
  if (it != m_buffer.end() && it->second != nullptr) {
    LOG4CXX_TRACE(SourceLogger(), " IReorderBufferizedDecoder::LockVideoTarget succeeds. Tc="
                                      << it->second->timeCode.ToString(2));
    return it->second;
  }
  m_lock.Unlock();
  LOG4CXX_WARN(SourceLogger(), "IReorderBufferizedDecoder::LockVideoTarget failed.");
  return nullptr;
}

// Runs under the caller's m_lock and keeps m_backGuard entries before tc: with keys 10, 12, 14,
// 16, 18, tc 18 and a guard of 2, 10 and 12 go. When tc is not buffered nothing is dropped.
void IReorderBufferizedDecoder::TrimBefore(const CTimeCode& tc) {
  auto it = m_buffer.find(tc);
  if (it == m_buffer.end()) return;
  size_t n = static_cast<size_t>(std::distance(m_buffer.begin(), it));
  while (n > static_cast<size_t>(m_pParameters->m_backGuard)) {
    ReturnToPool(m_buffer.begin()->second);
    m_buffer.erase(m_buffer.begin());
    --n;
  }
}

// The mirror for backward play: with the same keys and guard, tc 10 drops 18 and 16. The
// subtracted 1 leaves tc itself out of the count.
void IReorderBufferizedDecoder::TrimAfter(const CTimeCode& tc) {
  auto it = m_buffer.find(tc);
  if (it == m_buffer.end()) return;
  size_t n = static_cast<size_t>(std::distance(it, m_buffer.end())) - 1;
  while (n > static_cast<size_t>(m_pParameters->m_backGuard)) {
    auto last = std::prev(m_buffer.end());
    ReturnToPool(last->second);
    m_buffer.erase(last);
    --n;
  }
}

void IReorderBufferizedDecoder::UnlockVideoTargetsBefore(const CTimeCode* tc) {
  // At the end there is nothing to refill: the buffer stays whole and m_ready stays set, as no
  // pass would come to set it again.
  if (!m_endReached) {
    if (tc != nullptr && tc->IsValid()) {
      const CTimeCode key = WithoutSecondField(*tc);
      if (m_direction == AVSource::Backward) {
        TrimAfter(key);
      } else {
        TrimBefore(key);
      }
      m_ready.Reset();
    }
    m_fill.Set();
  }
  m_lock.Unlock();
}

// Leaves m_lock held, for an empty buffer too, so UnlockVideoTargetsBefore must follow. The map
// needs room for kMapTextLength characters and the closing zero, and is not written when the
// buffer is empty.
bool IReorderBufferizedDecoder::LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) {
  m_lock.Lock();
  if (first != nullptr) *first = m_buffer.empty() ? CTimeCode() : m_buffer.begin()->first;
  if (last != nullptr) *last = m_buffer.empty() ? CTimeCode() : m_buffer.rbegin()->first;
  if (map != nullptr && !m_buffer.empty()) {
    std::string text;
    const CTimeCode now = current != nullptr ? WithoutSecondField(*current) : CTimeCode();
    const CTimeCode* previous = nullptr;
    for (auto& [key, target] : m_buffer) {
      char letter = '>';
      if (now.IsValid() && key == now) {
        letter = '*';
      } else if (now.IsValid() && key < now) {
        letter = '<';
      }
      if (letter != '*' && previous != nullptr) {
        const uint32_t perFrame = FrameCounts(key.GetVideoSystem());
        // Whole frames missing between two entries. With two counts per frame, keys 12 and 18 give
        // 2, drawn as two dashes, and 18 and 30 give 5, drawn as the number between dashes; the
        // two fields of one frame give -1 and draw nothing.
        const int64_t g = (static_cast<int64_t>(key.GetFieldCount()) - previous->GetFieldCount()) / perFrame - 1;
        if (g >= 4) {
          text += "-" + std::to_string(g) + "-";
        } else if (g > 0) {
          text.append(static_cast<size_t>(g), '-');
        }
      }
      text += letter;
      previous = &key;
    }
    if (text.size() > kMapTextLength) text.resize(kMapTextLength);
    std::memcpy(map, text.c_str(), text.size() + 1);
  }
  return true;
}

// Keeps the buffer, unlike Flush; m_directionChanged makes the next pass find its place from the
// buffered pictures. The change is made under the navigator lock, so no pass sees it halfway.
void IReorderBufferizedDecoder::SetDirection(AVSource::Direction direction) {
  if (direction == -1 || direction == m_direction || m_pNavigator == nullptr) return;
  m_suspend.Set();
  m_fill.Reset();
  m_pNavigator->Lock();
  m_direction = direction;
  m_directionChanged = true;
  m_ready.Reset();
  m_endReached = false;
  m_fill.Set();
  m_resume.Set();
  m_pNavigator->Unlock();
}

int IReorderBufferizedDecoder::Preload(int frames, int direction) {
  if (m_pNavigator == nullptr) return -1;
  m_suspend.Set();
  m_fill.Reset();
  m_pNavigator->Lock();
  m_endReached = false;
  if (direction != -1) m_direction = static_cast<AVSource::Direction>(direction);
  // Held over the whole preload, so the host cannot lock pictures until it is done.
  // StoreDecodedFrame takes m_lock again on this thread, which the lock has to allow.
  m_lock.Lock();
  int answer = 0;
  if (m_direction == AVSource::Forward) {
    LOG4CXX_TRACE(SourceLogger(), "this=" << static_cast<const void*>(this)
                                          << " IReorderBufferizedDecoder::Preload preloading forward " << frames
                                          << " video samples");
    // Forward, the number counts reads, stored or not; backward it is the buffer size to reach.
    for (int i = 0; i < frames && !m_endReached; ++i) {
      CTimeCode t;
      int token = 0;
      const auto start = std::chrono::steady_clock::now();
      const int code = NoteRead(m_pNavigator->GetNextFrame(&t, &token));
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      LOG4CXX_TRACE(SourceLogger(), "this=" << static_cast<const void*>(this)
                                            << " IReorderBufferizedDecoder::Preload GetNextFrame took " << ms << " ms");
      if (code != 0) {
        answer = code;
        break;
      }
      if (StopSignalled()) break;
      StoreIfInLimits(t, token);
    }
  } else {
    CTimeCode s = m_buffer.empty() ? CTimeCode() : m_buffer.begin()->first;
    if (!s.IsValid()) {
      // The navigator's position: where its next picture comes from.
      CTimeCode here;
      if (m_pNavigator->Goto(CTimeCode(m_pNavigator->m_end, m_pNavigator->m_videoSystem), &here) == 0) s = here;
    }
    while (!m_endReached && m_buffer.size() < static_cast<size_t>(frames) && s.IsValid()) {
      CTimeCode t = ToNavigator(s), reached;
      int code = 0;
      // From s 24 the search asks for 22; if the navigator reaches 12, the run from 12 to 22 is
      // decoded and 12 becomes the next s.
      do {
        t = OneFrameBefore(t);
        code = m_pNavigator->Goto(t, &reached);
      } while (code == 0 && reached > t && !NavIsBof(reached) && t.GetFieldCount() > 0);
      if (code != 0) {
        answer = code;
        break;
      }
      // No entry point before s was found: 100 sets this apart from a failed Goto or read, whose
      // own code is returned.
      if (reached > t) {
        m_endReached = true;
        answer = 100;
        break;
      }
      code = DecodeUpTo(reached, OneFrameBefore(s));
      if (code != 0) {
        answer = code;
        break;
      }
      if (StopSignalled()) break;
      if (NavIsBof(reached)) {
        m_endReached = true;
        answer = 100;
        break;
      }
      s = reached;
    }
  }
  m_lock.Unlock();
  // The thread resumes whatever the answer, but is asked to fill only short of the end. m_ready is
  // set after both locks are released, so a woken waiter is not held up by them.
  if (!m_endReached) m_fill.Set();
  m_resume.Set();
  m_pNavigator->Unlock();
  m_ready.Set();
  return answer;
}

// Answers 0 when m_ready is signalled in time and 258 otherwise. Ready means that a pass or
// preload has ended, possibly by a failure, so the wanted picture still has to be looked up.
int IReorderBufferizedDecoder::Wait4SourceReady(int timeoutMs) {
  return m_ready.Wait(static_cast<uint32_t>(timeoutMs)) == WaitStatus::Signaled ? 0 : 258;
}
