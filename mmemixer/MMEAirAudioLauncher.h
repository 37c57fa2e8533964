#pragma once

// The playlist mixer's audio sources, registered by id: the audio twin of
// CMMEAirVideoLauncher, with the same locking and id rules.

#include <map>
#include <string>

#include "mmemixer/AirLauncherTable.h"
#include "mmemixer/CodecManager.h"
#include "vrkdatareader/targets/AudioSource.h"
#include "toolbox/threads/MRSWLock.h"

// What Push reads of a playlist audio element; a composer record with the
// same field names converts with Of.
struct CMMEAirAudioElement {
  std::string mediaPath;
  std::string source;
  double sourceTimeIn = 0.0;    // seconds
  double sourceDuration = 0.0;  // seconds
  int audioSelect = -1;         // -1: no selection

  template <typename Record>
  static CMMEAirAudioElement Of(const Record& r) {
    CMMEAirAudioElement e;
    e.mediaPath = r.mediaPath;
    e.source = r.source;
    e.sourceTimeIn = r.sourceTimeIn;
    e.sourceDuration = r.sourceDuration;
    e.audioSelect = r.audioSelect;
    return e;
  }
};

struct CMMEAirAudioEntry {
  double start = 0.0;
  double duration = 0.0;
  std::string mediaPath;
  std::string options;
  IAudioSource* source = nullptr;
};

class CMMEAirAudioLauncher : public airlauncher::TLauncher<CMMEAirAudioEntry> {
 public:
  using CEntry = CMMEAirAudioEntry;

  explicit CMMEAirAudioLauncher(CMMECodecManager& codecs = CodecManager());
  virtual ~CMMEAirAudioLauncher();
  CMMEAirAudioLauncher(const CMMEAirAudioLauncher&) = delete;
  CMMEAirAudioLauncher& operator=(const CMMEAirAudioLauncher&) = delete;

  int Push(const CMMEAirAudioElement& element, int shortGuard, const char* config);
  template <typename Record>
  int Push(const Record& element, int shortGuard, const char* config) {
    return Push(CMMEAirAudioElement::Of(element), shortGuard, config);
  }

  int SetPriority(int id, int priority);
  int SetDirection(int id, int direction);
  int SetDirectionAll(int direction);
  int GotoTS(int id, double time, double* found);
  // The milliseconds the source buffered, truncated.
  int Preload(int id, double ms, int direction);
  // False also when the source fills no sample data (its lock given back).
  bool LockAudio(int id, CAudioTarget* target, double time, unsigned count, bool usePreviousRef, int timeoutMs);
  void UnlockAudio(int id, double releaseTime);
  bool GetBufferState(int id, double* first, double* last, char* map, double time);
  void ReleaseBufferState(int id);
};
