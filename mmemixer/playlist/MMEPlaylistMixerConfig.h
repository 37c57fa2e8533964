#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// The playlist mixer's settings, read from the "//config/playlistmixer2"
// element of its configuration text. Times in milliseconds.
class CMMEPlaylistMixerConfig {
 public:
  CMMEPlaylistMixerConfig() { Reset(); }
  virtual ~CMMEPlaylistMixerConfig() = default;

  void Reset();
  // Starts from Reset; null keeps the defaults. Failures are logged: the
  // values read before them stay.
  void ReadFromXML(const char* pszText);
  void Dump(std::ostream& os) const;

  bool playoutOnly;
  double minPreloadScope_ms;
  double minDurationBetweenPreload_ms;
  double lowClipDuration_ms;
  double addOffset_ms;
  uint32_t missBeforeHardResync;
  uint32_t missBeforeDiscard;
  uint32_t videoPreloadSize;
  double audioPreloadDuration_ms;
  int32_t maxVideoPreloaded;
  int32_t maxAudioPreloaded;
  int32_t dumpSourceTimeout;
  // The whole text last read; the source launchers hand it to each source.
  std::string configText;
};

// The settings text the edit transcoder gives its edit mixer.
extern const char* const kEditRenderPlaylistMixerConfig;
