#pragma once

// Builders of the movie-extends and movie-fragment atoms that make a growing
// self-contained movie readable before it is finished.

#include "vrktranscoder/vrkformatwriterex/quicktime/QTTrack.h"

#include <cstdint>
#include <memory>

std::unique_ptr<CQTAtom> CreateMfhdAtom(std::uint32_t sequence);
std::unique_ptr<CQTAtom> CreateTfhdAtom(IQTTrack& track, std::uint64_t baseDataOffset);
std::unique_ptr<CQTAtom> CreateTrunAtom(IQTTrack& track, std::uint32_t chunk, std::uint32_t baseLow);
// Null when the track holds no chunk at or after FIRSTCHUNK.
std::unique_ptr<CQTAtom> CreateTrafAtom(IQTTrack& track, std::uint32_t firstChunk);
std::unique_ptr<CQTAtom> CreateTrexAtom(IQTTrack& track);
std::uint32_t FragmentSampleFlags(const QtSampleDependency* record);
