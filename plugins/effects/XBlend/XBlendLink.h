#pragma once

// The factory of the XBlend library, for the plug-ins that link it.

#include "vrkdatareader/targets/EffectInterfaces.h"

extern "C" IMMEVideoTransitionFx* CreateVideoTransitionFx(void* unused);
