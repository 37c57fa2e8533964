#pragma once

// The factory of the XBlend library, for the plug-ins that link it.

#include "plugins/effects/EffectInterfaces.h"

extern "C" IMMEVideoTransitionFx* CreateVideoTransitionFx(void* unused);
