/*
 * Buffers audio ahead of a reader. A background thread pulls chunks from the navigator in the play
 * direction, converts them to float targets from the global pool and stores them in a map keyed by
 * start time in seconds. LockAudio copies samples out and, when it returns true, leaves m_lock
 * held until UnlockAudio, which drops chunks beyond the back guard and wakes the thread.
 * Positioning calls empty the map and seed it with one chunk. Where both locks are taken here, the
 * navigator's comes before m_lock. A time of -1 means none.
 */
#include "plugins/sources/framework/AudioBufferizedDecoder.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugins/sources/framepool/FramePool.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/framework/SourcePool.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

using qvn::platform::Event;
using qvn::platform::WaitStatus;

// The static handle keeps the shared pool's idle targets alive between uses by this module.
CGlobalATPool& Pool() {
  static CGlobalATPool pool;
  return pool;
}

// In seconds: 1920 samples at 48000 give 0.04. A rate of zero yields 0 instead of a division by
// zero.
double Duration(const CAudioTarget& t) { return t.sampleRate != 0 ? static_cast<double>(t._nSamples) / t.sampleRate : 0; }

// 2^31, which maps 32-bit samples to floats from -1.0 to 1.0.
constexpr double kFullScale = 2147483648.0;

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Starts from the defaults and, if the XML can't be parsed, keeps them. Otherwise both durations
// are read and forced into a usable range.
void CAudioBufferParameters::Load(bool minimalBackGuard, const char* xml, const char* nodeName) {
  *this = CAudioBufferParameters();
  const std::string node = nodeName != nullptr ? nodeName : "";
  MSXMLWrapper2::CXml doc;
  if (!doc.LoadXml(xml != nullptr ? xml : "")) {
    LOG4CXX_WARN(AudioSourceLogger(), "WARNING\t CASRC_DVParameters::ReadFromXML - " << doc.GetLastError());
  } else {
    // Marks the guard as not given, so that it is derived from the buffer duration below unless
    // the XML sets it.
    backGuardDurationMs = -1;
    bool found = false;
    // The named node comes second, so its values override those of audio_defaults.
    for (const std::string& name : {std::string("audio_defaults"), node}) {
      if (name.empty()) continue;
      MSXMLWrapper2::CXmlNodePtr element = doc.SelectSingleNode("//" + name);
      if (!element || element->IsNull()) continue;
      found = true;
      if (MSXMLWrapper2::CXmlNodePtr v = element->GetChild("ubufferduration_ms"); v && !v->IsNull())
        bufferDurationMs = v->GetDoubleValue(bufferDurationMs);
      if (MSXMLWrapper2::CXmlNodePtr v = element->GetChild("ubackguardduration_ms"); v && !v->IsNull())
        backGuardDurationMs = v->GetDoubleValue(backGuardDurationMs);
    }
    // A buffer that never fills (or a division by zero) is no setting.
    if (!(bufferDurationMs > 0) || !std::isfinite(bufferDurationMs)) bufferDurationMs = 8000;
    if (!std::isfinite(backGuardDurationMs)) backGuardDurationMs = -1;
    // A missing, negative or oversized guard is replaced: a 9000 ms buffer without one gets 3000
    // ms, a proportion of 1/3, or the minimal guard if the caller asked for that.
    if (backGuardDurationMs < 0 || backGuardDurationMs > bufferDurationMs)
      backGuardDurationMs = minimalBackGuard ? kMinimalBackGuardMs : bufferDurationMs / 3;
    if (backGuardDurationMs < kMinimalBackGuardMs) backGuardDurationMs = kMinimalBackGuardMs;
    backGuardProportion = backGuardDurationMs / bufferDurationMs;
    if (!found)
      LOG4CXX_WARN(AudioSourceLogger(), "WARNING\t CASRC_DVParameters::ReadFromXML - No Result from xpath search :" << xml);
  }
  char text[192];
  std::snprintf(text, sizeof(text), "INFO\t %s ubufferDuration_ms=%f ubackGuardDuration_ms=%f ubackGuardProportion=%f",
                node.c_str(), bufferDurationMs, backGuardDurationMs, backGuardProportion);
  LOG4CXX_INFO(AudioSourceLogger(), text);
}

CAudioBufferizedDecoder::CAudioBufferizedDecoder(const char* options, IAudioChunkNavigator& navigator)
    : m_navigator(navigator) {
  m_options = options != nullptr ? options : "";
  // Starts as the identity: output channel i takes navigator channel i.
  for (int i = 0; i < 16; ++i) m_legacyMap[i] = i;
  CTimeCode::SetDayWrapping(false);
}

// The thread has to stop before the chunks go, as it adds to the same map.
CAudioBufferizedDecoder::~CAudioBufferizedDecoder() {
  TerminatePreloadThread();
  EmptyBuffers();
}

// Testing the event consumes it, so it is set again. The fill loop can then stop on an abort that
// ThreadMonitor still gets to see.
bool CAudioBufferizedDecoder::AbortSignalled() {
  if (!IsSignalled(m_abort)) return false;
  m_abort.Set();  // kept for the next waiter
  return true;
}

size_t CAudioBufferizedDecoder::ChunkCount() {
  m_lock.Lock();
  const size_t n = m_chunks.size();
  m_lock.Unlock();
  return n;
}

uint32_t CAudioBufferizedDecoder::TotalSamples() {
  m_lock.Lock();
  const uint32_t n = m_totalSamples;
  m_lock.Unlock();
  return n;
}

// Stopping the old thread leaves abort and exit set. They must be reset before the new thread
// starts, or it would end at its first wait. The token starts out set, meaning that no fill is
// running.
void CAudioBufferizedDecoder::StartBuffering() {
  TerminatePreloadThread();
  m_endReached = false;
  m_resync = false;
  m_ready.Reset();
  m_abort.Reset();
  m_work.Reset();
  m_exit.Reset();
  m_token.Set();
  m_thread = std::make_unique<qvn::platform::Thread>(
      qvn::platform::Thread::Options{"asrc buffer", kThreadStackSize}, [this] { ThreadMonitor(); });
  ApplySourceThreadPriority(m_thread->Id(), m_priority.load());
}

void CAudioBufferizedDecoder::TerminatePreloadThread() {
  if (!m_thread) return;
  // Abort breaks off a running fill between two chunks, and exit then ends the wait loop.
  m_abort.Set();
  m_exit.Set();
  if (m_thread->Join(kThreadStopTimeoutMs) != WaitStatus::Signaled) {
    // No forced termination: the thread is left to end on its own.
    LOG4CXX_WARN(AudioSourceLogger(),
                 "WARNING\t CBaseAudioMapBufferizedDecoder::~CBaseAudioMapBufferizedDecoder - Timeout on thread Monitor exit\n");
    m_thread->detach();
  }
  m_thread.reset();
}

// The thread is stopped first, so nothing reads from the navigator while it is being closed.
void CAudioBufferizedDecoder::Close() {
  LOG4CXX_INFO(AudioSourceLogger(), "Closing media.");
  TerminatePreloadThread();
  EmptyBuffers();
  m_limitIn = -1;
  m_limitOut = -1;
  m_previousTime = -1;
  m_averageChunk = 0;
  m_previousOffset = 0;
  m_navigator.Lock();
  m_navigator.Close();
  m_navigator.Unlock();
}

// Drops all chunks and the read reference, and gives the targets back to the pool. With a thread
// running, the abort cuts its fill short and the navigator lock then waits until that fill is
// over, so it can't add old chunks after the clear.
void CAudioBufferizedDecoder::EmptyBuffers() {
  m_abort.Set();
  const bool threaded = m_thread != nullptr;
  if (threaded) m_navigator.Lock();
  m_lock.Lock();
  try {
    // Positioning leaves the thread idle: a wake-up asked before it is void.
    m_work.Reset();
    m_ready.Reset();
    m_previousTime = -1;
    m_endReached = false;
    m_totalSamples = 0;
    for (auto& [time, target] : m_chunks) Pool().delete_object(target);
    m_chunks.clear();
  } catch (...) {
    LOG4CXX_WARN(AudioSourceLogger(), "WARNING\t CBaseAudioMapBufferizedDecoder::EmptyBuffers - caught exception");
  }
  m_lock.Unlock();
  if (threaded) m_navigator.Unlock();
}

// Gives the start of the chunk in which the last remembered extraction ended, else the start of
// the first chunk, or -1 with an empty buffer.
double CAudioBufferizedDecoder::ResumeTime() {
  m_lock.Lock();
  const double time = m_previousTime != -1 ? m_previousTime : m_chunks.empty() ? -1 : m_chunks.begin()->first;
  m_lock.Unlock();
  return time;
}

// Copies the navigator's current samples into a pooled target and stores it under its start time.
// A negative count is treated as 0.
void CAudioBufferizedDecoder::AddChunk(int count, double time) {
  const uint32_t n = count > 0 ? static_cast<uint32_t>(count) : 0;
  // A running mean that favours recent chunks: 1920 followed by 1600 gives 1760. PopulateBuffer
  // uses it to size its target.
  m_averageChunk = m_averageChunk == 0 ? n : (m_averageChunk + n) / 2;
  CAudioTarget* target = Pool().new_object();
  if (target == nullptr) return;
  // Legacy path: the navigator's channels through the legacy map, bounded
  // by the output layout.
  const int channels = m_navigator.GetChannelCount();
  target->layout.Assign(*GetOutputLayout());
  target->ResetChannelMap();
  // The navigator's buffers are read under its lock, so that no other thread moves it on during
  // the copy. Callers may hold this lock already, so it has to be recursive.
  m_navigator.Lock();
  target->Allocate(static_cast<uint32_t>(channels > 0 ? channels : 0), n);
  const uint32_t used = std::min<uint32_t>(target->_nReservedChannels, static_cast<uint32_t>(channels > 0 ? channels : 0));
  target->channelsInUse = used;
  target->sampleRate = kAudioSourceSampleRate;
  for (uint32_t i = 0; i < used; ++i) {
    float* out = target->Channel(i);
    const int source = i < 16 ? m_legacyMap[i] : -1;
    const int32_t* in = source >= 0 ? m_navigator.GetDestBuffer(source) : nullptr;
    if (out == nullptr) continue;
    if (in == nullptr) {
      // Channels without a source are zeroed, because a pooled target may still hold samples from
      // its previous use.
      std::memset(out, 0, sizeof(float) * n);
    } else {
      for (uint32_t s = 0; s < n; ++s) out[s] = static_cast<float>(in[s] / kFullScale);
    }
  }
  m_navigator.Unlock();
  target->position = time;
  target->_nSamples = n;
  m_lock.Lock();
  // A chunk already held at this time wins: the new target returns to the pool and the sample
  // total stays as it was.
  if (!m_chunks.emplace(time, target).second) {
    Pool().delete_object(target);
  } else {
    m_totalSamples += n;
  }
  m_lock.Unlock();
}

void CAudioBufferizedDecoder::ThreadMonitor() {
  ApplySourceThreadPriority(qvn::platform::CurrentThreadId(), m_priority.load());
  Event* waits[3] = {&m_exit, &m_abort, &m_work};
  for (;;) {
    const qvn::platform::WaitResult w = qvn::platform::WaitForEvents(waits, false, qvn::platform::kInfinite);
    // Index 0 is the exit event. A failed wait ends the thread as well.
    if (w.status != WaitStatus::Signaled || w.index == 0) return;
    // An abort concerns a fill in progress. Here none is running, so it is just consumed.
    if (w.index == 1) continue;
    // The direction is read and the fill made under the navigator lock, under
    // which SetDirection turns it and asks a resync: a fill chosen before a
    // turn would resync on the wrong edge and fill the wrong way.
    m_navigator.Lock();
    if (m_direction == 0) {
      PopulateBufferForward();
    } else if (m_direction == 1) {
      PopulateBufferBackward();
    } else {
      LOG4CXX_ERROR(AudioSourceLogger(), "ERROR\t Unrecognise buffering direction");
    }
    m_navigator.Unlock();
    m_work.Reset();
    // Set after each pass, even one that was aborted or found the navigator closed. It tells
    // waiters that the pass is over, not that a given time is in the buffer.
    m_ready.Set();
  }
}

void CAudioBufferizedDecoder::PopulateBufferForward() { PopulateBuffer(true); }

void CAudioBufferizedDecoder::PopulateBufferBackward() { PopulateBuffer(false); }

// Fills the buffer ahead in the play direction: after a resync from the chunk
// at the buffer's far end, then chunk by chunk (at least two held) until the
// target duration or an end of the media or of the limits.
void CAudioBufferizedDecoder::PopulateBuffer(bool forward) {
  const char* const where = forward ? "CBaseAudioMapBufferizedDecoder::PopulateBufferForward"
                                    : "CBaseAudioMapBufferizedDecoder::PopulateBufferBackward";
  // Holding the token marks the fill as running. UnlockAudio tests it and drops no chunks
  // meanwhile. Each way out of this method must set it again.
  m_token.Wait(qvn::platform::kInfinite);
  m_navigator.Lock();
  if (!m_navigator.IsOpen()) {
    m_token.Set();
    m_navigator.Unlock();
    return;
  }
  // After a turn the navigator still stands at the other end of the buffer. Reading the edge chunk
  // again moves it to the right place, and if that chunk comes back under the same time, AddChunk
  // discards the duplicate.
  if (m_resync.exchange(false)) {
    m_lock.Lock();
    const double edge = m_chunks.empty() ? -1 : forward ? m_chunks.rbegin()->first : m_chunks.begin()->first;
    m_lock.Unlock();
    if (edge != -1) {
      int count = 0;
      double found = 0;
      if (m_navigator.GetSamplesAt(edge, &count, &found) == 0) AddChunk(count, found);
    } else {
      LOG4CXX_WARN(AudioSourceLogger(), "WARNING\t " << where
                                                     << " - could not find the start of the buffers. Resyncing where we are.");
    }
  }
  // Converts the duration to samples: 8000 ms at 48000 samples per second make 384000.
  uint32_t target = static_cast<uint32_t>(m_parameters.bufferDurationMs * kAudioSourceSampleRate / 1000);
  const auto twoAndHalf = static_cast<uint32_t>(m_averageChunk * 2.5);
  // With very long chunks the target grows to 2.5 average chunks, so that the buffer holds more
  // than a single one.
  if (twoAndHalf >= target) target = twoAndHalf;
  if (forward) LOG4CXX_TRACE(AudioSourceLogger(), where << " preloading forward " << target << " audio samples");
  if (!m_endReached) {
    const size_t held = ChunkCount();
    // Chunks to read whatever the sample total says: 2 for an empty buffer, 1 if one is held, else
    // 0. The counter may go below zero, after which the total alone decides.
    int unconditional = held >= 2 ? 0 : static_cast<int>(2 - held);
    while (unconditional > 0 || TotalSamples() < target) {
      --unconditional;
      // Checked before each read, so an abort waits for at most one chunk.
      if (AbortSignalled()) break;
      double time = 0;
      int count = 0;
      const auto start = std::chrono::steady_clock::now();
      const int r = forward ? m_navigator.GetNextSamples(&time, &count) : m_navigator.GetPrevSamples(&time, &count);
      if (forward)
        LOG4CXX_TRACE(AudioSourceLogger(), where << " GetNextSamples took " << MillisecondsSince(start) << " ms");
      if (r != 0) {
        // Any navigator error counts as the end. Later passes then read nothing until a turn or a
        // repositioning clears the flag.
        m_endReached = true;
        break;
      }
      // Forward, a chunk starting past the out limit is not taken; backward,
      // the chunk that crosses the in limit stays.
      if (forward && m_limitOut != -1 && m_limitOut < time) {
        m_endReached = true;
        break;
      }
      AddChunk(count, time);
      if (!forward && m_limitIn != -1 && m_limitIn > time) m_endReached = true;
      if (m_endReached) break;
    }
  }
  m_token.Set();
  m_navigator.Unlock();
}

// Finds the chunk holding a time and the sample offset into it. The caller must hold m_lock. An
// end iterator means the time lies outside the buffer or in too wide a gap.
CAudioBufferizedDecoder::Map::iterator CAudioBufferizedDecoder::FindChunk(double& time, uint32_t& offset) {
  double previousDuration = -1;
  for (auto it = m_chunks.begin(); it != m_chunks.end(); ++it) {
    const double start = it->first;
    const CAudioTarget& chunk = *it->second;
    if (start > time) {
      // The time falls in a gap before this chunk. If the gap is shorter than the previous chunk,
      // the search moves on to this chunk's start: with 0.04 s chunks at 0.00 and 0.05, a time of
      // 0.045 becomes 0.05 with offset 0. Before the first chunk, previousDuration is -1 and the
      // test fails.
      if (time > start - previousDuration) {
        time = start;
        offset = 0;
        return it;
      }
      return m_chunks.end();
    }
    if (start + Duration(chunk) > time) {
      // Rounded to the nearest sample: 0.01 s into a chunk at 48000 gives 480, even if the
      // difference comes out slightly low.
      offset = static_cast<uint32_t>(chunk.sampleRate * (time - start) + 0.5);
      return it;
    }
    previousDuration = Duration(chunk);
  }
  return m_chunks.end();
}

// Appends count samples from the given chunk on, crossing into later chunks as needed. It returns
// false if the buffer runs out first, and the target then keeps what was already appended.
bool CAudioBufferizedDecoder::ExtractTo(CAudioTarget* target, Map::iterator it, uint32_t offset, uint32_t count,
                                        bool remember) {
  m_lock.Lock();
  bool whole = false;
  try {
    uint32_t wanted = count;
    // The offset applies to the first chunk alone. For 2000 samples from offset 1000 in chunks of
    // 1920, 920 come from the first and 1080 from the second.
    for (; it != m_chunks.end() && wanted > 0; ++it, offset = 0) {
      const CAudioTarget& chunk = *it->second;
      // Also skips a remembered chunk that was read to its very end, so reading goes on with the
      // next one.
      if (offset >= chunk._nSamples) continue;
      uint32_t take = chunk._nSamples - offset;
      if (take >= wanted) {
        take = wanted;
        // Records where the request ended, so that a following call can continue at that exact
        // sample. In the example above, that is the second chunk at offset 1080.
        if (remember) {
          m_previousTime = it->first;
          m_previousOffset = offset + take;
        }
      }
      target->Append(&chunk, static_cast<int>(offset), take);
      wanted -= take;
    }
    whole = wanted == 0;
  } catch (...) {
    LOG4CXX_ERROR(AudioSourceLogger(), "CBaseAudioMapBufferizedDecoder::ExtractTo(it,offset) - Exception caught");
    whole = false;
  }
  m_lock.Unlock();
  return whole;
}

// Locks around both the search and the copy, so the iterator stays valid between them. ExtractTo
// takes the lock again, which requires it to be recursive.
bool CAudioBufferizedDecoder::ExtractAt(CAudioTarget* target, double time, uint32_t count, bool remember) {
  m_lock.Lock();
  uint32_t offset = 0;
  const auto it = FindChunk(time, offset);
  const bool ok = it != m_chunks.end() && ExtractTo(target, it, offset, count, remember);
  m_lock.Unlock();
  return ok;
}

uint32_t CAudioBufferizedDecoder::ChannelCountForTarget() {
  const int n = m_navigator.GetChannelCount();
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Fills target with count samples from timeIn. On true, m_lock stays held and the caller must end
// with UnlockAudio. On false the lock is released, a non-null target has been padded with silence,
// and the thread has been woken to fill further.
bool CAudioBufferizedDecoder::LockAudio(CAudioTarget* target, double timeIn, unsigned count, bool usePreviousRef,
                                        int timeoutInMs) {
  // Zero skips the wait and a negative value waits without limit. Running out of time is merely
  // logged, since the buffer may hold the samples anyway.
  if (timeoutInMs != 0) {
    const uint32_t wait = timeoutInMs < 0 ? qvn::platform::kInfinite : static_cast<uint32_t>(timeoutInMs);
    if (m_ready.Wait(wait) != WaitStatus::Signaled)
      LOG4CXX_INFO(AudioSourceLogger(), "--- AudioMapBufferizedDecoder: WaitForSourceReady TIMEOUT ---");
  }
  m_lock.Lock();
  if (!usePreviousRef) {
    m_previousTime = -1;
    m_previousOffset = 0;
  }
  bool extracted = false;
  if (target != nullptr) {
    target->Allocate(ChannelCountForTarget(), count);
    if (m_chunks.empty()) {
      target->AppendSilence(ChannelCountForTarget(), count);
      target->position = timeIn;
    } else {
      if (usePreviousRef && m_previousTime != -1) {
        try {
          const auto it = m_chunks.find(m_previousTime);
          if (it != m_chunks.end()) {
            const double previous = m_previousTime * kAudioSourceSampleRate + m_previousOffset;
            const auto distance = static_cast<int64_t>(std::fabs(previous - timeIn * kAudioSourceSampleRate));
            // Continues from the previous read only if the request lies within two samples of its
            // end. With chunk 1.0 and offset 480 at 48000, the previous end is sample 48480, which
            // matches a timeIn of 1.01. This keeps rounded times from repeating or skipping a
            // sample between calls.
            if (distance <= 2) {
              extracted = ExtractTo(target, it, m_previousOffset, count, true);
            } else if (m_previousOffset < it->second->_nSamples) {
              LOG4CXX_INFO(AudioSourceLogger(), "INFO\t LockAudio - use_previous ts_in could not be found in previous "
                                                "reference --> using default behaviour to prevent lip sync");
            }
          }
        } catch (...) {
          LOG4CXX_INFO(AudioSourceLogger(),
                       "INFO\t LockAudio - use_previous threw an exception --> using default behaviour");
        }
      }
      // Looks up by time if the previous reference gave nothing or too little.
      if (target->_nSamples < count) {
        double at = timeIn;
        extracted = ExtractAt(target, at, count - target->_nSamples, true);
        if (!extracted) {
          LOG4CXX_INFO(AudioSourceLogger(), "INFO - LockAudio - stat : potential rounded floating point number");
          // A time rounded to just below a chunk's start isn't found there, so a second search is
          // made slightly later.
          at += kRoundingStep;
          extracted = ExtractAt(target, at, count - target->_nSamples, true);
        }
        if (target->_nSamples < count) {
          target->AppendSilence(ChannelCountForTarget(), count - target->_nSamples);
          target->position = at;
        }
      }
      if (extracted) return true;
    }
  }
  double first = -1, last = -1;
  // GetBufferState takes m_lock once more and leaves it held. ReleaseBufferState pairs with it,
  // and the lock taken at the top stays in force for the drops below.
  GetBufferState(&first, &last, nullptr, 0);
  ReleaseBufferState();
  char text[256];
  std::snprintf(text, sizeof(text),
                "WARNING\t CBaseAudioMapBufferizedDecoder::LockAudio - Failed to get Audio Samples (pts = %f, "
                "nbsamples = %d) Range[%f,%f]",
                timeIn, static_cast<int>(count), first, last);
  LOG4CXX_WARN(AudioSourceLogger(), text);
  // Asked past the buffer's end: what lies more than the back guard behind the
  // request is dropped, else the fill finds no room and the reader waits for
  // ever (a release skipped while the fill ran leaves the buffer full).
  const double wantedEnd = timeIn + double(count) / kAudioSourceSampleRate;
  // Half a sample of tolerance keeps a request that ends exactly at the buffer's end from counting
  // as past it. A last of -1 means the buffer is empty.
  if (m_direction == 0 && last != -1 && wantedEnd > last + 0.5 / kAudioSourceSampleRate) {
    const double guard = m_parameters.backGuardDurationMs / 1000;
    while (!m_chunks.empty() && m_chunks.begin()->first + Duration(*m_chunks.begin()->second) < timeIn - guard)
      DropChunk(m_chunks.begin());
  }
  m_work.Set();
  m_lock.Unlock();
  return false;
}

// Requires m_lock. The iterator is invalid afterwards, so callers fetch the map's begin or end
// anew for each drop.
void CAudioBufferizedDecoder::DropChunk(Map::iterator it) {
  // The read reference must not outlive its chunk, or ResumeTime would report a time that is no
  // longer held.
  if (it->first == m_previousTime) {
    m_previousTime = -1;
    m_previousOffset = 0;
  }
  // Bounded, because the unsigned total would wrap around if it fell below zero.
  m_totalSamples -= std::min(m_totalSamples, it->second->_nSamples);
  Pool().delete_object(it->second);
  m_chunks.erase(it);
}

// Ends a successful LockAudio, whose m_lock it releases. A releaseTime of -1 gives up the lock
// without dropping anything.
void CAudioBufferizedDecoder::UnlockAudio(double releaseTime) {
  // Tests the token without waiting. If a fill holds it, this release drops nothing and a later
  // one catches up.
  if (releaseTime != -1 && IsSignalled(m_token)) {
    const double guard = m_parameters.backGuardDurationMs / 1000;
    if (m_direction == 0) {
      auto holder = m_chunks.end();
      for (auto it = m_chunks.begin(); it != m_chunks.end(); ++it)
        if (it->first <= releaseTime && it->first + Duration(*it->second) > releaseTime) {
          holder = it;
          break;
        }
      // With a guard of 1 s and the release time in a chunk starting at 5.0, chunks starting
      // before 4.0 are dropped. If no chunk holds the release time, all stay.
      if (holder != m_chunks.end()) {
        const double start = holder->first;
        while (!m_chunks.empty() && m_chunks.begin()->first < start - guard) DropChunk(m_chunks.begin());
      }
    } else {
      // Playing backward, the part already played lies at the high end, so the search and the
      // drops run from there.
      auto holder = m_chunks.end();
      for (auto it = m_chunks.rbegin(); it != m_chunks.rend(); ++it)
        if (it->first <= releaseTime && it->first + Duration(*it->second) > releaseTime) {
          // The base of a reverse iterator points one element further on, so one step back gives
          // the chunk itself.
          holder = std::prev(it.base());
          break;
        }
      if (holder != m_chunks.end()) {
        const double start = holder->first;
        while (!m_chunks.empty() && std::prev(m_chunks.end())->first > start + guard) DropChunk(std::prev(m_chunks.end()));
      }
    }
    m_token.Set();
  }
  // Ready is cleared because a new fill is being asked for. At the end none would follow, and
  // clearing it would leave waiters with no one to wake them.
  if (!m_endReached) {
    m_ready.Reset();
    m_work.Set();
  }
  m_lock.Unlock();
}

// Reports the buffered range and, on request, draws it as text with a star at the given time. It
// returns with m_lock held, so each call must be paired with ReleaseBufferState. The map needs
// room for kBufferStateLength + 1 characters.
bool CAudioBufferizedDecoder::GetBufferState(double* first, double* last, char* map, double time) {
  m_lock.Lock();
  double f = -1, l = -1;
  if (!m_chunks.empty()) {
    f = m_chunks.begin()->first;
    l = m_chunks.rbegin()->first + Duration(*m_chunks.rbegin()->second);
  }
  if (first != nullptr) *first = f;
  if (last != nullptr) *last = l;
  if (map != nullptr) {
    map[0] = '[';
    std::memset(map + 1, ' ', kBufferStateLength - 2);
    map[kBufferStateLength - 1] = ']';
    map[kBufferStateLength] = '\0';
    if (!m_chunks.empty() && f <= time && time <= l) {
      size_t at = l > f ? static_cast<size_t>((time - f) * kBufferStateLength / (l - f)) : 0;
      // At time == l the division yields kBufferStateLength, the place of the terminator, so the
      // index is pulled back by one.
      if (at > kBufferStateLength - 1) at = kBufferStateLength - 1;
      map[at] = '*';
    }
  }
  return true;
}

// In milliseconds, and 0 while no media is open.
double CAudioBufferizedDecoder::GetDuration() {
  if (!m_navigator.IsOpen()) return 0;
  return static_cast<double>(m_navigator.OutMs() - m_navigator.InMs());
}

bool CAudioBufferizedDecoder::IsEof(double time) {
  // Compared in whole milliseconds with the rest cut off: against an end of 10000, a time of
  // 9.9996 gives 9999 and isn't yet the end.
  return m_navigator.IsOpen() && static_cast<int64_t>(time * 1000) >= m_navigator.OutMs();
}

bool CAudioBufferizedDecoder::IsBof(double time) {
  return m_navigator.IsOpen() && static_cast<int64_t>(time * 1000) <= m_navigator.InMs();
}

// Empties the buffer and seeds it with the first chunk, whose time goes to first. A non-zero
// result is the navigator's code, and first is then left unset.
int CAudioBufferizedDecoder::GotoStart(double* first) {
  EmptyBuffers();
  m_navigator.Lock();
  int r = m_navigator.GotoFirstTs(nullptr);
  if (r != 0) {
    LOG4CXX_INFO(AudioSourceLogger(), "GotoStart : Unable to navigate to first Ts");
  } else {
    double time = 0;
    int count = 0;
    r = m_navigator.GetNextSamples(&time, &count);
    if (r != 0) {
      LOG4CXX_INFO(AudioSourceLogger(), "GotoStart : Unable to get first Ts");
    } else {
      AddChunk(count, time);
      if (first != nullptr) *first = time;
    }
  }
  m_navigator.Unlock();
  return r;
}

// Goes past the last chunk and reads backward, so the final chunk is the one buffered.
int CAudioBufferizedDecoder::GotoEnd(double* last) {
  EmptyBuffers();
  m_navigator.Lock();
  int r = m_navigator.GotoLastTs(nullptr);
  if (r != 0) {
    LOG4CXX_INFO(AudioSourceLogger(), "GotoEnd : Unable to navigate to Last Ts");
  } else {
    double time = 0;
    int count = 0;
    r = m_navigator.GetPrevSamples(&time, &count);
    if (r != 0) {
      LOG4CXX_INFO(AudioSourceLogger(), "GotoEnd : Unable to get last Ts");
    } else {
      AddChunk(count, time);
      if (last != nullptr) *last = time;
    }
  }
  m_navigator.Unlock();
  return r;
}

// The time reported in found is the start the navigator gives for the chunk, which may differ from
// the time asked for.
int CAudioBufferizedDecoder::GotoTS(double time, double* found) {
  EmptyBuffers();
  m_navigator.Lock();
  int count = 0;
  double at = 0;
  const int r = m_navigator.GetSamplesAt(time, &count, &at);
  if (r != 0) {
    char text[96];
    std::snprintf(text, sizeof(text), "GotoTs : Unable to get this Tc : %f", time);
    LOG4CXX_INFO(AudioSourceLogger(), text);
  } else {
    AddChunk(count, at);
    if (found != nullptr) *found = at;
  }
  m_navigator.Unlock();
  return r;
}

// Fills the buffer on the calling thread, then hands over to the background thread. A direction of
// -1 keeps the current one. The result is the buffered span in milliseconds, and 0 for an empty
// buffer, where first and last are both -1.
double CAudioBufferizedDecoder::Preload(double preloadDurationMs, int direction) {
  // Stops a running fill early, so that the navigator lock below is soon free.
  m_abort.Set();
  auto wanted = static_cast<int64_t>(preloadDurationMs * kAudioSourceSampleRate / 1000);
  m_navigator.Lock();
  if (direction != -1) m_direction = direction;
  m_work.Reset();
  LOG4CXX_TRACE(AudioSourceLogger(), "CBaseAudioMapBufferizedDecoder::Preload preloading "
                                         << (m_direction == 1 ? "backward " : "forward ") << wanted << " audio samples");
  while (wanted > 0) {
    double time = 0;
    int count = 0;
    const auto start = std::chrono::steady_clock::now();
    const int r = m_direction == 1 ? m_navigator.GetPrevSamples(&time, &count) : m_navigator.GetNextSamples(&time, &count);
    LOG4CXX_TRACE(AudioSourceLogger(),
                  "CBaseAudioMapBufferizedDecoder::Preload GetNextSamples took " << MillisecondsSince(start) << " ms");
    if (r != 0) break;
    if (m_direction != 1 && m_limitOut != -1 && m_limitOut < time) {
      m_endReached = true;
      break;
    }
    if (m_direction == 1 && m_limitIn != -1 && m_limitIn > time) {
      m_endReached = true;
      break;
    }
    AddChunk(count, time);
    // An empty chunk still counts as one sample, so the loop ends even if the navigator keeps
    // returning nothing. For 200 ms at 48000, 9600 samples are wanted, which takes five chunks of
    // 1920.
    wanted -= count > 0 ? count : 1;
  }
  m_navigator.Unlock();
  double first = -1, last = -1;
  GetBufferState(&first, &last, nullptr, 0);
  const uint32_t total = m_totalSamples;
  ReleaseBufferState();
  // Clears the abort raised at the top, which might otherwise cut short the fill requested next.
  m_abort.Reset();
  if (m_endReached) {
    // No fill will follow at the end, so ready is set here. Otherwise the thread sets it after its
    // pass.
    m_ready.Set();
  } else {
    m_work.Set();
  }
  char text[128];
  std::snprintf(text, sizeof(text), "Preload END [ %.03f - %.03f - %li Samples bufferized ]", first, last,
                static_cast<long>(total));
  LOG4CXX_INFO(AudioSourceLogger(), text);
  return (last - first) * 1000;
}

// Turns the play direction without emptying the buffer. The abort comes before the lock, so a
// running fill gives way quickly.
void CAudioBufferizedDecoder::SetDirection(int direction) {
  if (direction == -1 || direction == m_direction) return;
  m_abort.Set();
  m_navigator.Lock();
  m_direction = direction;
  // Toggled rather than set: two turns with no fill in between cancel out, because the navigator
  // still stands where the first direction left it.
  m_resync = !m_resync;
  // The end that was reached belongs to the old direction.
  m_endReached = false;
  m_work.Set();
  m_navigator.Unlock();
}

// Returns 0 when ready and kSourceWaitTimeout otherwise. A negative time waits without limit.
int CAudioBufferizedDecoder::Wait4SourceReady(int milliseconds) {
  const uint32_t wait = milliseconds < 0 ? qvn::platform::kInfinite : static_cast<uint32_t>(milliseconds);
  return m_ready.Wait(wait) == WaitStatus::Signaled ? 0 : kSourceWaitTimeout;
}
