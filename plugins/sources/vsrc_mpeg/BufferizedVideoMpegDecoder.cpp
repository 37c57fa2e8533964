/*
 * Decodes an MPEG video stream ahead of playback into a map of converted pictures keyed by output
 * timecode, which a host looks up, locks and releases. A monitor thread fills the map forward or
 * backward on request, and OnFrameDecoded converts and inserts the decoded pictures. Positioning
 * calls go through Flush, which stops the running pass, empties the map and hands back the decode
 * lock for the rest of the call. The decode lock guards the navigator's position, the buffer lock
 * guards the map, and the token tells whether a population is running.
 */
#include "plugins/sources/vsrc_mpeg/BufferizedVideoMpegDecoder.h"

#include <cstdio>
#include <cstring>

#include "plugins/sources/framepool/FramePool.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/framework/SourceOptions.h"
#include "plugins/sources/framework/SourcePool.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

using qvn::platform::Event;
using qvn::platform::WaitStatus;

// Field counts per frame: two for systems 1 to 5, one for the rest, so that the timecode
// arithmetic below can step in whole frames in either kind.
uint32_t PerFrame(VrkTbx::VideoSystem vs) { return vs >= 1 && vs <= 5 ? 2u : 1u; }

// Moves a timecode by n frames: count 100 moved by -1 gives 98 where a frame has two counts and 99
// where it has one. The sum is made in 64 bits so that a step back past zero stops at 0 instead of
// wrapping. An invalid timecode is returned as it came.
CTimeCode Frames(CTimeCode tc, int64_t n) {
  if (!tc.IsValid()) return tc;
  const int64_t c = static_cast<int64_t>(tc.GetFieldCount()) + n * PerFrame(tc.GetVideoSystem());
  tc.SetFieldCount(c < 0 ? 0u : static_cast<uint32_t>(c));
  return tc;
}

}  // namespace

// ---------------------------------------------------------------- parameters

void CVsrc_mpegParameters::Defaults() {
  ubufferSize = 72;
  ubackGuardSize = 24;
  fileBuffersize = 262144;
  fileBuffersPreload = 0;
  decodeMode = 1;
}

// Starts from the defaults, so text that is null or does not parse leaves a usable set and only
// logs a warning. Sizes count map entries, not frames.
void CVsrc_mpegParameters::Load(int minimalBackGuard, const char* xml) {
  Defaults();
  std::string failure;
  MSXMLWrapper2::CXml doc;
  if (xml == nullptr || !doc.LoadXml(xml)) {
    failure = doc.GetLastError();
  } else {
    // -1 marks the guard as not given, so that it is derived from the buffer size read below and
    // not left at the default of 24.
    ubackGuardSize = -1;
    bool found = false;
    // The order matters: values under vsrc_mpeg are read second and override the shared ones.
    for (const char* name : {"//video_defaults", "//vsrc_mpeg"}) {
      auto node = doc.SelectSingleNode(name);
      if (!node) continue;
      found = true;
      if (auto n = node->SelectSingleNode("ubuffersize")) ubufferSize = std::atoi(n->GetText().c_str());
      if (auto n = node->SelectSingleNode("ubackguardsize")) ubackGuardSize = std::atoi(n->GetText().c_str());
    }
    if (ubufferSize < 1) ubufferSize = 72;
    // A guard below 2 or above the buffer size is replaced. With a buffer of 60 and no guard
    // given, it becomes 20, or 2 when the caller asks for a minimal one.
    if (ubackGuardSize < 2 || ubackGuardSize > ubufferSize) ubackGuardSize = minimalBackGuard ? 2 : ubufferSize / 3;
    if (found) {
      if (auto n = doc.SelectSingleNode("//vsrc_mpeg/filebuffersize")) fileBuffersize = std::atol(n->GetText().c_str());
      if (auto n = doc.SelectSingleNode("//vsrc_mpeg/filebufferspreload"))
        fileBuffersPreload = std::strtoul(n->GetText().c_str(), nullptr, 10);
    } else {
      failure = std::string("No Result from xpath search :") + xml;
    }
  }
  if (!failure.empty()) LOG4CXX_WARN(SourceLogger(), "WARNING\t CVsrc_mpegParameters::Load - " << failure);
  LOG4CXX_INFO(SourceLogger(), "INFO\t vsrc_mpeg ubufferSize=" << ubufferSize << " ubackGuardSize=" << ubackGuardSize
                                                             << " fileBuffersize=" << fileBuffersize
                                                             << " fileBuffersPreload=" << fileBuffersPreload);
}

// ---------------------------------------------------------------- source

CBufferizedVideoMpegDecoder::CBufferizedVideoMpegDecoder(std::string options)
    : CVideoMpegNavigator(0, 262144, 0, options), m_name(options), m_picture(new CM2VFrameInfo()) {
  // The navigator decodes into m_picture, and this must be in place before the thread starts,
  // because the monitor works on this object from its first pass.
  SetVideoTarget(&m_picture);
  SetDecodeMode(0);
  m_thread = std::make_unique<qvn::platform::Thread>(qvn::platform::Thread::Options{"vsrc_mpeg monitor", 0x10000},
                                                     [this] { ThreadBufferMonitor(); });
}

// The interrupt ends a running pass early and the quit event ends the monitor's loop. The map is
// emptied without the buffer lock, which is possible only because the monitor has been joined by
// then.
CBufferizedVideoMpegDecoder::~CBufferizedVideoMpegDecoder() {
  m_interrupt.Set();
  m_quit.Set();
  if (m_thread && m_thread->Join(kMonitorStopMs) != WaitStatus::Signaled) {
    // No forced termination: the monitor ends its pass, and is joined for good.
    LOG4CXX_WARN(SourceLogger(), "WARNING\t CBufferizedVideoMpegDecoder::~CBufferizedVideoMpegDecoder - TimeOut on thread Monitor\n");
    m_thread->join();
  }
  m_thread.reset();
  m_second.reset();
  for (auto& [tc, t] : m_buffer) ReturnToPool(t);
  m_buffer.clear();
}

// The pool is reached under its own lock, here and where targets are taken, so callers may hold
// the buffer lock or not.
void CBufferizedVideoMpegDecoder::ReturnToPool(CVideoTarget* target) {
  std::lock_guard<std::mutex> lock(m_poolLock);
  SourceVideoPool().delete_object(target);
}

// Stream system to output system, the direction needed before comparing a picture with a map key
// or a limit. StreamTime goes the other way, for handing a key or a host's timecode to the
// navigator.
CTimeCode CBufferizedVideoMpegDecoder::ToOutput(const CTimeCode& tc) const {
  return tc.IsValid() ? m_helper.ConvertTimeCode(tc, false) : tc;
}

CTimeCode CBufferizedVideoMpegDecoder::StreamTime(const CTimeCode& tc) const {
  CTimeCode out;
  RetagTimeCode(out, tc, CVideoMpegNavigator::GetVideoSystem());
  return out;
}

// Asked by the host while the monitor may be decoding.
bool CBufferizedVideoMpegDecoder::IsMpeg1() { return Decoder().StreamVersion() == 1; }

void CBufferizedVideoMpegDecoder::Configure(int minimalBackGuard, const char* xml) {
  m_parameters.Load(minimalBackGuard, xml);
  SetExtractorParameters(m_parameters.fileBuffersize, m_parameters.fileBuffersPreload);
}

// The value is stored as well as applied, because the monitor reads it when it starts and may not
// have got that far yet.
void CBufferizedVideoMpegDecoder::SetPriority(int priority) {
  m_priority = priority;
  if (m_thread) ApplySourceThreadPriority(m_thread->Id(), priority);
}

// Takes over the target and needs the buffer lock held. A target with an invalid timecode, or one
// whose key is already present, goes back to the pool, so the entry a host may be using is never
// replaced.
void CBufferizedVideoMpegDecoder::Insert(CVideoTarget* target) {
  const CTimeCode key = target->timeCode;
  if (!key.IsValid() || !m_buffer.emplace(key, target).second) ReturnToPool(target);
}

// The in limit is inclusive and the out limit exclusive. A picture outside them is decoded but not
// stored, so a successful decode call does not mean that the map has grown.
void CBufferizedVideoMpegDecoder::OnFrameDecoded(bool topFieldFirst) {
  ComputeTargetTimeCodes(m_useStreamTc);
  const CTimeCode converted = ToOutput(m_picture.timeCode);
  if (m_limitIn.IsValid() && converted < m_limitIn) return;
  if (m_limitOut.IsValid() && converted >= m_limitOut) return;
  CYUVFrame* picture = m_picture.GetFrame();
  if (picture == nullptr || picture->height == 0) return;
  const bool progressive = Decoder().GetHeaderInfo()->progressive_sequence != 0;
  if (progressive) {
    CVideoTarget* t = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_poolLock);
      t = SourceVideoPool().new_object();
    }
    // A coded height of 736 is cropped by 16 lines to 720. The interlaced branch crops 1088 by 8
    // to 1080.
    const int crop = picture->height == 736 ? -16 : 0;
    // Conversion runs before the buffer lock is taken, so a host's lookup is not held up by it.
    m_helper.ConvertFrame(&m_picture, false, t, nullptr, m_helper.ownOptions, false, 1, crop, 0);
    m_lock.Lock();
    Insert(t);
    m_lock.Unlock();
    return;
  }
  // An interlaced picture fills two targets and so takes two map entries, where a progressive one
  // takes one. Both go in under one hold of the lock, so no reader finds the picture half
  // inserted.
  CVideoTarget* t[2] = {nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(m_poolLock);
    t[0] = SourceVideoPool().new_object();
    t[1] = SourceVideoPool().new_object();
  }
  const int crop = picture->height == 1088 ? -8 : 0;
  m_helper.ConvertFrame(&m_picture, false, t[0], t[1], m_helper.ownOptions, true, topFieldFirst ? 1 : 0, crop, 0);
  m_lock.Lock();
  Insert(t[0]);
  Insert(t[1]);
  m_lock.Unlock();
}

// The caller must keep the returned lock until it has finished positioning, since the monitor
// could otherwise decode from a half-set position. Raising the interrupt before waiting for the
// lock keeps the wait short when a pass is running.
std::unique_lock<std::recursive_mutex> CBufferizedVideoMpegDecoder::Flush() {
  m_interrupt.Set();
  m_ready.Reset();
  std::unique_lock<std::recursive_mutex> decode(m_decodeLock);
  // The pass the interrupt was meant for is over; the next one runs whole.
  m_interrupt.Reset();
  // A request asked before this positioning is void, also one the monitor has
  // already woken for: it would fill from a position the host has left.
  m_populate.Drop();
  m_ready.Reset();  // a pass that ended just now signalled it
  m_lock.Lock();
  // A successful LockVideoTarget leaves the buffer lock held, so targets are not returned to the
  // pool while another thread still uses one.
  for (auto& [tc, t] : m_buffer) ReturnToPool(t);
  m_buffer.clear();
  m_prunePending = CTimeCode();
  m_lock.Unlock();
  return decode;
}

// Called by the monitor holding the buffer token and the decode lock.
int CBufferizedVideoMpegDecoder::PopulateForward() {
  int result = 0;
  // After a change of direction the decoder stands at the other end of the map. It is moved to the
  // frame after the last key, once per change, as the exchange resets the mark to -1.
  if (int forward = AVSource::Forward; m_resyncFor.compare_exchange_strong(forward, -1)) {
    m_lock.Lock();
    CTimeCode last = m_buffer.empty() ? CTimeCode() : m_buffer.rbegin()->first;
    m_lock.Unlock();
    if (last.IsValid()) DecodePicAt(Frames(StreamTime(last), 1), m_useStreamTc, 0, m_parameters.decodeMode, 0);
  }
  int attempts = 0;
  while (true) {
    m_lock.Lock();
    TakePendingPrune();
    const size_t n = m_buffer.size();
    m_lock.Unlock();
    // The size counts entries: with 72, an interlaced stream is full at 36 frames. The test comes
    // before the decode, so a pass starting at 71 entries can end at 73.
    if (n >= static_cast<size_t>(m_parameters.ubufferSize)) break;
    if (IsSignalled(m_interrupt)) {
      // The interrupt is set again so that it still stands after this test has seen it. Flush and
      // Preload clear it once they hold the decode lock.
      m_interrupt.Set();
      result = kInterrupted;
      LOG4CXX_INFO(SourceLogger(), "INFO\t CBufferizedVideoMpegDecoder::PopulateBufferForward - Stop buffering while populating forward");
      break;
    }
    // Pictures arrive in decoding order, so a reference picture may be followed by B pictures that
    // are shown before it. With the limit at count 100 and two counts per frame, a B picture ends
    // the pass from 100 on, any other only above 104.
    if (m_limitOut.IsValid()) {
      const CTimeCode at = m_picture.timeCode;
      const CM2VFrameInfo* fi = GetVideoTargetFrameInfos();
      const bool wasB = fi != nullptr && fi->pictureCodingType == 3;
      if (wasB ? at >= StreamTime(m_limitOut) : at > Frames(StreamTime(m_limitOut), 2)) break;
    }
    const int r = DecodeNextPic(m_parameters.decodeMode, 0);
    // Pictures that are not stored, such as those with repeated timecodes, would keep the loop
    // from ever filling the map. With a size of 72 the pass gives up at its 74th decode call.
    if (attempts++ > m_parameters.ubufferSize) {
      LOG4CXX_WARN(SourceLogger(), "WARNING\t Time out while populating buffer - probably bad timecoded stream encountered !!!");
      result = -1;
      break;
    }
    if (r != 0) {
      result = r;
      break;
    }
  }
  return result;
}

// Called by the monitor holding the buffer token and the decode lock.
int CBufferizedVideoMpegDecoder::PopulateBackward() {
  int result = 0;
  int64_t step = 1;
  // After a change of direction the decoder is first brought back to the picture of the first key,
  // the end from which this pass grows.
  if (int backward = AVSource::Backward; m_resyncFor.compare_exchange_strong(backward, -1)) {
    m_lock.Lock();
    const CTimeCode first = m_buffer.empty() ? CTimeCode() : m_buffer.begin()->first;
    m_lock.Unlock();
    if (first.IsValid()) result = DecodePicAt(StreamTime(first), m_useStreamTc, 0, m_parameters.decodeMode, 0);
  }
  while (result == 0) {
    m_lock.Lock();
    TakePendingPrune();
    const size_t n = m_buffer.size();
    const CTimeCode first = m_buffer.empty() ? CTimeCode() : m_buffer.begin()->first;
    m_lock.Unlock();
    if (n >= static_cast<size_t>(m_parameters.ubufferSize)) break;
    // An empty map gives no key to step back from, so a sequence is decoded to obtain one. If the
    // limits let nothing of it in, the pass ends here and does not repeat the same decode.
    if (!first.IsValid()) {
      result = DecodeNextSeq(1, 0, 1);
      if (result != 0) break;
      m_lock.Lock();
      const bool empty = m_buffer.empty();
      m_lock.Unlock();
      if (empty) {
        LOG4CXX_WARN(SourceLogger(), "Buffering outside limit!");
        break;
      }
      continue;
    }
    if (IsSignalled(m_interrupt)) {
      m_interrupt.Set();
      result = kInterrupted;
      LOG4CXX_INFO(SourceLogger(), "INFO\t CBufferizedVideoMpegDecoder::PopulateBufferBackward - Stop buffering while populating backward");
      break;
    }
    // Once the decoder stands at or before the in limit, earlier pictures would all be refused.
    if (m_limitIn.IsValid() && ToOutput(m_picture.timeCode) <= m_limitIn) break;
    const CTimeCode key = StreamTime(first);
    const CTimeCode firstFrame = key.IsSecondField() ? Frames(key, 0) : key;
    // Checked before the subtraction: there must be at least step frames below the first key, and
    // that key must lie after the stream's first timecode. Otherwise the pass ends with -2.
    if (static_cast<int64_t>(firstFrame.GetFieldCount()) < step * PerFrame(key.GetVideoSystem()) ||
        !(firstFrame > TCFirst(m_useStreamTc))) {
      result = -2;
      break;
    }
    // The mask drops the field bit before stepping: with two counts per frame, a first key of 101
    // becomes 100 and a step of 1 asks for 98. With one count per frame the mask changes nothing.
    const CTimeCode want = Frames(CTimeCode(firstFrame.GetFieldCount() & ~(PerFrame(key.GetVideoSystem()) - 1), key.GetVideoSystem()), -step);
    result = DecodePicAt(want, m_useStreamTc, 0, m_parameters.decodeMode, 0);
    m_lock.Lock();
    const CTimeCode now = m_buffer.empty() ? CTimeCode() : m_buffer.begin()->first;
    m_lock.Unlock();
    // Nothing new before the first key: look one frame further back next time.
    if (!(now < first)) ++step;
    // The step is not set back after a success, so a pass ends once 50 looks in total have brought
    // nothing earlier. The result stays that of the last decode.
    if (step > 50) break;
  }
  return result;
}

// Waits for quit, interrupt or a populate request, and runs one pass per request. The token is
// taken before the decode lock and held for the whole pass; a host's release that finds it taken
// leaves its prune to the pass.
void CBufferizedVideoMpegDecoder::ThreadBufferMonitor() {
  ApplySourceThreadPriority(qvn::platform::CurrentThreadId(), m_priority.load());
  Event* waits[3] = {&m_quit, &m_interrupt, &m_populate.Event()};
  for (;;) {
    const qvn::platform::WaitResult w = qvn::platform::WaitForEvents(waits, false, qvn::platform::kInfinite);
    if (w.status != WaitStatus::Signaled || w.index == 0) return;
    // An interrupt that arrives between passes has nothing to stop.
    if (w.index == 1) continue;
    // This counter and m_populatesHandled differ while a round is under way. A round whose request
    // was dropped counts as handled too.
    m_populatesTaken.fetch_add(1);
    m_token.Wait(qvn::platform::kInfinite);
    {
      std::lock_guard<std::recursive_mutex> decode(m_decodeLock);
      // A positioning that ran while this thread waited for the decode lock
      // dropped the request: the buffer is the positioning's now. The wait
      // consumed the request; one made during the pass stays for the next round.
      if (m_populate.Take()) {
        if (CVideoMpegNavigator::IsOpen()) {
          if (m_direction == AVSource::Forward) {
            PopulateForward();
          } else if (m_direction == AVSource::Backward) {
            PopulateBackward();
          } else {
            LOG4CXX_ERROR(SourceLogger(), "ERROR\t Unrecognised buffering direction");
          }
        }
        // Signalled whatever the pass returned, and also when no stream is open, so a waiting host
        // wakes and looks at what the map holds.
        m_ready.Set();
      }
    }
    m_token.Set();
    m_populatesHandled.fetch_add(1);
  }
}

bool CBufferizedVideoMpegDecoder::IsOpen() { return CVideoMpegNavigator::IsOpen(); }

bool CBufferizedVideoMpegDecoder::Open(const char* path, const char* options) {
  LOG4CXX_INFO(SourceLogger(), "INFO\t Opening " << LoggedMedia(path) << " with params : " << (options ? options : ""));
  m_helper.optionTexts.clear();
  ParseOptionText(options, &m_helper.optionTexts);
  ReadOutputOptions(m_helper.optionTexts, m_helper.ownOptions);
  // From here to the return the monitor cannot decode, so the timecode mode, the limits and the
  // stream change together from its point of view.
  const auto decode = Flush();
  m_options = options != nullptr ? options : "";
  // Timecodes come from the stream unless --calc_tc is given. The choice is passed to the
  // navigator's calls from then on, so keys and positions stay comparable.
  m_useStreamTc = m_options.find("--calc_tc") == std::string::npos ? 1 : 0;
  const int sync = m_options.find("--sync_pts_to_timecode") != std::string::npos ? 1 : 0;
  CBaseVideoSource::SetLimits(nullptr, nullptr);
  // Forgotten so that the first range read on the new medium is not reported as a change.
  m_lastOut = CTimeCode();
  return CVideoMpegNavigator::Open(path != nullptr ? path : "", -1, sync);
}

void CBufferizedVideoMpegDecoder::Close() {
  const auto decode = Flush();
  m_second.reset();
  CVideoMpegNavigator::Close();
  CBaseVideoSource::SetLimits(nullptr, nullptr);
}

// The navigator runs ahead of playback, so its own end is not enough: the asked timecode must also
// lie past the last key. An empty map or a null timecode gives false. IsBof mirrors this at the
// first key.
bool CBufferizedVideoMpegDecoder::IsEof(const CTimeCode* tc) {
  if (tc == nullptr) return false;
  m_lock.Lock();
  const bool r = CVideoMpegNavigator::IsEof() && !m_buffer.empty() && *tc > m_buffer.rbegin()->first;
  m_lock.Unlock();
  return r;
}

bool CBufferizedVideoMpegDecoder::IsBof(const CTimeCode* tc) {
  if (tc == nullptr) return false;
  m_lock.Lock();
  const bool r = CVideoMpegNavigator::IsBof() && !m_buffer.empty() && *tc < m_buffer.begin()->first;
  m_lock.Unlock();
  return r;
}

int CBufferizedVideoMpegDecoder::GotoStart(CTimeCode* reached) {
  const auto decode = Flush();
  const int r = DecodeFirstPic(m_parameters.decodeMode, 0);
  if (r == 0 && reached != nullptr) {
    ComputeTargetTimeCodes(m_useStreamTc);
    CTimeCode out = ToOutput(TCFirst(m_useStreamTc));
    // With this scan setting, a stream of one count per frame puts two pictures in an output
    // frame. If the first picture falls on a second field, one more is decoded so that the
    // reported start opens an output frame.
    if (m_helper.ownOptions[CAVSourceHelper::OutputOptions::kScan] == 0 && CVideoMpegNavigator::GetVideoSystem() > 5 &&
        out.IsSecondField()) {
      DecodeNextPic(m_parameters.decodeMode, 0);
      ComputeTargetTimeCodes(m_useStreamTc);
      out = ToOutput(m_picture.timeCode);
    }
    *reached = out;
  }
  return r;
}

int CBufferizedVideoMpegDecoder::GotoEnd(CTimeCode* reached) {
  const auto decode = Flush();
  const int r = DecodeLastPic(m_parameters.decodeMode, 0);
  if (r == 0 && reached != nullptr) {
    m_lock.Lock();
    // The picture decoded last need not be the one shown last, so the highest key is preferred.
    // The decoder's own timecode serves only when nothing was stored.
    CTimeCode last = m_buffer.empty() ? CTimeCode() : m_buffer.rbegin()->first;
    m_lock.Unlock();
    if (!last.IsValid()) {
      ComputeTargetTimeCodes(m_useStreamTc);
      last = m_picture.timeCode;
    }
    *reached = ToOutput(last);
  }
  return r;
}

int CBufferizedVideoMpegDecoder::GotoTC(const CTimeCode* wanted, CTimeCode* reached) {
  if (wanted == nullptr) return -1;
  CTimeCode tc = StreamTime(*wanted);
  // The decoder is asked for a frame, so a wanted second field is reduced to the first field of
  // its frame.
  if (tc.IsValid()) tc.SetSecondField(false);
  const auto decode = Flush();
  const int r = DecodePicAt(tc, m_useStreamTc, 0, m_parameters.decodeMode, 0);
  // For -1 and -2 the decoder's actual position is still reported, while the code is returned
  // unchanged. After other errors the caller's timecode is left untouched.
  if (r == 0 || r == -1 || r == -2) {
    ComputeTargetTimeCodes(m_useStreamTc);
    if (reached != nullptr) *reached = ToOutput(m_picture.timeCode);
  }
  if (r != 0) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "WARNING\t CBufferizedVideoMpegDecoder::GotoTC - failed to reach %d (reached %d) returned error %d",
                  static_cast<int>(tc.GetFieldCount()), static_cast<int>(m_picture.timeCode.GetFieldCount()), r);
    LOG4CXX_WARN(SourceLogger(), text);
  }
  return r;
}

// Fetches the group around the wanted timecode and reports where the decoder ended up, which may
// be another picture than the one asked for. GotoTC serves as the fallback when that place lies
// outside the limits.
int CBufferizedVideoMpegDecoder::FetchTC(const CTimeCode* wanted, CTimeCode* reached) {
  if (wanted == nullptr) return -1;
  CTimeCode tc = StreamTime(*wanted);
  if (tc.IsValid()) tc.SetSecondField(false);
  const auto decode = Flush();
  const int r = FetchGOP(tc, m_useStreamTc);
  if (r == 0) {
    ComputeTargetTimeCodes(m_useStreamTc);
    const CTimeCode got = ToOutput(m_picture.timeCode);
    if ((m_limitIn.IsValid() && got < m_limitIn) || (m_limitOut.IsValid() && got >= m_limitOut)) {
      LOG4CXX_WARN(SourceLogger(), "WARNING\t CBufferizedVideoMpegDecoder::FetchTC " << tc.GetFieldCount() << " (reached "
                                                                                   << got.GetFieldCount()
                                                                                   << ") out of limits. Do GotoTC instead");
      // GotoTC flushes again while this call still holds the decode lock, which works because that
      // mutex is recursive.
      return GotoTC(wanted, reached);
    }
    if (reached != nullptr) *reached = got;
    return 0;
  }
  LOG4CXX_WARN(SourceLogger(), "WARNING\t CBufferizedVideoMpegDecoder::FetchTC - failed to reach "
                                   << tc.GetFieldCount() << " (reached " << m_picture.timeCode.GetFieldCount()
                                   << ") returned error " << r);
  return r;
}

// The system the host sees, which can differ from the stream's. Map keys are in this one.
int CBufferizedVideoMpegDecoder::GetVideoSystem() {
  return m_helper.AdaptVideoSystem(CVideoMpegNavigator::GetVideoSystem(), false);
}

double CBufferizedVideoMpegDecoder::GetDuration() {
  // Where stream and output systems pair up differently, the length is measured between the
  // converted end points. The decode lock is taken because the monitor may be moving the
  // navigator.
  if (m_helper.ownOptions[CAVSourceHelper::OutputOptions::kScan] == 0 && CVideoMpegNavigator::GetVideoSystem() > 5) {
    std::lock_guard<std::recursive_mutex> decode(m_decodeLock);
    const CTimeCode a = ToOutput(TCFirst(0)), b = ToOutput(TCLast(0));
    if (!a.IsValid() || !b.IsValid() || !(b > a)) return 0;
    return TcToMilliseconds(b) - TcToMilliseconds(a);
  }
  unsigned long ms = 0;
  GetFileDuration(&ms);
  return static_cast<double>(ms);
}

// On success this returns with the buffer lock held, and the caller must release it when done with
// the target. On null the lock is already released and must not be released again.
CVideoTarget* CBufferizedVideoMpegDecoder::LockVideoTarget(const CTimeCode* tc, int waitMs) {
  if (tc == nullptr) return nullptr;
  // The wait comes before the buffer lock, which the monitor needs for inserting. Its result is
  // ignored, since the picture may be in the map even though no pass has ended in time.
  if (waitMs != 0) Wait4SourceReady(waitMs);
  m_lock.Lock();
  CTimeCode key = *tc;
  if (IsMpeg1() && key.IsValid()) key.SetSecondField(false);
  m_lastRequested = key;
  auto it = m_buffer.find(key);
  if (it != m_buffer.end()) return it->second;
  CTimeCode first, last;
  // LockRange takes the buffer lock a second time on this thread, and UnlockRange gives back only
  // that inner hold.
  LockRange(&first, &last, nullptr, nullptr);
  UnlockRange();
  char text[200];
  std::snprintf(text, sizeof text,
                "WARNING\t CBufferizedVideoMpegDecoder::LockVideoTarget - Failed to get Fields (TC = %d) Range[%d,%d]",
                static_cast<int>(tc->GetFieldCount()), static_cast<int>(first.GetFieldCount()),
                static_cast<int>(last.GetFieldCount()));
  LOG4CXX_WARN(SourceLogger(), text);
  m_lock.Unlock();
  return nullptr;
}

// Called with the buffer lock held.
void CBufferizedVideoMpegDecoder::Prune(const CTimeCode& tc) {
  CTimeCode key = tc;
  if (IsMpeg1()) key.SetSecondField(false);
  const size_t guard = static_cast<size_t>(m_parameters.ubackGuardSize);
  if (m_direction == AVSource::Forward) {
    size_t before = static_cast<size_t>(std::distance(m_buffer.begin(), m_buffer.lower_bound(key)));
    while (before > guard) {
      ReturnToPool(m_buffer.begin()->second);
      m_buffer.erase(m_buffer.begin());
      --before;
    }
  } else {
    auto at = m_buffer.upper_bound(key);
    size_t after = static_cast<size_t>(std::distance(at, m_buffer.end()));
    while (after > guard) {
      auto last = std::prev(m_buffer.end());
      ReturnToPool(last->second);
      m_buffer.erase(last);
      --after;
    }
  }
}

// Called with the buffer lock held, by a population that holds the token.
void CBufferizedVideoMpegDecoder::TakePendingPrune() {
  if (!m_prunePending.IsValid()) return;
  Prune(m_prunePending);
  m_prunePending = CTimeCode();
}

// Ends the hold that LockVideoTarget left on the buffer lock, also when the timecode is null or
// invalid; such a call prunes nothing but still asks for a refill.
void CBufferizedVideoMpegDecoder::UnlockVideoTargetsBefore(const CTimeCode* tc) {
  if (tc != nullptr && tc->IsValid()) {
    // The token is free when no population runs. It is then taken for this prune and put back.
    if (IsSignalled(m_token)) {
      Prune(*tc);
      m_prunePending = CTimeCode();
      m_token.Set();
    } else {
      // A population runs: it prunes for this release before its next picture,
      // so that a full buffer does not wait for a release that already came.
      m_prunePending = *tc;
    }
  }
  // The reset must precede the request, or it could wipe out the signal of the very pass that the
  // request starts.
  m_ready.Reset();
  m_populate.Ask();
  m_lock.Unlock();
}

// Leaves the buffer lock held until UnlockRange, so the range stays true while the caller uses it.
// An empty map gives invalid timecodes and an empty text.
bool CBufferizedVideoMpegDecoder::LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) {
  m_lock.Lock();
  if (first != nullptr) *first = m_buffer.empty() ? CTimeCode() : m_buffer.begin()->first;
  if (last != nullptr) *last = m_buffer.empty() ? CTimeCode() : m_buffer.rbegin()->first;
  if (map != nullptr) {
    // One letter per entry at its distance from the first (frames for frame pictures).
    std::string text;
    if (!m_buffer.empty()) {
      const CM2VFrameInfo* fi = dynamic_cast<const CM2VFrameInfo*>(m_buffer.begin()->second->GetInfos());
      const uint32_t unit = (fi != nullptr && fi->pictureStructure == 3) ? PerFrame(m_buffer.begin()->first.GetVideoSystem()) : 1;
      const uint32_t base = m_buffer.begin()->first.GetFieldCount();
      CTimeCode now = current != nullptr ? *current : CTimeCode();
      if (now.IsValid()) now.SetSecondField(false);
      for (auto& [key, target] : m_buffer) {
        // With a first key of 100 and two counts per slot, key 104 goes to slot 2, and slot 1
        // becomes a space if nothing lies between them.
        const size_t at = (key.GetFieldCount() - base) / unit;
        if (at >= kMapLetters) break;  // the host's map holds no more
        if (text.size() < at) text.resize(at, ' ');
        const CM2VFrameInfo* ti = dynamic_cast<const CM2VFrameInfo*>(target->GetInfos());
        const int type = ti != nullptr ? ti->pictureCodingType : 0;
        char letter = type >= 1 && type <= 4 ? "ipbd"[type - 1] : '?';
        if (now.IsValid() && key == now) letter = static_cast<char>(letter - 'a' + 'A');
        if (text.size() == at) {
          text += letter;
        } else {
          text[at] = letter;
        }
      }
    }
    // The caller's array must hold kMapLetters characters and the terminator.
    std::memcpy(map, text.c_str(), text.size() + 1);
  }
  return true;
}

// -1 keeps the present direction. On a change the resync mark is set before the request, so that
// the pass it wakes repositions the decoder before decoding on.
void CBufferizedVideoMpegDecoder::SetDirection(AVSource::Direction direction) {
  if (direction == -1) return;
  const bool changed = direction != m_direction;
  m_direction = direction;
  if (changed) m_resyncFor = direction;
  if (changed) m_populate.Ask();
}

// Decodes on the caller's thread and returns the number of successful decode calls, which is not
// the number of entries gained. The pending request is dropped and a running pass interrupted
// first, so that the decode lock comes free soon; the monitor is asked to carry on at the end.
int CBufferizedVideoMpegDecoder::Preload(int frames, int direction) {
  m_populate.Drop();
  m_interrupt.Set();
  if (direction != -1) m_direction = static_cast<AVSource::Direction>(direction);
  std::lock_guard<std::recursive_mutex> decode(m_decodeLock);
  int decoded = 0;
  if (m_direction == AVSource::Forward) {
    int count = frames;
    if (m_limitOut.IsValid()) {
      const CTimeCode now = ToOutput(m_picture.timeCode);
      // Frames left before the out limit: at count 100 with the limit at 120 and two counts per
      // frame, at most 10 are decoded. Past the limit it is 0.
      const int64_t left = now > m_limitOut ? 0 : (int64_t(m_limitOut.GetFieldCount()) - now.GetFieldCount()) / PerFrame(now.GetVideoSystem());
      if (left < count) count = static_cast<int>(left);
    }
    for (int i = 0; i < count; ++i) {
      if (DecodeNextPic(m_parameters.decodeMode, 0) != 0) break;
      ++decoded;
    }
  } else {
    const CTimeCode now = ToOutput(m_picture.timeCode);
    // The step back is made only if that many frames exist below the present position, as the
    // count cannot go under zero.
    if (now.IsValid() && now.GetFieldCount() >= static_cast<uint32_t>(frames) * PerFrame(now.GetVideoSystem())) {
      const CTimeCode back = Frames(now, -frames);
      DecodePicAt(StreamTime(back), m_useStreamTc, 0, m_parameters.decodeMode, 0);
    }
    for (int i = 0; i < 2 * frames; ++i) {
      if (m_limitIn.IsValid() && ToOutput(m_picture.timeCode) <= m_limitIn) break;
      if (DecodeNextPic(m_parameters.decodeMode, 0) != 0) break;
      ++decoded;
    }
  }
  m_interrupt.Reset();
  m_populate.Ask();
  return decoded;
}

// Gives the range with an exclusive end, in output timecodes. A closed source gives -1 and leaves
// the arguments untouched.
int CBufferizedVideoMpegDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool* changed) {
  if (!IsOpen()) return -1;
  CTimeCode first = TCFirst(m_useStreamTc);
  CTimeCode end;
  if (m_options.find("-refresh_limits") == std::string::npos) {
    end = first;
    const double ms = GetDuration();
    // Turns the duration into field counts, rounded to the nearest: 2000 ms with frames of 0.04 s
    // and two counts each adds 2 / 0.02 = 100.
    end.SetFieldCount(first.GetFieldCount() +
                      static_cast<uint32_t>(ms / 1000.0 / (first.GetFrameDuration() / PerFrame(first.GetVideoSystem())) + 0.5));
  } else {
    // A growing file: a second source reads its current end.
    std::string path = GetFileName();
    const size_t alt = m_options.find("-alt_path=");
    if (alt != std::string::npos) {
      const size_t from = alt + std::strlen("-alt_path=");
      // The path runs to the next space, semicolon or comma, or to the end of the options.
      const size_t to = m_options.find_first_of(" ;,", from);
      path = m_options.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    // The second source is kept between calls but reopened each time, so that the end is read
    // afresh. It gets the same options, yet only GotoEnd is called on it, so it does not create a
    // further source.
    if (!m_second) {
      m_second = std::make_unique<CBufferizedVideoMpegDecoder>(m_name);
      if (m_second->Open(path.c_str(), m_options.c_str())) m_second->GotoEnd(&end);
    } else {
      m_second->Close();
      if (m_second->Open(path.c_str(), m_options.c_str())) m_second->GotoEnd(&end);
    }
    if (end.IsValid()) {
      end.SetSecondField(false);
      // GotoEnd names the last picture, so one frame is added for the exclusive end: count 249 is
      // reduced to 248 and becomes 250.
      end.SetFieldCount(end.GetFieldCount() + PerFrame(end.GetVideoSystem()));
    }
    if (!m_lastOut.IsValid() || m_lastOut != end) {
      // The flag is only ever raised here, so the caller must clear it beforehand. The first
      // reading after Open has nothing to compare with and raises nothing.
      if (m_lastOut.IsValid() && changed != nullptr) *changed = true;
    }
    m_lastOut = end;
  }
  if (in != nullptr) *in = ConvertTimeCodeForward(m_helper, first, false);
  if (out != nullptr) *out = ConvertTimeCodeBackward(m_helper, end, false);
  return 0;
}

// Gives 0 when a pass has signalled and 258 for every other outcome of the wait.
int CBufferizedVideoMpegDecoder::Wait4SourceReady(int timeoutMs) {
  return m_ready.Wait(static_cast<uint32_t>(timeoutMs)) == WaitStatus::Signaled ? 0 : 258;
}

// A copy in ascending order, taken under the lock; the monitor may change the map as soon as it is
// returned.
std::vector<CTimeCode> CBufferizedVideoMpegDecoder::BufferedTimeCodes() {
  std::vector<CTimeCode> out;
  m_lock.Lock();
  for (auto& [tc, t] : m_buffer) out.push_back(tc);
  m_lock.Unlock();
  return out;
}
