/*
 * Fetches one field from the video launcher into a destination frame. Set stores the request and
 * Run carries it out: lock, copy, release, then interpolate if the speed calls for it. The
 * launcher's buffer stays locked just for the copy.
 */
#include "mmemixer/playlist/MMEFieldFetchAndProcess.h"

#include <string>

void CMMEFieldFetchAndProcess::Set(int nLauncherIndex, const CTimeCode& tcField, double dSpeed, int nKeepLocked,
                                   int nLockParam, int nFieldMode, CVideoTarget* pDestination) {
  launcherIndex = nLauncherIndex;
  tc = tcField;
  speed = dSpeed;
  keepLocked = nKeepLocked;
  lockParam = nLockParam;
  fieldMode = nFieldMode;
  destination = pDestination;
}

void CMMEFieldFetchAndProcess::Run() {
  CVideoTarget* field = launcher != nullptr ? launcher->LockVideoTarget(launcherIndex, tc, lockParam) : nullptr;
  // Nothing is locked at this point, so the throw leaves nothing to release.
  if (field == nullptr) {
    throw run_exception(std::string("CMMEFieldFetchAndProcess Failed to get field ") +
                        tc.ToString(CTimeCode::FMT_HMSF_STAR) + " from source " + std::to_string(launcherIndex));
  }
  if (destination != nullptr) {
    if (fieldMode == 1 && field->GetInfos() != nullptr && field->GetInfos()->pictureStructure == 2) {
      // The destination takes the field's format first.
      const CYUVFrame* src = field->GetFrame();
      destination->GetFrame()->MemAlloc(src->width, src->height, src->chromaFormat, src->fourCC);
      imageProcessor.LowerField(field, destination, 1);
      destination->timeCode = field->timeCode;
    } else {
      destination->CopyFrom(*field);
    }
  }
  // Copied before the release, since the field belongs to the launcher and the call below still
  // needs its time code.
  const CTimeCode fieldTc = field->timeCode;
  if (keepLocked != 0) {
    launcher->UnlockVideoTargetsBefore(launcherIndex, &fieldTc);
  } else {
    launcher->UnlockVideoTarget(launcherIndex);
  }
  // Works on the destination alone, so the source buffer is already back. A speed of 1.0 or more
  // skips this; 0.5 passes, and so does any negative speed.
  if (interpolator != nullptr && destination != nullptr && interpolator->IsLoaded() && 1.0 - speed > 1e-8) {
    const int structure = destination->GetInfos() != nullptr ? destination->GetInfos()->pictureStructure : 3;
    interpolator->Process(destination, structure, fieldMode);
  }
}
