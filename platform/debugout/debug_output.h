#pragma once

#include <string_view>

namespace qvn::platform {

// Lines for a developer watching the process, like debugger strings: written
// only when QVN_DEBUG_OUTPUT names a sink ("stderr", or a file appended to),
// read once at first use. Safe to call from a signal handler once the sink is
// open: OpenDebugOutput() opens it early.
void OpenDebugOutput();
void DebugOutput(std::string_view line);

// Points the sink at an open descriptor (tests); -1 turns output off.
void SetDebugOutputFd(int fd);

}  // namespace qvn::platform
