#pragma once

#include <cstdint>

#include "toolbox/timecode/VideoSystem.h"

namespace VrkTbx {

// One row of the constant video-system table. Counts are at the nominal field
// rate; the durations and the real field rate are clock-time values used to
// convert between timecodes and seconds.
struct VideoSystemInfo {
  const char* szName;
  int nFieldsPerSecond;        // nominal
  int nFieldsPerFrame;         // 2 for frame-based systems, 1 for 6 to 8
  bool bDropFrame;
  uint32_t dwFieldsPerDay;
  double dFrameDuration;       // seconds, real
  double dFieldDuration;       // seconds, real
  double dRealFieldsPerSecond;
  char cSeparator;             // between seconds and frames; NUL in system 9
};

// The row of a system; a value outside 1..9 reads row 0.
const VideoSystemInfo& GetVideoSystemInfo(VideoSystem vs);

}  // namespace VrkTbx

int TcGetFieldsPerSecond(VrkTbx::VideoSystem vs);
double TcGetFrameDuration(VrkTbx::VideoSystem vs);
double TcGetFieldDuration(VrkTbx::VideoSystem vs);
uint32_t TcGetFieldsPerDay(VrkTbx::VideoSystem vs);
int TcGetFieldsPerFrame(VrkTbx::VideoSystem vs);
bool TcIsDropFrame(VrkTbx::VideoSystem vs);
double TcGetRealFieldsPerSecond(VrkTbx::VideoSystem vs);
const char* TcGetVideoSystemName(VrkTbx::VideoSystem vs);
