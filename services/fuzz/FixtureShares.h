#pragma once

// The seeds name their media as POSIX paths ("/media/a.mxf", "/out"): the
// fuzzers' data root mounts those folders as shares, so that the parser goes
// on past the path checks.

#include <fstream>
#include <string>

#include "platform/paths/paths.h"

inline void MountFixtureShares() {
  std::ofstream conf(qvn::platform::UncShareTable());
  for (const char* folder : {"a", "b", "c", "e", "g", "j", "m", "p", "in", "out", "media", "meta", "side", "edl",
                             "grabs", "archive", "left", "second"})
    conf << "\\\\fixtures\\" << folder << " = /" << folder << "\n";
}
