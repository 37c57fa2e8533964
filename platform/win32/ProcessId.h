#pragma once

#include <sys/types.h>

namespace qvn::platform {

// This process's id without a system call (getpid() is one): kept in a
// cache that a child of fork() renews.
pid_t CurrentProcessId();

}  // namespace qvn::platform
