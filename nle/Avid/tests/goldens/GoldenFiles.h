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
// A long-GOP HD clip's AAF as a media toolkit writes it: file mobs for one
// video and one audio file and the master mob over both.
std::vector<uint8_t> ClipFile();
// The record completing it: a comment of 40 characters beside a short one,
// three locators (colours green, red, white; identifiers of 32, 31 and 33
// characters), marked 10 frames after the file's start for more frames
// than were written.
AvidNLEInfos AmendingClipRecord();
// The image with the record's comments, locators (on the record's video
// system, described slot 1, physical 1) and "_IN"/"_OUT" marks added to its
// first master mob, as the Avid target completes a clip's AAF; `marks`
// tells whether the marks were added.
std::vector<uint8_t> AmendedClipFile(const std::vector<uint8_t>& image, const AvidNLEInfos& clip, bool& marks);

// An edit of three clips (two of them a group) on V1, V2 and A1 to A3: wipe,
// dissolve, dip, motion control with a colour mask, a colour gap, audio
// mix, fade and gain, markers, comments and keywords; through the facade.
// Empty when a step fails.
std::vector<uint8_t> TimelineFile();

}  // namespace nle::avid::goldens
