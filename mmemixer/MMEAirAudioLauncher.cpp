/*
 * Keeps a table of opened audio sources and passes calls on to them by id. Push creates a source
 * through the codec manager, opens it and enters it under a new id; the other calls look that id
 * up under the read side of the table's lock. LockAudio and GetBufferState also register a hold
 * that outlasts the call, so each success must be paired with UnlockAudio or ReleaseBufferState
 * for the same id.
 */
#include "mmemixer/MMEAirAudioLauncher.h"

#include <log4cxx/logger.h>

#include "mediavocab/paths/ServerList.h"
#include "mmemixer/AirLauncherLocks.h"
#include "mmemixer/MMEMixerLog.h"

namespace {

// Takes the method and line from the caller, so that the log record points to the failing place
// and not to this helper.
void Log(const log4cxx::LevelPtr& level, const std::string& text, const char* method, int line) {
  const log4cxx::LoggerPtr logger = MixerMainLogger();
  if (!logger->isEnabledFor(level)) return;
  logger->forcedLog(level, text, log4cxx::spi::LocationInfo("MMEAirAudioLauncher", "MMEAirAudioLauncher", method, line));
}

}  // namespace

CMMEAirAudioLauncher::CMMEAirAudioLauncher(CMMECodecManager& codecs) : TLauncher(codecs) {}

CMMEAirAudioLauncher::~CMMEAirAudioLauncher() { RemoveAll(); }

// Returns the new id, -1 when no source could be created, or -2 when the media did not open.
// Nothing enters the table on failure.
int CMMEAirAudioLauncher::Push(const CMMEAirAudioElement& element, int shortGuard, const char* config) {
  static constexpr const char* kMethod = "CMMEAirAudioLauncher::Push";
  std::string library;
  std::string pluginOptions;
  SplitCodecString(element.source.c_str(), library, pluginOptions);

  IAudioSource* source = nullptr;
  try {
    source = m_codecs.CreateAudioSource(library.c_str(), "");
  } catch (...) {
    Log(log4cxx::Level::getWarn(), "Exception while allocating AirAudioSource", kMethod, __LINE__);
    source = nullptr;
  }
  if (source == nullptr) {
    Log(log4cxx::Level::getError(), "plugin " + element.source + "not found", kMethod, __LINE__);
    return -1;
  }
  source->Config(shortGuard != 0, config);

  // A source of "abc;--x" with a selection gives "--x --sync_pts_to_timecode --audio_select=0_1";
  // a selection of -1 leaves the last option out.
  std::string options = pluginOptions + " --sync_pts_to_timecode";
  // The selection asks for the first pair whatever its value.
  if (element.audioSelect != -1) options += " --audio_select=0_1";

  if (!source->Open(element.mediaPath.c_str(), options.c_str())) {
    // The source is not in the table yet, so nobody else would release it.
    source->SelfDelete();
    Log(log4cxx::Level::getError(), "Failed to open " + VrkTbx::MaskSecrets(element.mediaPath),
        kMethod, __LINE__);
    return -2;
  }
  // The second limit is an end time, not a length: time in 10 and duration 5 give 10 and 15.
  source->SetLimits(element.sourceTimeIn, element.sourceTimeIn + element.sourceDuration);

  // Taken only now, so that a slow open does not block callers working with other sources.
  CMRSWLock::CWriteGuard hold(&m_sources.lock);
  const int id = ++m_sources.lastId;
  CEntry& entry = m_sources.table[id];
  entry.start = element.sourceTimeIn;
  entry.duration = element.sourceDuration;
  entry.mediaPath = element.mediaPath;
  entry.options = options;
  entry.source = source;
  return id;
}

// Gives 1 for an unknown id. The read side is enough, as the table itself does not change.
int CMMEAirAudioLauncher::SetPriority(int id, int priority) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  if (it == m_sources.table.end()) return 1;
  it->second.source->SetPriority(priority);
  return 0;
}

int CMMEAirAudioLauncher::SetDirection(int id, int direction) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  if (it == m_sources.table.end()) return 1;
  it->second.source->SetDirection(direction);
  return 0;
}

int CMMEAirAudioLauncher::SetDirectionAll(int direction) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  for (auto& [id, entry] : m_sources.table) entry.source->SetDirection(direction);
  return 0;
}

int CMMEAirAudioLauncher::GotoTS(int id, double time, double* found) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  // Apart from the 1 for an unknown id, the result is the source's own.
  return it == m_sources.table.end() ? 1 : it->second.source->GotoTS(time, found);
}

int CMMEAirAudioLauncher::Preload(int id, double ms, int direction) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  return it == m_sources.table.end() ? 1 : static_cast<int>(it->second.source->Preload(ms, direction));
}

bool CMMEAirAudioLauncher::LockAudio(int id, CAudioTarget* target, double time, unsigned count, bool usePreviousRef,
                                     int timeoutMs) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  if (it == m_sources.table.end()) return false;
  IAudioSource* source = it->second.source;
  if (!source->LockAudio(target, time, count, usePreviousRef, timeoutMs)) return false;
  // The source has granted its lock by now, so it must be undone before reporting failure. A null
  // target skips this check.
  if (target != nullptr && target->Channel(0) == nullptr) {
    source->UnlockAudio(time);
    Log(log4cxx::Level::getError(), "returned audio target is empty (datas NULL)!", "CMMEAirAudioLauncher::LockAudio",
        __LINE__);
    return false;
  }
  // Reached on success only, so a failed LockAudio must not be followed by UnlockAudio.
  airlauncher::CHeldReads::Keep(m_sources.lock, this, id, airlauncher::Held::Target);
  return true;
}

void CMMEAirAudioLauncher::UnlockAudio(int id, double releaseTime) {
  {
    CMRSWLock::CReadGuard hold(&m_sources.lock);
    auto it = m_sources.table.find(id);
    if (it != m_sources.table.end()) it->second.source->UnlockAudio(releaseTime);
  }
  // Done even when the id is no longer in the table, so the hold is returned in that case too, and
  // after the guard above has been released.
  airlauncher::CHeldReads::GiveBack(m_sources.lock, this, id, airlauncher::Held::Target);
}

bool CMMEAirAudioLauncher::GetBufferState(int id, double* first, double* last, char* map, double time) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  if (it == m_sources.table.end() || !it->second.source->GetBufferState(first, last, map, time)) return false;
  // Range holds are kept apart from Target holds, so a caller may have both on one id and must
  // return each through its own call.
  airlauncher::CHeldReads::Keep(m_sources.lock, this, id, airlauncher::Held::Range);
  return true;
}

void CMMEAirAudioLauncher::ReleaseBufferState(int id) {
  {
    CMRSWLock::CReadGuard hold(&m_sources.lock);
    auto it = m_sources.table.find(id);
    if (it != m_sources.table.end()) it->second.source->ReleaseBufferState();
  }
  airlauncher::CHeldReads::GiveBack(m_sources.lock, this, id, airlauncher::Held::Range);
}
