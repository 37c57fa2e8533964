#pragma once

#include "imaging/processors/ImageProcessor.h"
#include "mmemixer/MMEAirVideoLauncher.h"
#include "mmemixer/MMERunnerThread.h"
#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/VideoTarget.h"

// Brings one field of one source into a destination frame: locks it in the
// video launcher, copies it (or takes its lower field), gives the buffer back
// and, below normal speed, lets the interpolator rebuild the missing lines.
// Set, then run on a runner thread or directly; one user at a time.
class CMMEFieldFetchAndProcess : public IMMERunnable {
 public:
  CMMEFieldFetchAndProcess() = default;
  ~CMMEFieldFetchAndProcess() override = default;

  void SetLauncher(CMMEAirVideoLauncher* pLauncher) { launcher = pLauncher; }
  void SetInterpolator(CMMEVideoInterpolatorProxy* pInterpolator) { interpolator = pInterpolator; }
  // keepLocked: release only the source's buffers older than the field;
  // fieldMode 1 takes the lower field of a two-field frame.
  void Set(int nLauncherIndex, const CTimeCode& tcField, double dSpeed, int nKeepLocked, int nLockParam, int nFieldMode,
           CVideoTarget* pDestination);
  // Throws run_exception when the source has no field at the timecode.
  void Run() override;

 private:
  int launcherIndex = -1;
  CTimeCode tc;
  CImageProcessor imageProcessor;
  int keepLocked = 0;
  int fieldMode = 0;
  CVideoTarget* destination = nullptr;
  double speed = 1.0;
  int lockParam = 0;
  CMMEAirVideoLauncher* launcher = nullptr;
  CMMEVideoInterpolatorProxy* interpolator = nullptr;
};
