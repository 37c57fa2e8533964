#pragma once

// The playlist mixer's video sources, registered by id. Push creates a source
// through the codec manager, configures and opens it without any launcher
// lock and registers it under the next id (1, 2, ...; back to 1 only after
// RemoveAll). Every other operation looks the id up under the read lock and
// forwards to the source, holding the read lock for the whole call; an
// unknown id touches nothing and answers 1, null or false. A source's own
// buffer lock, taken by a successful lock of a target or range, stays with
// the caller until the matching unlock, and so does a read lock of the
// launcher (AirLauncherLocks.h): a source is never removed while its buffer
// is held, and an unlock never waits behind a writer.

#include <map>
#include <string>

#include "mmemixer/AirLauncherTable.h"
#include "mmemixer/ArcParameters.h"
#include "mmemixer/CodecManager.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "toolbox/threads/MRSWLock.h"
#include "toolbox/timecode/TimeCode.h"

// What Push reads of a playlist video element; a composer record with the
// same field names converts with Of.
struct CMMEAirVideoElement {
  std::string mediaPath;
  // The library name, optionally followed by ';' and the plug-in's options.
  std::string source;
  CTimeCode tcIn;
  CTimeCode tcDuration;
  // 0: the source calculates the clip's timecodes.
  int sourceHasTc = 0;
  // The clip's aspect-ratio code (2 4:3, 3 16:9), used only when the
  // conversion parameters choose none (-1).
  int aspectRatio = 0;
  CArcParameters arcParameters;

  template <typename Record>
  static CMMEAirVideoElement Of(const Record& r) {
    CMMEAirVideoElement e;
    e.mediaPath = r.mediaPath;
    e.source = r.source;
    e.tcIn = r.tcIn;
    e.tcDuration = r.tcDuration;
    e.sourceHasTc = r.sourceHasTc;
    e.aspectRatio = r.aspectRatio;
    e.arcParameters = r.arcParameters;
    return e;
  }
};

struct CMMEAirVideoEntry {
  CTimeCode tcIn;
  CTimeCode tcDuration;
  std::string mediaPath;
  std::string options;
  IVideoSource* source = nullptr;  // freed only through SelfDelete
};

class CMMEAirVideoLauncher : public airlauncher::TLauncher<CMMEAirVideoEntry> {
 public:
  using CEntry = CMMEAirVideoEntry;

  // Push's answer for an element whose first field its source does not hold.
  static constexpr int kFieldsNotInSource = -3;

  explicit CMMEAirVideoLauncher(CMMECodecManager& codecs = CodecManager());
  virtual ~CMMEAirVideoLauncher();
  CMMEAirVideoLauncher(const CMMEAirVideoLauncher&) = delete;
  CMMEAirVideoLauncher& operator=(const CMMEAirVideoLauncher&) = delete;

  // The new id; -1 when the plug-in gives no source, -2 when it does not
  // open (the source is deleted). videoSystem 0 takes the in timecode's.
  int Push(const CMMEAirVideoElement& element, int backGuard, int videoSystem, int resolution, int outputAspect,
           const char* config);
  template <typename Record>
  int Push(const Record& element, int backGuard, int videoSystem, int resolution, int outputAspect,
           const char* config) {
    return Push(CMMEAirVideoElement::Of(element), backGuard, videoSystem, resolution, outputAspect, config);
  }

  int SetPriority(int id, int priority);
  int SetDirection(int id, int direction);
  int SetDirectionAll(int direction);
  int GotoTC(int id, const CTimeCode* wanted, CTimeCode* reached);
  int FetchTC(int id, const CTimeCode* wanted, CTimeCode* reached);
  int Preload(int id, int frames, int direction);
  // The source's IVideoSource::ReadFailed; false for an unknown id.
  bool ReadFailed(int id);
  // Null also for a target without picture data (whose lock is given back).
  CVideoTarget* LockVideoTarget(int id, CTimeCode wanted, int waitMs);
  void UnlockVideoTargetsBefore(int id, const CTimeCode* tc);
  void UnlockVideoTarget(int id);
  bool LockRange(int id, CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current);
  void UnlockRange(int id);
};
