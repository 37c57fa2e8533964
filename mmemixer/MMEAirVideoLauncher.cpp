/*
 * Turns playlist elements into opened plug-in sources and routes later playback calls to them by
 * id. Push creates, configures and opens a source before it enters the table, so until then the
 * source belongs to Push alone, and its failure returns after creation delete it first. The other
 * methods find the source under the read lock. Locking a target or a range also records a hold
 * through CHeldReads; the matching unlock frees the source's buffer first and gives that hold back
 * second.
 */
#include "mmemixer/MMEAirVideoLauncher.h"

#include <log4cxx/logger.h>

#include <cstdint>
#include <vector>

#include "mediavocab/paths/ServerList.h"
#include "mmemixer/AirLauncherLocks.h"
#include "mmemixer/MMEMixerLog.h"
#include "toolbox/log/ConsoleLog.h"

namespace {

// forcedLog skips the level test, hence the check before it. Callers pass their own method and
// line, so the log entry points at them and not at this helper.
void Log(const log4cxx::LevelPtr& level, const std::string& text, const char* method, int line) {
  const log4cxx::LoggerPtr logger = MixerMainLogger();
  if (!logger->isEnabledFor(level)) return;
  logger->forcedLog(level, text, log4cxx::spi::LocationInfo("MMEAirVideoLauncher", "MMEAirVideoLauncher", method, line));
}

// Built on the first call and then shared by every launcher in the process; the language makes
// that first construction thread-safe.
CConsoleLog& Console() {
  static CConsoleLog console;
  return console;
}

// The target must not be null. A frame without a buffer counts as no picture, just like a missing
// frame.
bool HasPicture(CVideoTarget* target) {
  const CYUVFrame* frame = target->GetFrame();
  return frame != nullptr && frame->buffer != nullptr;
}

}  // namespace

CMMEAirVideoLauncher::CMMEAirVideoLauncher(CMMECodecManager& codecs) : TLauncher(codecs) {}

CMMEAirVideoLauncher::~CMMEAirVideoLauncher() { RemoveAll(); }

int CMMEAirVideoLauncher::Push(const CMMEAirVideoElement& element, int backGuard, int videoSystem, int resolution,
                               int outputAspect, const char* config) {
  static constexpr const char* kMethod = "CMMEAirVideoLauncher::Push";
  std::string library;
  std::string pluginOptions;
  SplitCodecString(element.source.c_str(), library, pluginOptions);

  IVideoSource* source = nullptr;
  // An exception during creation ends like a null result: both reach the test below and answer -1.
  // There is no source to delete at that point.
  try {
    source = m_codecs.CreateVideoSource(library.c_str(), "");
  } catch (...) {
    Log(log4cxx::Level::getWarn(), "Exception while allocating AirVideoSource", kMethod, __LINE__);
    source = nullptr;
  }
  if (source == nullptr) {
    Log(log4cxx::Level::getError(), "Plugin [" + element.source + "] not found ", kMethod, __LINE__);
    return -1;
  }
  source->Configure(backGuard, config);

  // The literals added below begin with a space because they are appended directly to the
  // plug-in's own options.
  std::string options = pluginOptions;
  if (element.sourceHasTc == 0) options += " --calc_tc";
  const VrkTbx::VideoSystem vs =
      videoSystem != 0 ? VrkTbx::ClampVideoSystem(videoSystem) : element.tcIn.GetVideoSystem();
  // The clip's own code counts only when no conversion is chosen.
  const int aspectIn =
      element.arcParameters.m_nConversion == -1 ? static_cast<int16_t>(element.aspectRatio & 0xFFFF) : 0;
  // aspectIn is the sign-extended low 16 bits of the clip's code: with m_nConversion at -1,
  // 0x10003 gives 3 and 0xFFFF gives -1. With any other conversion it is 0.
  options += BuildSourceOutputOptions(resolution, vs, aspectIn, outputAspect, element.arcParameters);
  options += " --sync_pts_to_timecode";

  Console().Printf("CMMEAirVideoLauncher::Push - parameters = %s\n", options.c_str());
  Log(log4cxx::Level::getInfo(), "codec args = " + options, kMethod, __LINE__);

  if (!source->Open(element.mediaPath.c_str(), options.c_str())) {
    source->SelfDelete();
    // Media paths go through MaskSecrets before they are logged, here and in the refusal below; a
    // new message that shows the path needs the same.
    Log(log4cxx::Level::getError(),
        "Module [" + element.source + "] FAILED to open [" + VrkTbx::MaskSecrets(element.mediaPath) +
            "]",
        kMethod, __LINE__);
    return -2;
  }
  // An element on its source's own timecodes that starts outside the fields
  // the source holds can give no picture: refused at once rather than read
  // as missing fields.
  CTimeCode first, end;
  bool changed = false;
  // The source's range is half-open. With first 10:00:00:00 and end 10:01:00:00, a tcIn of
  // 10:00:00:00 passes and one of 10:01:00:00 is refused. Only the start is tested, so an element
  // that runs past the end is still accepted. If the source reports no usable range, or one in
  // another video system, the test is skipped and the element goes on.
  if (element.sourceHasTc != 0 && source->GetTcIn(&first, &end, &changed) == 0 && first.IsValid() &&
      end.IsValid() && first < end &&
      first.GetVideoSystem() == element.tcIn.GetVideoSystem() && (element.tcIn < first || !(element.tcIn < end))) {
    source->SelfDelete();
    Log(log4cxx::Level::getError(),
        "[" + VrkTbx::MaskSecrets(element.mediaPath) + "] holds the fields " + first.ToString() + " to " +
            end.ToString() + ", not " + element.tcIn.ToString(),
        kMethod, __LINE__);
    return kFieldsNotInSource;
  }
  const CTimeCode out = element.tcIn + element.tcDuration;
  source->SetLimits(&element.tcIn, &out);

  // From here other threads can reach the source, so its limits are already set. The write lock
  // lasts until the return: table[id] first makes an entry with a null source, which the lookups
  // would dereference without a test.
  CMRSWLock::CWriteGuard hold(&m_sources.lock);
  const int id = ++m_sources.lastId;
  CEntry& entry = m_sources.table[id];
  entry.tcIn = element.tcIn;
  entry.tcDuration = element.tcDuration;
  entry.mediaPath = element.mediaPath;
  entry.options = options;
  entry.source = source;
  return id;
}

// The read lock keeps the entry in the table during the call. Read locks do not exclude each
// other, so calls to one source can overlap.
int CMMEAirVideoLauncher::SetPriority(int id, int priority) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  if (it == m_sources.table.end()) return 1;
  it->second.source->SetPriority(priority);
  return 0;
}

int CMMEAirVideoLauncher::SetDirection(int id, int direction) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  if (it == m_sources.table.end()) return 1;
  it->second.source->SetDirection(static_cast<AVSource::Direction>(direction));
  return 0;
}

// Answers 0 for an empty table too, unlike the calls by id.
int CMMEAirVideoLauncher::SetDirectionAll(int direction) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  for (auto& [id, entry] : m_sources.table) entry.source->SetDirection(static_cast<AVSource::Direction>(direction));
  return 0;
}

// For an unknown id, reached is left as the caller set it.
int CMMEAirVideoLauncher::GotoTC(int id, const CTimeCode* wanted, CTimeCode* reached) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  return it == m_sources.table.end() ? 1 : it->second.source->GotoTC(wanted, reached);
}

int CMMEAirVideoLauncher::FetchTC(int id, const CTimeCode* wanted, CTimeCode* reached) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  return it == m_sources.table.end() ? 1 : it->second.source->FetchTC(wanted, reached);
}

int CMMEAirVideoLauncher::Preload(int id, int frames, int direction) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  return it == m_sources.table.end() ? 1 : it->second.source->Preload(frames, direction);
}

// False therefore does not prove that the id exists.
bool CMMEAirVideoLauncher::ReadFailed(int id) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  return it != m_sources.table.end() && it->second.source->ReadFailed();
}

CVideoTarget* CMMEAirVideoLauncher::LockVideoTarget(int id, CTimeCode wanted, int waitMs) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  if (it == m_sources.table.end()) return nullptr;
  IVideoSource* source = it->second.source;
  CVideoTarget* target = source->LockVideoTarget(&wanted, waitMs);
  if (target == nullptr) return nullptr;
  if (!HasPicture(target)) {
    // Give back the lock the source took; still under the read lock, so the
    // source cannot be removed in between.
    source->UnlockVideoTargetsBefore(&wanted);
    Log(log4cxx::Level::getError(),
        std::string("returned video target is empty (picture NULL)! ") + wanted.ToString(), "CMMEAirVideoLauncher::LockVideoTarget",
        __LINE__);
    return nullptr;
  }
  // Recorded while the local read guard is still held, so no writer can remove the source between
  // the source's lock and the launcher's hold.
  airlauncher::CHeldReads::Keep(m_sources.lock, this, id, airlauncher::Held::Target);
  return target;
}

// The braces end the local guard before GiveBack runs. The buffer is unlocked while the launcher's
// hold still protects the source; in the opposite order the source could be removed first.
// GiveBack is called for an unknown id as well.
void CMMEAirVideoLauncher::UnlockVideoTargetsBefore(int id, const CTimeCode* tc) {
  {
    CMRSWLock::CReadGuard hold(&m_sources.lock);
    auto it = m_sources.table.find(id);
    if (it != m_sources.table.end()) it->second.source->UnlockVideoTargetsBefore(tc);
  }
  airlauncher::CHeldReads::GiveBack(m_sources.lock, this, id, airlauncher::Held::Target);
}

void CMMEAirVideoLauncher::UnlockVideoTarget(int id) {
  {
    CMRSWLock::CReadGuard hold(&m_sources.lock);
    auto it = m_sources.table.find(id);
    if (it != m_sources.table.end()) it->second.source->UnlockVideoTarget();
  }
  airlauncher::CHeldReads::GiveBack(m_sources.lock, this, id, airlauncher::Held::Target);
}

bool CMMEAirVideoLauncher::LockRange(int id, CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) {
  CMRSWLock::CReadGuard hold(&m_sources.lock);
  auto it = m_sources.table.find(id);
  // A refused lock records no hold, so a false answer must not be followed by UnlockRange.
  if (it == m_sources.table.end() || !it->second.source->LockRange(first, last, map, current)) return false;
  airlauncher::CHeldReads::Keep(m_sources.lock, this, id, airlauncher::Held::Range);
  return true;
}

void CMMEAirVideoLauncher::UnlockRange(int id) {
  {
    CMRSWLock::CReadGuard hold(&m_sources.lock);
    auto it = m_sources.table.find(id);
    if (it != m_sources.table.end()) it->second.source->UnlockRange();
  }
  // Names the Range kind, matching the Keep in LockRange; holds on targets are given back by the
  // two target unlocks.
  airlauncher::CHeldReads::GiveBack(m_sources.lock, this, id, airlauncher::Held::Range);
}
