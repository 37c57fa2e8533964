#pragma once

// What the program is made of, built once by main and handed by reference to
// whatever needs a part of it; tests build their own in place of setting
// process-wide defaults.

#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

namespace quorvane_app {

struct ProgramContext {
  // The writer classes the program links: the format writers' own, the raw
  // writer and the Avid OP-Atom writers.
  CWriterConstructorTable writers;
};

ProgramContext MakeProgramContext();

}  // namespace quorvane_app
