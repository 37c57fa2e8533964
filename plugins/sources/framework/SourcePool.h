#pragma once

// What the buffered sources of the framework and of the plug-ins share: the
// handle on the process-wide pool of video targets and a look at an event.

#include "platform/win32/Event.h"
#include "plugins/sources/framepool/FramePool.h"

// The plug-in's handle on the process-wide pool, made by the first call.
CGlobalVTPool& SourceVideoPool();

// Whether the event is signalled, without waiting.
inline bool IsSignalled(qvn::platform::Event& event) {
  return event.Wait(0) == qvn::platform::WaitStatus::Signaled;
}
