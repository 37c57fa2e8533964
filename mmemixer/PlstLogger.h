#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/timecode/TimeCode.h"

class IMMEMixerEvent;

// Writes each element a playlist mixer accepts to "quorvane.core" at info
// level, as the keyword line of the playlist text format (fields separated by
// tabs, times with six decimals, timecodes as their counts). With the info
// level off nothing is built or written. Stateless: any thread may call it.
class CPlstLogger {
 public:
  CPlstLogger() = default;
  virtual ~CPlstLogger() = default;

  void LogHeader();
  void LogSystem(int nVideoSystem);
  void LogVideoResolution(int nResolution);
  void LogVideoRatio(int32_t nRatio);
  void LogVideo(int nElement, const std::string& sPlugin, const std::string& sMediaPath, double dMixerStart,
                double dMixerDuration, const CTimeCode& tcIn, const CTimeCode& tcDuration, int nTcFlag);
  void LogVideoFx(int nElement, const std::string& sLibrary, double dStart, double dDuration, int nValue,
                  const std::string& sParameters);
  void LogVideoTransitionFx(int nElement, const std::string& sLibrary, double dStart, double dDuration,
                            const std::string& sParameters);
  void LogVideoClipFx(int nElement, const std::string& sLibrary, double dStart, double dDuration, int nValue,
                      const std::string& sParameters);
  void LogAudio(int nElement, int32_t nTrack, const std::string& sPlugin, const std::string& sMediaPath,
                double dMixerStart, double dMixerDuration, double dSourceStart, double dSourceDuration,
                int32_t nAudioSelection);
  void LogAudioTrackFx(int nElement, int32_t nTrack, const std::string& sLibrary, double dStart, double dDuration,
                       int nValue, const std::string& sParameters);
  void LogAudioClipFx(int nElement, const std::string& sLibrary, double dStart, double dDuration, int nValue,
                      const std::string& sParameters);
  void LogEvent(int nElement, const std::string& sClassName, double dMixerTime, const std::string& sParameters);
  // The event's demangled class name and its Write text.
  void LogEvent(int nElement, const IMMEMixerEvent& event, double dMixerTime);
  void LogInitialTC(uint32_t nTimeCodeCount);
  void LogAudioType(const std::vector<int>& audioTypes);
  void LogAudioConversionID(uint32_t nId);
};

// The process-wide logger, made on first use.
CPlstLogger& PlstLogger();
