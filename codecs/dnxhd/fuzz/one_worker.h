#pragma once
// Fuzz runs decode on one worker thread: with the machine's count, each
// engine a decoder makes starts and joins eight threads, and a run pinned to
// one core spends most of an input handing rows between them. The seams
// stay set: the engine reads them when its first call makes its decoder.

#include "codecs/dnxhd/DNxHDEngine.h"

inline void DNxHDFuzzUseOneWorker() {
  DNxHDEngineSeams seams;
  seams.facts = [] {
    DNxHDProcessorFacts f = DNxHDReadProcessorFacts();
    f.affinityKnown = true;
    f.systemMask = 1;
    f.edx &= ~(1u << 28);
    return f;
  };
  DNxHDEngine_SetSeams(&seams);
}
