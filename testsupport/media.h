#pragma once

// Media fixtures made with Debian's ffmpeg at test time (tests only: this
// header reports through GoogleTest).

#include <gtest/gtest.h>

#include <string>

#include "testsupport/testsupport.h"

namespace qvn::testsupport {

// Runs "ffmpeg -nostdin -v error -y ARGS" through the shell and returns what
// it printed on standard output. A missing ffmpeg or a failed run is a test
// failure (never a quiet skip) naming the arguments and ffmpeg's errors.
inline std::string Ffmpeg(const std::string& args) {
  EXPECT_TRUE(HaveProgram("ffmpeg")) << "ffmpeg is needed";
  const CommandResult r = RunShell("ffmpeg -nostdin -v error -y " + args);
  EXPECT_TRUE(r.Ok()) << "ffmpeg " << args << " -> exit status " << r.status << "\n" << r.err;
  return r.out;
}

}  // namespace qvn::testsupport
