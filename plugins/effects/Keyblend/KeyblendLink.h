#pragma once

// The exports of the Keyblend library, for the plug-ins that link it.

#include "vrkdatareader/targets/EffectInterfaces.h"

extern "C" IMMEVideoFx* CreateVideoFx(void* unused);
extern "C" void FlushKMCache();
