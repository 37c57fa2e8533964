#pragma once

// Whether a writer still holds a file, asked without opening it for writing:
// held when a process of this machine has it open for writing or holds a
// write lock on it. On a network file system other machines' writers cannot
// be seen, so the answer there is always held and the caller's growth waits
// decide.

#include <string>

namespace qvn::platform {

bool IsFileHeldByWriter(const std::string& sPath);

}  // namespace qvn::platform
