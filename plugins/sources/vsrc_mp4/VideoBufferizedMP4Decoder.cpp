/*
 * Serves decoded frames to a host from a timecode-ordered map that a background thread fills in
 * the play direction. The navigator base decodes and calls DeliverDecodedFrame, which converts a
 * picture into a pooled target and files it; the host reads with LockVideoTarget and lets go with
 * UnlockVideoTargetsBefore, which trims and asks for more. Jumps run between Flush and Resume, on
 * the caller's thread. Decoding is guarded by the navigator's lock, the map by m_lock and the pool
 * by m_poolLock, taken in that order, with m_eventLock innermost.
 */
#include "plugins/sources/vsrc_mp4/VideoBufferizedMP4Decoder.h"

#include <chrono>
#include <cstring>
#include <regex>

#include "plugins/sources/framepool/FramePool.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/framework/SourcePool.h"

namespace {

// The decimal text of the first child element NAME of the element text.
bool ChildValue(const std::string& element, const std::string& name, int& out) {
  // The name goes into the pattern unescaped, so it must hold no regex characters. Spaces around
  // the number are accepted, other text is not.
  const std::regex re("<" + name + ">\\s*(-?[0-9]+)\\s*</" + name + ">");
  std::smatch m;
  if (!std::regex_search(element, m, re)) return false;
  // A number too large for int makes stoi throw; Load catches that.
  out = std::stoi(m[1].str());
  return true;
}

// The first element NAME of the text, with its content.
bool Element(const std::string& text, const std::string& name, std::string& out) {
  // The tag must match exactly, so an element with attributes is not found. The result starts with
  // the opening tag and stops before the closing one.
  const size_t open = text.find("<" + name + ">");
  if (open == std::string::npos) return false;
  const size_t close = text.find("</" + name + ">", open);
  if (close == std::string::npos) return false;
  out = text.substr(open, close - open);
  return true;
}

}  // namespace

void CVmp4Parameters::Load(bool flag, const char* xml) {
  bufferSize = 72;
  backGuard = 24;
  const std::string text = xml != nullptr ? xml : "";
  try {
    std::string defaults;
    std::string own;
    const bool hasDefaults = Element(text, "video_defaults", defaults);
    const bool hasOwn = Element(text, "vmp4", own);
    // Thrown before backGuard is touched, so a text with neither element keeps 72 and 24.
    if (!hasDefaults && !hasOwn) throw std::runtime_error("No Result from xpath search :" + text);
    // Marks the guard as not given, so that the range check below replaces it unless an element
    // sets it.
    backGuard = -1;
    // The own element comes second and so overrides the defaults. A buffer size outside 1 to 10000
    // is skipped and leaves the earlier value in place.
    for (const std::string* e : {&defaults, &own}) {
      int v = 0;
      if (ChildValue(*e, "ubuffersize", v) && v > 0 && v <= 10000) bufferSize = v;
      if (ChildValue(*e, "ubackguardsize", v)) backGuard = v;
    }
    // With a buffer of 60 and no guard given, the guard becomes 2 with flag and 60 / 3 = 20
    // without.
    if (backGuard < 2 || backGuard > bufferSize) backGuard = flag ? 2 : bufferSize / 3;
    // A third of a small buffer can fall under the minimum: 5 / 3 gives 1, which is raised to 2.
    if (backGuard < 2) backGuard = 2;
  } catch (const std::exception& e) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\t CVmp4Parameters::ReadFromXML - " << e.what());
    // Reached with -1 when a number failed to parse before any guard was read; values read up to
    // then are kept.
    if (backGuard < 0) backGuard = 2;
  }
  LOG4CXX_INFO(SourceLogger(), "INFO\t vmp4 ubufferSize=" << bufferSize << " ubackGuardSize=" << backGuard);
}

CVideoBufferizedMP4Decoder::CVideoBufferizedMP4Decoder(std::string creationText)
    : CVideoMP4Navigator(creationText) {
  // Moved here because the base constructor has taken its own copy by now.
  m_text = std::move(creationText);
}

// Close has to run in this destructor: the fill thread uses this class's members and its
// DeliverDecodedFrame, which are gone by the time the base destructor runs.
CVideoBufferizedMP4Decoder::~CVideoBufferizedMP4Decoder() { Close(); }

// The fill thread and waiting hosts share one condition variable, hence the wake-up of all.
// Callers may already hold the navigator, map or pool lock, so no other lock may be taken while
// m_eventLock is held.
void CVideoBufferizedMP4Decoder::SetEvent(bool Events::*which, bool on) {
  std::lock_guard<std::mutex> guard(m_eventLock);
  m_events.*which = on;
  m_changed.notify_all();
}

CTimeCode CVideoBufferizedMP4Decoder::Frame(const CTimeCode& tc, int frames) const {
  CTimeCode out = tc;
  // A step back is turned into a positive count for SubtractFields: -1 subtracts the counts of one
  // frame.
  if (frames >= 0)
    out.AddFields(FramesToCounts(frames));
  else
    out.SubtractFields(FramesToCounts(-frames));
  return out;
}

CTimeCode CVideoBufferizedMP4Decoder::ToMedia(const CTimeCode& tc) const {
  CTimeCode out;
  RetagTimeCode(out, tc, System());
  return out;
}

bool CVideoBufferizedMP4Decoder::InterlacedOnFieldRate() const {
  // Relies on the order of the video system values: those above VS_NTSC count as field-rate.
  return m_helper.ownOptions[CAVSourceHelper::OutputOptions::kScan] == 0 && System() > VrkTbx::VS_NTSC;
}

bool CVideoBufferizedMP4Decoder::ProgressiveOnFrameRate() const {
  return m_helper.ownOptions[CAVSourceHelper::OutputOptions::kScan] == 1 && System() <= VrkTbx::VS_NTSC;
}

size_t CVideoBufferizedMP4Decoder::MapCount() {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  return m_map.size();
}

void CVideoBufferizedMP4Decoder::Configure(int flag, const char* text) { m_params.Load(flag != 0, text); }

void CVideoBufferizedMP4Decoder::SetPriority(int priority) { m_priority = priority; }

bool CVideoBufferizedMP4Decoder::IsOpen() { return HasReader(); }

bool CVideoBufferizedMP4Decoder::Open(const char* path, const char* options) {
  // Ends the previous thread and empties the map before options and flags are reset, so a second
  // Open starts with no old frames.
  Close();
  m_helper.optionTexts.clear();
  m_helper.ownOptions = CAVSourceHelper::OutputOptions();
  ParseOptionText(options, &m_helper.optionTexts);
  ReadOutputOptions(m_helper.optionTexts, m_helper.ownOptions);
  int fileType = 0;
  const auto it = m_helper.optionTexts.find("--filetype");
  if (it != m_helper.optionTexts.end()) {
    try {
      fileType = std::stoi(it->second);
    } catch (const std::exception&) {
      fileType = 0;
    }
  }
  if (path == nullptr || !CVideoMP4Navigator::Open(path, fileType)) return false;
  {
    std::lock_guard<std::mutex> guard(m_eventLock);
    // Close leaves quit set, and a new thread would end at once if it were not cleared here. With
    // fill off too, the thread sleeps until Preload, SetDirection or UnlockVideoTargetsBefore asks
    // for frames.
    m_events = Events();
  }
  m_endReached = false;
  m_directionChanged = false;
  m_thread = qvn::platform::Thread(qvn::platform::Thread::Options{"vsrc_mp4 fill"}, [this] { PopulateBuffer(); });
  return true;
}

void CVideoBufferizedMP4Decoder::Close() {
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> guard(m_eventLock);
      m_events.fill = false;
      // The thread looks at quit between steps, so a decode in progress finishes before the join
      // can succeed.
      m_events.quit = true;
      m_changed.notify_all();
    }
    if (m_thread.Join(5000) != qvn::platform::WaitStatus::Signaled) {
      LOG4CXX_ERROR(SourceLogger(), "*************** HARD Terminating Thread !! *****************");
      m_thread.detach();
    }
  }
  {
    VrkTbx::CScopeCriticalSection guard(&m_lock);
    std::lock_guard<std::mutex> pool(m_poolLock);
    // The map owns its targets, so each one goes back to the pool before the entries are dropped.
    for (auto& [tc, target] : m_map) SourceVideoPool().delete_object(target);
    m_map.clear();
  }
  CVideoMP4Navigator::Close();
}

void CVideoBufferizedMP4Decoder::DeliverDecodedFrame(CVideoTarget& frame) {
  CVideoTarget* target = nullptr;
  {
    std::lock_guard<std::mutex> pool(m_poolLock);
    target = SourceVideoPool().new_object();
  }
  // Converted before m_lock is taken, so the host can go on reading the map during the conversion.
  const int rc = m_helper.ConvertFrame(&frame, false, target, nullptr, m_helper.ownOptions, false, 1, 0, 0);
  if (rc != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBufferizedMP4Decoder - output conversion failed (" << rc << ")");
    std::lock_guard<std::mutex> pool(m_poolLock);
    SourceVideoPool().delete_object(target);
    return;
  }
  // The map is keyed by the target's own timecode: the output system's, as
  // the host asks for it.
  const CTimeCode key = target->timeCode;
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  // If the timecode is already buffered, the older target stays and the new one goes back to the
  // pool. Seeks decode the same pictures again, and pointers to the first copy must remain valid.
  if (!m_map.emplace(key, target).second) {
    std::lock_guard<std::mutex> pool(m_poolLock);
    SourceVideoPool().delete_object(target);
  }
  // The flag is assigned rather than just raised: a seek may deliver several frames, and the last
  // one decides. Without a valid limit for the direction it is left as it was.
  if (m_direction == AVSource::Forward) {
    if (m_limitOut.IsValid()) m_endReached = key >= m_limitOut;
  } else if (m_limitIn.IsValid()) {
    m_endReached = key < m_limitIn;
  }
}

// A field-rate picture played interlaced is one field of the output: the
// output's second field is then a picture of its own.
bool CVideoBufferizedMP4Decoder::IsEof(const CTimeCode* tc) {
  if (tc == nullptr || !tc->IsValid()) return false;
  CTimeCode t = *tc;
  // The frame is judged by its second field. With in at 0 and a duration of 5, a frame whose
  // second field counts 5 is past the end, although its first field at 4 is not.
  if (InterlacedOnFieldRate()) t.SetSecondField(true);
  return ToMedia(t).GetFieldCount() >= InPoint() + Duration();
}

bool CVideoBufferizedMP4Decoder::IsBof(const CTimeCode* tc) {
  if (tc == nullptr || !tc->IsValid()) return false;
  CTimeCode t = *tc;
  // A second field is judged by the next frame's first field: with in at 6, a second field at 5
  // moves to 6 and is not before the start.
  if (InterlacedOnFieldRate() && t.IsSecondField()) t.AddFields(1);
  return ToMedia(t).GetFieldCount() < InPoint();
}

int CVideoBufferizedMP4Decoder::GetVideoSystem() { return m_helper.AdaptVideoSystem(System(), false); }

double CVideoBufferizedMP4Decoder::GetDuration() {
  uint32_t count = Duration();
  if (InterlacedOnFieldRate() && count > 0) {
    // Only whole output frames count: a first field of its own at in and a
    // lone first field at the end are left out.
    if (ToOutput(CTimeCode(InPoint(), System())).IsSecondField()) --count;
    if (count > 0 && !ToOutput(CTimeCode(InPoint() + count - 1, System())).IsSecondField()) --count;
  }
  return TcToMilliseconds(CTimeCode(count, System()));
}

void CVideoBufferizedMP4Decoder::Flush() {
  // Pause stays set until Resume, so a host call that raises fill in between cannot start the
  // thread again.
  SetEvent(&Events::pause, true);
  SetEvent(&Events::fill, false);
  // Waits out a step that is running, and keeps later ones off until Resume unlocks. Each Flush
  // therefore needs its Resume on every path.
  NavigatorLock().Lock();
  {
    // Blocks while the host still holds a locked target, so its frame is not returned to the pool
    // under it.
    VrkTbx::CScopeCriticalSection guard(&m_lock);
    std::lock_guard<std::mutex> pool(m_poolLock);
    for (auto& [tc, target] : m_map) SourceVideoPool().delete_object(target);
    m_map.clear();
  }
  SetEvent(&Events::ready, false);
  m_endReached = false;
}

// Filling does not restart here: fill is still off until Preload, a change of direction or
// UnlockVideoTargetsBefore raises it.
void CVideoBufferizedMP4Decoder::Resume() {
  SetEvent(&Events::pause, false);
  NavigatorLock().Unlock();
}

int CVideoBufferizedMP4Decoder::GotoStart(CTimeCode* reached) {
  Flush();
  // On success the first picture has been decoded and delivered, so the freshly emptied map
  // already has its first frame.
  const int rc = GoToStart();
  if (rc == 0 && reached != nullptr) *reached = ConvertTimeCodeForward(m_helper, CurrentTimeCode(), false);
  Resume();
  return rc;
}

int CVideoBufferizedMP4Decoder::GotoEnd(CTimeCode* reached) {
  Flush();
  const int rc = GoToEnd();
  // Filled in whatever rc is, because the seek to the end may run into the end of the stream and
  // return 2 with frames delivered.
  if (reached != nullptr) {
    VrkTbx::CScopeCriticalSection guard(&m_lock);
    *reached = m_map.empty() ? ToOutput(CurrentTimeCode()) : m_map.rbegin()->first;
    if (ProgressiveOnFrameRate()) {
      reached->AddFields(1);
    } else if (InterlacedOnFieldRate()) {
      // Steps back one count and then to the first field, so that the position reported starts an
      // output frame.
      reached->SubtractFields(1);
      reached->SetSecondField(false);
    }
  }
  Resume();
  return rc;
}

int CVideoBufferizedMP4Decoder::GotoTC(const CTimeCode* wanted, CTimeCode* reached) {
  // Refused before Flush, so an invalid request leaves the buffered frames alone.
  if (wanted == nullptr || !wanted->IsValid()) return -1;
  CTimeCode tc;
  RetagTimeCode(tc, *wanted, System());
  if (tc.GetFieldCount() < InPoint()) tc.SetFieldCount(InPoint());
  // The last count that can be asked for: in at 100 with a duration of 50 gives 149. Interlaced
  // output of field-rate media takes 148, so that a second field still follows; an empty clip
  // gives the in point.
  uint32_t last = InPoint() + (Duration() > 0 ? Duration() - 1 : 0);
  if (InterlacedOnFieldRate() && last > InPoint()) --last;
  if (tc.GetFieldCount() >= last) tc.SetFieldCount(last);
  tc.SetSecondField(false);
  Flush();
  int rc = SeekTo(tc);
  // 2 means the stream ended during the seek; the position reached then still counts as a success.
  if (rc == 0 || rc == 2) {
    if (reached != nullptr) *reached = ToOutput(CurrentTimeCode());
    rc = 0;
  }
  Resume();
  return rc;
}

int CVideoBufferizedMP4Decoder::FetchTC(const CTimeCode* wanted, CTimeCode* reached) {
  if (wanted == nullptr || !wanted->IsValid()) return -1;
  CTimeCode tc;
  RetagTimeCode(tc, *wanted, System());
  // Just the lower bound is clamped. A position past the end makes Fetch return -1, by which time
  // the map has been emptied.
  if (tc.GetFieldCount() < InPoint()) tc.SetFieldCount(InPoint());
  Flush();
  ClearEndFlags();
  // Decodes a single picture where the reader lands, without going on to the wanted count as
  // SeekTo does, so reached can differ from wanted.
  const int rc = Fetch(tc);
  if (rc == 0 && reached != nullptr) *reached = ToOutput(CurrentTimeCode());
  Resume();
  return rc;
}

// On success m_lock stays held, which keeps the target in the map until the caller releases it
// through UnlockVideoTargetsBefore. On null the lock is not held and must not be released.
CVideoTarget* CVideoBufferizedMP4Decoder::LockVideoTarget(const CTimeCode* tc, int waitMs) {
  if (tc == nullptr) return nullptr;
  // The result is ignored: even after a timeout the map is searched. Zero skips the wait.
  if (waitMs != 0) Wait4SourceReady(waitMs);
  CTimeCode key = *tc;
  key.SetSecondField(false);
  // BackwardStep trims around this position after a change of direction.
  m_lastRequested = key;
  m_lock.Lock();
  const auto it = m_map.find(key);
  if (it == m_map.end() || it->second == nullptr) {
    m_lock.Unlock();
    return nullptr;
  }
  return it->second;
}

// The caller must hold m_lock. Direction 0 drops the earliest frames, any other value the latest,
// until the back guard is met: with a guard of 24 and 30 frames before the position, the 6
// earliest go.
void CVideoBufferizedMP4Decoder::Trim(const CTimeCode& position, int direction) {
  std::lock_guard<std::mutex> pool(m_poolLock);
  if (direction == 0) {
    const auto at = m_map.lower_bound(position);
    // The position is past all buffered frames, so the next one wanted is still to come: waiters
    // are held back and nothing is dropped.
    if (at == m_map.end()) {
      SetEvent(&Events::ready, false);
      return;
    }
    size_t before = static_cast<size_t>(std::distance(m_map.begin(), at));
    while (before > static_cast<size_t>(m_params.backGuard)) {
      SourceVideoPool().delete_object(m_map.begin()->second);
      m_map.erase(m_map.begin());
      --before;
    }
  } else {
    const auto at = m_map.lower_bound(position);
    // No buffered frame is earlier than the position, so backward play has to wait for the next
    // step.
    if (at == m_map.begin()) {
      SetEvent(&Events::ready, false);
      return;
    }
    // This count includes the frame at the position, unlike the forward one: a guard of 24 keeps
    // that frame and the 23 after it.
    size_t after = static_cast<size_t>(std::distance(at, m_map.end()));
    while (after > static_cast<size_t>(m_params.backGuard)) {
      auto last = std::prev(m_map.end());
      SourceVideoPool().delete_object(last->second);
      m_map.erase(last);
      --after;
    }
  }
}

// Called with m_lock held from LockVideoTarget, and releases it at the end. A null or invalid
// timecode does just that, without trimming.
void CVideoBufferizedMP4Decoder::UnlockVideoTargetsBefore(const CTimeCode* tc) {
  if (tc != nullptr && tc->IsValid()) {
    CTimeCode position = *tc;
    position.SetSecondField(false);
    m_lastUnlock = position;
    Trim(position, m_direction == AVSource::Forward ? 0 : 1);
    // At the end no further step is requested, and ready is not cleared here, as no step would
    // raise it again.
    if (!m_endReached) {
      // With a guard of 24, a map of 26 frames or fewer has little left ahead, so the next wait
      // lasts until the thread has made a step.
      if (static_cast<size_t>(m_params.backGuard) + 2 >= m_map.size()) SetEvent(&Events::ready, false);
      SetEvent(&Events::fill, true);
    }
  }
  m_lock.Unlock();
}

// Returns with m_lock held, even for an empty map; the caller must release it with UnlockRange.
// For an empty map the range ends are default timecodes and the text is not written.
bool CVideoBufferizedMP4Decoder::LockRange(CTimeCode* first, CTimeCode* last, char* text, const CTimeCode* current) {
  m_lock.Lock();
  if (first != nullptr) *first = m_map.empty() ? CTimeCode() : m_map.begin()->first;
  if (last != nullptr) *last = m_map.empty() ? CTimeCode() : m_map.rbegin()->first;
  if (text != nullptr && !m_map.empty()) {
    CTimeCode at = current != nullptr ? *current : CTimeCode();
    at.SetSecondField(false);
    std::string out;
    const CTimeCode* previous = nullptr;
    for (const auto& [key, target] : m_map) {
      const bool equal = current != nullptr && key == at;
      if (!equal && previous != nullptr) {
        const uint32_t step = static_cast<uint32_t>(FramesToCounts(1));
        // Each frame missing between two keys gives a dash: with a step of 2, keys 10 and 16 have
        // a gap of 6, 6 / 2 = 3, so two dashes. None are drawn in front of the current frame.
        const uint32_t gap = key.GetFieldCount() - previous->GetFieldCount();
        for (uint32_t missing = gap / step; missing > 1; --missing) out += '-';
      }
      out += equal ? '*' : (current != nullptr && key < at ? '<' : '>');
      previous = &key;
    }
    // The caller's room is the map count (and the terminator): the text stops there.
    if (out.size() > m_map.size()) out.resize(m_map.size());
    std::memcpy(text, out.c_str(), out.size() + 1);
  }
  return true;
}

void CVideoBufferizedMP4Decoder::SetDirection(AVSource::Direction direction) {
  // A direction of -1 means no change.
  if (static_cast<int>(direction) == -1 || direction == m_direction) return;
  SetEvent(&Events::pause, true);
  SetEvent(&Events::fill, false);
  {
    // Waits for the running step, so no step sees the direction change halfway through.
    VrkTbx::CScopeCriticalSection nav(&NavigatorLock());
    m_direction = direction;
    // Tells the next step that the navigator stands at the wrong end of the map and the buffer
    // must be trimmed first.
    m_directionChanged = true;
    SetEvent(&Events::ready, false);
    m_endReached = false;
  }
  SetEvent(&Events::fill, true);
  SetEvent(&Events::pause, false);
}

// Decodes on the caller's thread while the fill thread is held off. Forward, count is the number
// of pictures to decode; backward, it is the map size to reach. With one frame buffered and a
// count of 10, forward can end with 11 frames, while backward stops once there are 10.
int CVideoBufferizedMP4Decoder::Preload(int count, int direction) {
  SetEvent(&Events::pause, true);
  SetEvent(&Events::fill, false);
  NavigatorLock().Lock();
  m_endReached = false;
  if (direction != -1) m_direction = static_cast<AVSource::Direction>(direction);
  int rc = 0;
  auto quitting = [&] {
    std::lock_guard<std::mutex> guard(m_eventLock);
    return m_events.quit;
  };
  if (m_direction == AVSource::Forward) {
    for (int i = 0; i < count && !m_endReached && !quitting(); ++i) {
      rc = DecodeNextPic(true);
      if (rc != 0) break;
    }
  } else {
    while (!m_endReached && MapCount() < static_cast<size_t>(count) && !quitting()) {
      const CTimeCode before = CurrentTimeCode();
      // Backward play is a series of seeks, each to the frame before the current position; asking
      // for one before the in point returns -1 and ends the loop.
      rc = SeekTo(Frame(before, -1));
      if (rc != 0) break;
      // A damaged stream can decode the frame before as this one again (or a
      // later one): nothing earlier is reachable.
      if (!CurrentTimeCode().IsValid() || !before.IsValid() ||
          CurrentTimeCode().GetFieldCount() >= before.GetFieldCount()) {
        m_endReached = true;
        break;
      }
    }
  }
  if (!m_endReached) SetEvent(&Events::fill, true);
  SetEvent(&Events::pause, false);
  NavigatorLock().Unlock();
  // Raised after a failed or short preload too, so waiters go on with what the map holds.
  SetEvent(&Events::ready, true);
  return rc;
}

int CVideoBufferizedMP4Decoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) {
  if (!HasReader()) return -1;
  VrkTbx::CScopeCriticalSection nav(&NavigatorLock());
  if (flag != nullptr) *flag = false;
  if (in != nullptr) *in = ToOutput(CTimeCode(InPoint(), System()));
  // The out point is exclusive: in at 100 with a duration of 50 gives 150, while the last count is
  // 149.
  if (out != nullptr) *out = ToOutput(CTimeCode(InPoint() + Duration(), System()));
  return 0;
}

int CVideoBufferizedMP4Decoder::Wait4SourceReady(int ms) {
  std::unique_lock<std::mutex> lk(m_eventLock);
  const auto ready = [&] { return m_events.ready; };
  // A negative time waits without limit.
  if (ms < 0) {
    m_changed.wait(lk, ready);
    return 0;
  }
  return m_changed.wait_for(lk, std::chrono::milliseconds(ms), ready) ? 0 : kSourceWaitTimeout;
}

void CVideoBufferizedMP4Decoder::PopulateBuffer() {
  std::unique_lock<std::mutex> lk(m_eventLock);
  for (;;) {
    m_changed.wait(lk, [&] { return m_events.quit || (!m_events.pause && m_events.fill); });
    if (m_events.quit) break;
    // Released for the step, which calls SetEvent and would otherwise lock the same mutex twice.
    lk.unlock();
    {
      VrkTbx::CScopeCriticalSection nav(&NavigatorLock());
      if (m_direction == AVSource::Forward)
        ForwardStep();
      else if (m_direction == AVSource::Backward)
        BackwardStep();
      else
        LOG4CXX_ERROR(SourceLogger(), "ERROR\t Unrecognised buffering direction");
    }
    lk.lock();
    // Raised after each step, even one that delivered nothing, so a host is not left waiting at
    // the end of the clip.
    m_events.ready = true;
    m_changed.notify_all();
  }
  m_events.done = true;
  m_changed.notify_all();
}

void CVideoBufferizedMP4Decoder::ForwardStep() {
  // After backward play the navigator stands near the earliest frame. Later frames are trimmed to
  // the guard, then decoding resumes one frame after the last key kept.
  if (m_directionChanged) {
    m_directionChanged = false;
    {
      VrkTbx::CScopeCriticalSection guard(&m_lock);
      Trim(m_lastUnlock, 1);
    }
    CTimeCode next;
    {
      VrkTbx::CScopeCriticalSection guard(&m_lock);
      if (!m_map.empty()) next = Frame(ToMedia(m_map.rbegin()->first), 1);
    }
    if (next.IsValid()) {
      // Checked before the seek, so that no frame at or past the out limit is decoded just to find
      // the end.
      if (m_limitOut.IsValid() && ToOutput(next) >= m_limitOut)
        m_endReached = true;
      else
        SeekTo(next);
    }
  }
  int rc = 0;
  if (!m_endReached) rc = DecodeNextPic(true);
  // Full, ended or failed: the thread goes to sleep until fill is raised again.
  if (m_endReached || rc != 0 || MapCount() >= static_cast<size_t>(m_params.bufferSize)) SetEvent(&Events::fill, false);
}

void CVideoBufferizedMP4Decoder::BackwardStep() {
  if (m_directionChanged) {
    m_directionChanged = false;
    {
      VrkTbx::CScopeCriticalSection guard(&m_lock);
      Trim(m_lastRequested, 1);
    }
    // Still full after the trim. Fill stays raised on this return, and the next pass clears it at
    // the bottom.
    if (MapCount() >= static_cast<size_t>(m_params.bufferSize)) return;
  }
  int rc = 0;
  if (!m_endReached && MapCount() < static_cast<size_t>(m_params.bufferSize)) {
    CTimeCode first;
    {
      VrkTbx::CScopeCriticalSection guard(&m_lock);
      if (!m_map.empty()) first = ToMedia(m_map.begin()->first);
    }
    if (first.IsValid()) {
      // Nothing is wanted before the in point or the in limit, so the frame before the first one
      // is tested prior to seeking.
      if (first.GetFieldCount() <= InPoint() || (m_limitIn.IsValid() && ToOutput(Frame(first, -1)) < m_limitIn)) {
        m_endReached = true;
      } else {
        // All pictures decoded on the way to this frame are delivered, so one step can add
        // several; those already in the map are dropped.
        rc = SeekTo(Frame(first, -1));
        // No earlier frame came into the map: the stream gives none before it.
        VrkTbx::CScopeCriticalSection guard(&m_lock);
        if (rc == 0 && !m_map.empty() && ToMedia(m_map.begin()->first).GetFieldCount() >= first.GetFieldCount())
          m_endReached = true;
      }
    } else {
      // An empty map gives no frame to count back from, so the reader itself goes back one unit.
      rc = DecodePrevPic(true);
    }
  }
  if (m_endReached || rc != 0 || MapCount() >= static_cast<size_t>(m_params.bufferSize)) SetEvent(&Events::fill, false);
}
