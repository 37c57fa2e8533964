#include "platform/win32/ThreadPriority.h"

#include <cerrno>

#include <sys/resource.h>

namespace qvn::platform {

namespace {

int NiceFor(int priority) {
  if (priority <= -15) return 19;
  if (priority <= -2) return 10;
  if (priority == -1) return 5;
  if (priority == 0) return 0;
  if (priority == 1) return -5;
  if (priority < 15) return -10;
  return -20;
}

}  // namespace

bool SetThreadPriority(uint32_t kernelThreadId, int windowsPriority) {
  if (kernelThreadId == 0) return false;
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(kernelThreadId), NiceFor(windowsPriority)) == 0;
}

int GetThreadNice(uint32_t kernelThreadId) {
  if (kernelThreadId == 0) return 0;
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(kernelThreadId));
  return errno == 0 ? nice : 0;
}

}  // namespace qvn::platform
