#pragma once

// The key-mix dialog's window on the host: its template and the exchange of
// the box's control values with the window's controls.

#include "plugins/effects/Keyblend/Keyblend.h"
#include "plugins/effects/fxframe/FxWindowHost.h"

namespace keyblendview {

enum EControl : int { kIn = 21000, kOut = 21001, kFades = 21002, kLink = 21003 };

const fxframe::FxDialogTemplate& Template();
// The window's controls into the values; the fades only once parameters are
// bound (the link always).
void Read(fxframe::IFxWindowHost& host, HWND window, CKeyblendConfigBox::CControls& controls, bool bound);
void Write(fxframe::IFxWindowHost& host, HWND window, const CKeyblendConfigBox::CControls& controls, bool bound);
void WriteEnabling(fxframe::IFxWindowHost& host, HWND window, const CKeyblendConfigBox::CControls& controls);

}  // namespace keyblendview
