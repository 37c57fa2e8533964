#pragma once

#include <vector>

#include "toolbox/timecode/TimeCode.h"

// What an edit reader hands an edit to: one call per clip, effect, event or
// edit-wide setting. Times are milliseconds of mixer time unless said; texts
// are copied by the callee. Additions answer the new element's index (above 0)
// or 0 / -1 when the element was refused.
class IEditHandler {
 public:
  virtual ~IEditHandler() = default;
  virtual int AddVideo(int nReserved, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                       double dMixerDuration, const CTimeCode* pTcIn, const CTimeCode* pTcDuration, int nPlayMode,
                       int nFieldParam, int nReserved2) = 0;
  virtual int AddVideoFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                         const char* pszConfig) = 0;
  virtual int AddVideoTransitionFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                   const char* pszConfig) = 0;
  // The start counts from the clip's start.
  virtual int AddVideoClipFx(int nVideoIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                             int nLayer, const char* pszConfig) = 0;
  // Source times in seconds.
  virtual int AddAudio(int nTrack, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                       double dMixerDuration, double dSourceTimeIn, double dSourceDuration, int nChannelParam,
                       int nReserved) = 0;
  // The start counts from the clip's start.
  virtual int AddAudioClipFx(int nAudioIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                             int nLayer, const char* pszConfig) = 0;
  virtual int AddAudioTrackFx(int nTrack, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                              int nLayer, const char* pszConfig) = 0;
  virtual int AddMixerEvent(const char* pszEventName, double dMixerTime, const char* pszParameters) = 0;
  // A negative index applies the level to whole tracks.
  virtual int AddAudioEffect(int nAudioIndex, double dStart, double dDuration, int nDbStart, int nDbStop) = 0;
  virtual void SetVideoAspectRatio(int nRatio) = 0;
  virtual void SetVideoSystem(int nVideoSystem) = 0;
  virtual void SetVideoResolution(int nResolution) = 0;
  // A count of fields.
  virtual void SetInitialTC(int nFields) = 0;
  // Codes: 0 a stereo pair, 1 a 5.1 group, 2 one mono channel.
  virtual void SetAudioType(const std::vector<int>* pTypes) = 0;
  virtual void SetAudioConversionID(int nId) = 0;
  // The application mode effect configurations carry as "<app_mode>"; -1 = none.
  virtual int GetAppMode() = 0;
};
