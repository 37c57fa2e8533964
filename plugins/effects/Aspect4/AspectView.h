#pragma once

// The windows of both aspect-ratio converters' dialogs on the host: their
// templates and the exchange of a record with the controls.

#include <cstdint>
#include <vector>

#include "plugins/effects/Aspect4/Aspect4.h"
#include "plugins/effects/fxframe/FxWindowHost.h"

namespace aspectview {

const fxframe::FxDialogTemplate& Aspect4Template();
const fxframe::FxDialogTemplate& Aspect2Template();
// The radio buttons in template order: the index is `cvt`.
const std::vector<int>& Aspect4Buttons();
const std::vector<int>& Aspect2Buttons();

struct CValues {
  int32_t* cvt;
  int32_t* voffs;
  int32_t* hoffs;
};
// read: the controls into the values (cvt -1 when no button is on);
// otherwise the values into the controls.
void Exchange(fxframe::IFxWindowHost& host, HWND window, bool read, const CValues& values,
              const std::vector<int>& buttons);

// The visibility of the eight controls (kAspectButton0 + i).
void ShowControls(fxframe::IFxWindowHost& host, HWND window, const bool (&visible)[8]);

}  // namespace aspectview
