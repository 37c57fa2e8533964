/*
 * Implements the set-up, shutdown, settings, edit queries and time conversions of the playlist
 * mixer. The constructor starts one video and one audio thread, each of which runs a step when its
 * go event is set and raises its done event afterwards. Edits are looked up by id and then read or
 * written under their own lock, while the list of edits has a separate one. Methods without an
 * edit id work on _currentEditId. Times on the mixer side are milliseconds.
 */
#include "mmemixer/playlist/MMEPlaylistMixer.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <utility>

#include "mediavocab/paths/ServerList.h"
#include "mmemixer/MMEMixerLog.h"
#include "mmemixer/PlstLogger.h"
#include "platform/debugout/debug_output.h"
#include "platform/win32/ThreadPriority.h"
#include "toolbox/threads/CpuInfo.h"
#include "toolbox/timecode/VideoSystemTable.h"

using namespace MMEComposer;

namespace {

// The Win32 thread priority values. The two playlist threads rank above the field fetchers, and
// the event queues run below normal so that they give way to both.
constexpr int kPriorityBelowNormal = -1;
constexpr int kPriorityHighest = 2;
constexpr int kPriorityTimeCritical = 15;
// A frame's second field is handed to the fetchers a few microseconds after
// its first came back (only the first field's effects run in between): they
// poll that long before sleeping, which spares two wake-ups a frame.
constexpr uint32_t kFetcherSpin_us = 15;

// A playlist thread: one step per go, until quit. The done event is down
// while the step runs.
void PlaylistThreadLoop(const std::shared_ptr<void>& keep, VrkTbx::CEvent* quit, VrkTbx::CEvent* go,
                        VrkTbx::CEvent* done, const std::function<void()>& step) {
  (void)keep;
  // The order matters: go has index 1, which is what the test on the wait result below relies on.
  VrkTbx::CEvent* events[2] = {quit, go};
  for (;;) {
    const uint32_t r = VrkTbx::WaitForEvents(2, events, false, VrkTbx::kInfinite);
    done->Reset();
    // Any result other than go ends the loop, a failed wait included, so an error cannot turn into
    // a busy loop.
    const bool woken = r == VrkTbx::kWaitObject0 + 1;
    if (woken) step();
    // Raised on the way out as well, so that whoever waits for the step is not left blocked when
    // the thread quits.
    done->Set();
    if (!woken) return;
  }
}

}  // namespace

// The base class is built before the members, so it can still read the plugin folders here before
// the pointer is moved into _plugins. Without plugins the base gets an empty folder list.
CMMEPlaylistMixer::CMMEPlaylistMixer(const char* config, std::shared_ptr<CMMECodecManager> plugins)
    : CMMEComposer(plugins ? plugins->PluginFolders() : std::vector<std::filesystem::path>{}),
      _cfg(std::make_unique<CConfig>()),
      _plugins(CodecManagerOr(std::move(plugins))),
      _audioLauncher(*_plugins),
      _videoLauncher(*_plugins) {
  // Has to come before the scopes below are copied from the settings. SetConfig does not touch the
  // scopes, so a later call leaves them as they are.
  SetConfig(config);
  // Until the first edit sets them, the scopes are the shortest one.
  _audioPreloadScope_ms = _cfg->minPreloadScope_ms;
  _videoPreloadScope_ms = _cfg->minPreloadScope_ms;
  _videoFxPreloadScope_ms = _cfg->minPreloadScope_ms;
  // Owned by the mixer through a plain pointer: the destructor takes it off the observers and then
  // deletes it.
  _hardResyncer = new CMMEHardResyncer();
  CMMEMixer::AddObserver(_hardResyncer, false);

  for (std::unique_ptr<CVideoTarget>& target : _fieldTargets) target = std::make_unique<CVideoTarget>(new CVideoFrameInfos());
  // With a single processor, fetching on separate threads is left off.
  _threadedFetch = TbxGetProcessorCount() > 1;
  // The fetchers share one launcher and one interpolator, both members of this mixer, so they are
  // valid only as long as it lives.
  for (CMMEFieldFetchAndProcess& fetcher : _fieldFetchers) {
    fetcher.SetLauncher(&_videoLauncher);
    fetcher.SetInterpolator(&_fieldInterpolator);
  }
  // Shared with the threads: each holds a reference through the keep argument of its loop, so the
  // events outlive the mixer if a thread has to be detached.
  _threadEvents = std::make_shared<CPlaylistThreadEvents>();
  CPlaylistThreadEvents& ev = *_threadEvents;
  // Manual reset: a single Set reaches both threads and stays up, so a thread busy in a step still
  // sees it at its next wait.
  ev.quit.Create(nullptr, true, false, nullptr);
  // Auto reset, so that one Set gives one step.
  ev.videoGo.Create(nullptr, false, false, nullptr);
  // Manual reset and up from the start: waiting for the video before any step was asked for
  // returns at once.
  ev.videoDone.Create(nullptr, true, true, nullptr);
  _videoThread = qvn::platform::Thread(qvn::platform::Thread::Options{"plst video"}, PlaylistThreadLoop,
                                       std::shared_ptr<void>(_threadEvents), &ev.quit, &ev.videoGo, &ev.videoDone,
                                       std::function<void()>([this] { VideoThreadStep(); }));
  qvn::platform::SetThreadPriority(_videoThread.Id(), kPriorityTimeCritical);
  ev.audioGo.Create(nullptr, false, false, nullptr);
  ev.audioDone.Create(nullptr, true, true, nullptr);
  _audioThread = qvn::platform::Thread(qvn::platform::Thread::Options{"plst audio"}, PlaylistThreadLoop,
                                       std::shared_ptr<void>(_threadEvents), &ev.quit, &ev.audioGo, &ev.audioDone,
                                       std::function<void()>([this] { AudioThreadStep(); }));
  qvn::platform::SetThreadPriority(_audioThread.Id(), kPriorityTimeCritical);

  for (CMMERunnerThread& runner : _fieldFetcherThread) {
    runner.SetPriority(kPriorityHighest);
    runner.SetSpinWait(kFetcherSpin_us);
  }
  for (CMMEEventQueueThread& queue : _eventQueueThreads) queue.SetPriority(kPriorityBelowNormal);
  // Any value but 0 keeps the playlist log silent, as in SetInitialTC.
  _noPlstLog = 1;
  _name = GetName();
  _audioLauncher.SetName(_name);
  _videoLauncher.SetName(_name);
  _fxEventQueueThread.SetName(_name);
  _cacheFlusher = std::make_shared<CacheFlusher::CCacheFlusher>(
      GetLogger(), std::make_shared<CacheFlusher::Internal::CKmCacheFlusher>(_effectFolders),
      std::make_shared<CacheFlusher::Internal::CKmtCacheFlusher>(_effectFolders));
}

CMMEPlaylistMixer::~CMMEPlaylistMixer() {
  // The threads are told to stop and are joined first because their steps run on this object,
  // whose edits Empty drops further down.
  _threadEvents->quit.Set();
  for (qvn::platform::Thread* t : {&_videoThread, &_audioThread}) {
    if (t->Join(kPlaylistThreadStop_ms) != qvn::platform::WaitStatus::Signaled) {
      // The thread keeps its events alive; it ends at its next wait.
      LOG4CXX_ERROR(Log(),
                    "CMMEPlaylistMixer::~CMMEPlaylistMixer - playlist "
                    "thread did not end, detached");
      t->detach();
    }
  }
  // The resyncer and the queues stop before Empty, each with a time limit, and the resyncer is
  // deleted only after it has left the observers.
  _hardResyncer->Exit(kQueueStop_ms);
  for (CMMEEventQueueThread& queue : _eventQueueThreads) queue.Stop(kQueueStop_ms);
  _fxEventQueueThread.Stop(kQueueStop_ms);
  Empty();
  CMMEMixer::RemoveObserver(_hardResyncer);
  delete _hardResyncer;
  _hardResyncer = nullptr;
  _videoUnloadQueue.clear();
  _audioUnloadQueue.clear();
  _cacheFlusher.reset();
  _playlistEventsLock.Lock();
  _playlistEvents.clear();
  _playlistEventsLock.Unlock();
}

// Falls back to the main mixer logger, so the result can be used even when the mixer has no logger
// of its own.
log4cxx::LoggerPtr CMMEPlaylistMixer::Log() {
  log4cxx::LoggerPtr logger = GetLogger();
  return logger ? logger : MixerMainLogger();
}

// The text is masked before it reaches an observer. The pointer handed over belongs to a local
// string and is valid only during the call, so an observer that keeps the text must copy it.
void CMMEPlaylistMixer::Notify(int nCode, const std::string& sText) {
  const std::string masked = VrkTbx::MaskSecrets(sText);
  m_pComposite->OnEvent(nCode, masked.c_str());
}

// Takes the result of a push to the video launcher. Only kFieldsNotInSource is reported and gives
// true; for other results the caller gets false and must handle them itself.
bool CMMEPlaylistMixer::NotifyIfFieldsMissing(const MMEComposer::videoElement& element, int pushed) {
  if (pushed != CMMEAirVideoLauncher::kFieldsNotInSource) return false;
  Notify(kEventSourceFieldsMissing, "Video element " + std::to_string(element.index) + " [" + element.mediaPath +
                                        "]: its file does not hold its first field " + element.tcIn.ToString());
  return true;
}

// Null keeps the settings as they are, and they are logged in either case.
void CMMEPlaylistMixer::SetConfig(const char* config) {
  if (config != nullptr) _cfg->ReadFromXML(config);
  std::ostringstream os;
  _cfg->Dump(os);
  LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::SetConfig - " << os.str());
}

void CMMEPlaylistMixer::RemoveAllObservers() {
  CMMEMixer::RemoveAllObservers();
  // The resyncer is an observer like the others but part of the mixer itself, so it is put back
  // after the list has been cleared.
  CMMEMixer::AddObserver(_hardResyncer, false);
}

int CMMEPlaylistMixer::GotoStart(int nEditId) { return Goto(nEditId, 0.0); }
int CMMEPlaylistMixer::GotoEnd(int nEditId) { return Goto(nEditId, GetEditDuration(nEditId)); }

// ---- settings

void CMMEPlaylistMixer::SetVideoSystem(int nVideoSystem) {
  LOG4CXX_INFO(MixerMainLogger(), "CMMEPlaylistMixer::SetVideoSystem - video system = " << nVideoSystem);
  // Kept as given; the time conversions clamp it each time they use it. It is stored before the
  // clock is asked to refresh.
  m_nVideoSystem = nVideoSystem;
  if (IMMEClock* clock = GetClock()) clock->RefreshVideoSystem();
}

void CMMEPlaylistMixer::SetVideoAspectRatio(int nRatio) {
  LOG4CXX_INFO(MixerMainLogger(), "CMMEPlaylistMixer::SetVideoAspectRatio - aspect ratio = " << nRatio);
  SetVideoAspectRatio(_currentEditId, nRatio);
}

void CMMEPlaylistMixer::SetVideoAspectRatio(int nEditId, int nRatio) {
  LOG4CXX_INFO(MixerMainLogger(), "CMMEPlaylistMixer::SetVideoAspectRatio - aspect ratio = " << nRatio);
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return;
  CMRSWLock::CWriteGuard g(&edit->lock);
  edit->videoAspectRatio = nRatio;
}

int CMMEPlaylistMixer::GetVideoAspectRatio(const editElement* pEdit) {
  return pEdit != nullptr ? pEdit->videoAspectRatio : 0;
}

int CMMEPlaylistMixer::GetVideoAspectRatio(int nEditId) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return 0;
  CMRSWLock::CReadGuard g(&edit->lock);
  return edit->videoAspectRatio;
}

void CMMEPlaylistMixer::SetAudio51Mode(int nMode) {
  LOG4CXX_INFO(MixerMainLogger(), "CMMEPlaylistMixer::SetAudio51Mode - audio 5.1 mode = " << nMode);
  CAudioTarget* out = ForceLockAudioOutput();
  out->SetAudio51Mode(nMode);
  UnlockAudioOutput();
}

void CMMEPlaylistMixer::SetAudioType(const std::vector<int>& types) {
  CAudioTarget* out = ForceLockAudioOutput();
  // Clears and rebuilds the layout while the output is locked, one group per entry in the order
  // given. The channel map is reset last because it has to match the new groups; an empty list
  // leaves no group.
  out->layout.Clear();
  for (int type : types) out->layout.AddGroup(type);
  out->ResetChannelMap();
  UnlockAudioOutput();
}

void CMMEPlaylistMixer::SetFieldInterpolator(const char* pszName) {
  try {
    _fieldInterpolator.Load(pszName, _effectFolders);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::SetFieldInterpolator - " << e.what());
    // Passed on after logging, so the caller learns that the interpolator did not load. The event
    // methods below swallow their exceptions instead.
    throw;
  }
}

void CMMEPlaylistMixer::SetAudioConversionID(int nEditId, int nId) {
  LOG4CXX_INFO(MixerMainLogger(), "CMMEPlaylistMixer::SetAudioConversionID - audio conversion id = " << nId);
  CMMEComposer::SetAudioConversionID(nEditId, nId);
}

void CMMEPlaylistMixer::SetInitialTC(int nEditId, unsigned nFields) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return;
  CMRSWLock::CWriteGuard g(&edit->lock);
  if (_noPlstLog == 0) PlstLogger().LogInitialTC(nFields);
  // Stored in milliseconds so that the conversions only add or subtract it. At 50 fields a second,
  // 500 fields become 10000 ms.
  edit->initialTc = TcToMilliseconds(CTimeCode(nFields, VrkTbx::ClampVideoSystem(m_nVideoSystem), -1));
}

void CMMEPlaylistMixer::SetSpeed(double dSpeed) {
  // Zero counts as forward. Both launchers get the direction before the base class takes the new
  // speed.
  const int direction = dSpeed < 0 ? 1 : 0;
  _audioLauncher.SetDirectionAll(direction);
  _videoLauncher.SetDirectionAll(direction);
  _direction = direction;
  CMMEMixer::SetSpeed(dSpeed);
}

void CMMEPlaylistMixer::SetPosition(double dMixerTime) { m_dMixerTime = dMixerTime; }

// ---- events

int CMMEPlaylistMixer::AddMixerEvent(int nEditId, const IMMEMixerEvent* pEvent, double dMixerTime) {
  // 0 means that nothing was added, for a null event as for an exception, which is logged and goes
  // no further.
  if (pEvent == nullptr) return 0;
  try {
    return CMMEComposer::AddMixerEvent(nEditId, pEvent, dMixerTime, GetFrameDuration_ms());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::AddMixerEvent - " << e.what());
  }
  return 0;
}

int CMMEPlaylistMixer::AddPlayListEvent(int nEditId, const IMMEMixerEvent* pEvent) {
  if (pEvent == nullptr) return 0;
  try {
    const int index = CMMEComposer::AddPlayListEvent(nEditId, pEvent);
    // Only the current edit raises the flag; events added to another edit leave the list in use as
    // it is.
    if (nEditId == _currentEditId) _playlistEventsChanged = true;
    return index;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::AddPlayListEvent - " << e.what());
  }
  return 0;
}

TSmartPointer<IMMEMixerEvent> CMMEPlaylistMixer::FindPlayListEvent(int nIndex) {
  CMRSWLock::CReadGuard g(_playlistEventMap.GetLock());
  playlistEventElement* found = _playlistEventMap.FindByIndex(nIndex);
  // The smart pointer is copied while the map's read lock is still held; an unknown index gives an
  // empty one.
  return found != nullptr ? found->event : TSmartPointer<IMMEMixerEvent>();
}

// Returns with the lock held. The caller must call UnlockPlaylistEvents when done and must not use
// the reference after that.
MixerEventList& CMMEPlaylistMixer::LockPlaylistEvents() {
  _playlistEventsLock.Lock();
  return _playlistEvents;
}

void CMMEPlaylistMixer::UnlockPlaylistEvents() { _playlistEventsLock.Unlock(); }

// ---- edit queries

double CMMEPlaylistMixer::GetDuration() {
  // The lock on the list of edits, since the total runs over the playlist and not over one edit.
  CMRSWLock::CReadGuard g(&_editsLock);
  return GetTotalDuration();
}

double CMMEPlaylistMixer::GetEditDuration(int nEditId) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return 0.0;
  CMRSWLock::CReadGuard g(&edit->lock);
  return edit->duration;
}

double CMMEPlaylistMixer::GetPlayPosition(int nEditId) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return 0.0;
  CMRSWLock::CReadGuard g(&edit->lock);
  // The composition of an edit transition writes it under the read lock.
  return Get(edit->playPosition);
}

// An unknown edit has position 0.0 and so counts as at its start.
bool CMMEPlaylistMixer::IsAtStart(int nEditId) { return GetPlayPosition(nEditId) <= 0.0; }

// One frame of tolerance, because the last frame starts that much before the end. An unknown edit
// gives 0 minus a frame, which is below 0, so it counts as at its end too. Duration and position
// are read under separate locks and may stem from different moments.
bool CMMEPlaylistMixer::IsAtEnd(int nEditId) {
  return GetEditDuration(nEditId) - GetFrameDuration_ms() <= GetPlayPosition(nEditId);
}

bool CMMEPlaylistMixer::HasVideo(int nEditId) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return false;
  CMRSWLock::CReadGuard g(&edit->lock);
  return edit->hasVideo;
}

bool CMMEPlaylistMixer::HasAudio(int nEditId) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return false;
  CMRSWLock::CReadGuard g(&edit->lock);
  return edit->hasAudio;
}

int CMMEPlaylistMixer::GetFirstEditId() {
  CMRSWLock::CReadGuard g(&_editsLock);
  return _edits.empty() ? -1 : _edits.front()->editId;
}

// With edits 4, 7 and 9 in the list, 7 gives 9. The last edit and an unknown id both give -1, so
// the caller cannot tell them apart.
int CMMEPlaylistMixer::GetNextEditId(int nEditId) {
  CMRSWLock::CReadGuard g(&_editsLock);
  for (auto it = _edits.begin(); it != _edits.end(); ++it) {
    if ((*it)->editId != nEditId) continue;
    auto next = std::next(it);
    return next == _edits.end() ? -1 : (*next)->editId;
  }
  return -1;
}

int CMMEPlaylistMixer::GetPreviousEditId(int nEditId) {
  CMRSWLock::CReadGuard g(&_editsLock);
  for (auto it = _edits.begin(); it != _edits.end(); ++it) {
    if ((*it)->editId != nEditId) continue;
    return it == _edits.begin() ? -1 : (*std::prev(it))->editId;
  }
  return -1;
}

void CMMEPlaylistMixer::WaitForFxQueue() { _fxEventQueueThread.WaitIdle(-1); }

// ---- time mapping

double CMMEPlaylistMixer::GetFrameDuration_ms() {
  // The clock decides when there is one. Otherwise the value comes from the video system, in
  // seconds, hence the factor 1000.
  if (IMMEClock* clock = GetClock()) return clock->GetFrameDurationMs();
  return TcGetFrameDuration(VrkTbx::ClampVideoSystem(m_nVideoSystem)) * 1000.0;
}

double CMMEPlaylistMixer::SnapToFrame(double dMixerTime) {
  const double frame = GetFrameDuration_ms();
  // Rounds to the nearest frame, halves upwards. With 40 ms frames, 59 gives 40 and 60 gives 80.
  return std::floor(dMixerTime / frame + 0.5) * frame;
}

int CMMEPlaylistMixer::GetAudioSamplesPerFrame() {
  if (IMMEClock* clock = GetClock()) {
    const int samples = clock->GetAudioSamplesForFrame();
    // A negative count from the clock means falling back to the video system.
    if (samples >= 0) return samples;
  }
  // The cast drops the fraction: a frame of 0.04 s gives 1920 samples, one of 1001/30000 s gives
  // 1601 and not 1601.6.
  return static_cast<int>(TcGetFrameDuration(VrkTbx::ClampVideoSystem(m_nVideoSystem)) * 48000);
}

// Shortens the last, partial frame of a clip. With 10 ms left and 40 ms frames it gives 480
// samples, at 48 per millisecond. At the exact end it gives 0, and past the end the full frame
// count again.
int CMMEPlaylistMixer::GetAudioUnitNbSamplesFromMixertime(const audioElement& audio, double dMixerTime) {
  const double left = audio.mixerTimeIn + audio.mixerDuration - dMixerTime;
  if (left >= 0 && left < GetFrameDuration_ms()) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "GetAudioUnitNbSamplesFromMixertime returned exceptionnal "
                  "value %f * 48 khz\n",
                  left);
    qvn::platform::DebugOutput(line);
    return static_cast<int>(left * 48);
  }
  return GetAudioSamplesPerFrame();
}

CTimeCode CMMEPlaylistMixer::MixerTimeToTimeCode(int nEditId, double dMixerTime) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return CTimeCode();
  CMRSWLock::CReadGuard g(&edit->lock);
  // The edit's start time code is added here and subtracted in TimeCodeToMixerTime.
  return TcFromMilliseconds(edit->initialTc + dMixerTime, VrkTbx::ClampVideoSystem(m_nVideoSystem), false);
}

double CMMEPlaylistMixer::TimeCodeToMixerTime(int nEditId, const CTimeCode& tc) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return 0.0;
  CMRSWLock::CReadGuard g(&edit->lock);
  const double t = TcToMilliseconds(tc) - edit->initialTc;
  // A time code before the start of the edit becomes 0.0, so callers never get a negative mixer
  // time.
  return t < 0.0 ? 0.0 : t;
}

CTimeCode* CMMEPlaylistMixer::MixerTimeToTimeCode(CTimeCode* pOut, double dMixerTime) {
  *pOut = MixerTimeToTimeCode(_currentEditId, dMixerTime);
  return pOut;
}

double CMMEPlaylistMixer::TimeCodeToMixerTime(const CTimeCode& tc) { return TimeCodeToMixerTime(_currentEditId, tc); }

// Maps a mixer time linearly onto the source. For a clip at 1000 ms lasting 2000 ms with 4000 ms
// of source, 1500 lies 500 ms in, which is 1000 ms of source, or 50 fields of 20 ms after the
// in-point. A video system of 0 keeps that of the in-point.
CTimeCode CMMEPlaylistMixer::VideoSourceTimeCode(const videoElement& video, double dMixerTime, int nVideoSystem) {
  const VrkTbx::VideoSystem vs =
      nVideoSystem == 0 ? video.tcIn.GetVideoSystem() : VrkTbx::ClampVideoSystem(nVideoSystem);
  const double d = TcToMilliseconds(video.tcDuration);
  const double twoFrames = 2 * TcGetFrameDuration(video.tcDuration.GetVideoSystem()) * 1000.0;
  double offset = 0.0;
  // A source shorter than two frames that is stretched or squeezed stays on its first field. At 25
  // frames a second the limit is 80 ms, so 40 ms of source held for a second gives the in-point
  // throughout.
  if (!(d < twoFrames && video.mixerDuration != d)) {
    double x = dMixerTime - video.mixerTimeIn;
    if (x == video.mixerDuration) x -= 1.0;
    offset = d * x / video.mixerDuration;
  }
  CTimeCode in = video.tcIn;
  in.ConvertVideoSystem(vs);
  const unsigned fields = static_cast<unsigned>(std::lround(offset / (TcGetFieldDuration(vs) * 1000.0)));
  return in + CTimeCode(fields, vs, -1);
}

// The reverse mapping: in the same example, 1000 ms after the in-point gives 1000 + 1000 * 2000 /
// 4000 = 1500. A source duration of zero is replaced by 1.0 to avoid a division by zero.
double CMMEPlaylistMixer::VideoMixerTime(const videoElement& video, const CTimeCode& tc) {
  const double d = TcToMilliseconds(video.tcDuration);
  return video.mixerTimeIn + TcToMilliseconds(tc - video.tcIn) * video.mixerDuration / (d == 0.0 ? 1.0 : d);
}

double CMMEPlaylistMixer::AudioSourceTime(const audioElement& audio, double dMixerTime) {
  // Milliseconds in, seconds out. The 10 microseconds added are less than half a sample at 48 kHz.
  // A clip at 1000 ms starting 5 s into its source gives 5.50001 for 1500.
  return (dMixerTime - audio.mixerTimeIn) / 1000.0 + audio.sourceTimeIn + 0.00001;
}

// Does not take the 10 microseconds off again, so a time that went through both conversions comes
// back 0.01 ms later.
double CMMEPlaylistMixer::AudioMixerTime(const audioElement& audio, double dSourceTime) {
  return (dSourceTime - audio.sourceTimeIn) * 1000.0 + audio.mixerTimeIn;
}

// ---- asked preloads

int CMMEPlaylistMixer::GetVideoAskedPreloads() {
  CMRSWLock::CReadGuard g(&_videoPreloadLock);
  return _nbVideoElementAskToPreload;
}

int CMMEPlaylistMixer::GetAudioAskedPreloads() {
  CMRSWLock::CReadGuard g(&_audioPreloadLock);
  return _nbAudioElementAskToPreload;
}

void CMMEPlaylistMixer::AskVideoPreload() {
  CMRSWLock::CWriteGuard g(&_videoPreloadLock);
  ++_nbVideoElementAskToPreload;
}

void CMMEPlaylistMixer::AskAudioPreload() {
  CMRSWLock::CWriteGuard g(&_audioPreloadLock);
  ++_nbAudioElementAskToPreload;
}

// The lock and the count must belong together, as the callee cannot check it. The count has no
// floor, so each drop needs an earlier ask.
void CMMEPlaylistMixer::DropAskedPreload(CMRSWLock& lock, int& count) {
  CMRSWLock::CWriteGuard g(&lock);
  --count;
}

// The current id is read once. The guard lives with the caller, so the lock placed in it outlasts
// this call and is given up when the caller's guard goes.
CMMEComposer::EditPtr CMMEPlaylistMixer::LockCurrentEdit(std::optional<CMRSWLock::CReadGuard>& guard) {
  return LockEdit(_currentEditId.load(), guard);
}
