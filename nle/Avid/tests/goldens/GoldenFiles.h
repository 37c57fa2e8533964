#pragma once

// The AAF files whose images and dumps are kept as goldens: each built by
// the generator the way the writer builds them.

#include <cstdint>
#include <string>
#include <vector>

#include "nle/Avid/AvidGeneratorImpl.h"
#include "nle/Avid/ClipInfo.h"

namespace nle::avid::goldens {

struct Golden {
  std::string name;
  std::vector<uint8_t> image;
};

std::vector<Golden> BuildGoldens();

// A fixed clock (1767225600, 2026-01-01) and UMIDs counted up from 1, so
// that the files of a run are the same every time.
GeneratorSources FixedSources();
// The writer's record of a 1080i DNxHD clip of 250 frames with one video
// and two 24-bit PCM audio files, UMIDs and paths as its writer reported.
AvidNLEInfos DnxhdClipRecord();
// Its check-in AAF: Initialize, CreateClipMobs, SaveToBuffer.
std::vector<uint8_t> ClipMobsFile(AvidNLEInfos& clip);
// An edit of three clips (two of them a group) on V1, V2 and A1 to A3: wipe,
// dissolve, dip, motion control with a colour mask, a colour gap, audio
// mix, fade and gain, markers, comments and keywords; through the facade.
// Empty when a step fails.
std::vector<uint8_t> TimelineFile();

}  // namespace nle::avid::goldens
