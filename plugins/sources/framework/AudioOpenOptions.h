#pragma once

// The option words of the audio source's Open, and the two channel maps
// derived from options: layout groups checked against the channels a file
// has, and the older "--audio" channel map of SelectAudio.

#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "plugins/sources/framework/BaseAudioSource.h"

struct CAudioOpenOptions {
  std::string mediaPath;      // the path given, or the mapped one after "--WAVFile"
  bool multitrack = false;    // "--audio_select=multitrack"
  bool zeroBasedTc = false;   // "--0BasedTC"
  bool forceLegacy = false;   // "--forcelegacy"
  bool hasSelection = false;  // "--audio_select=..."
  std::string selection;
  qvn::media::MediaFile fileType = qvn::media::MediaFile::kUnknown;  // "--filetype", overridden by "--tce=80"
  AudioLayoutGroups groups;   // "--audio" groups
};

// Reads args (may be null) for the media PATH. A "--WAVFile" path (quoted:
// to the next double quote; else to the next blank) goes through the request
// path mapping; false, with error set, when it is missing or refused.
bool ReadAudioOpenOptions(const char* path, const char* args, CAudioOpenOptions& out, std::string& error);

// Each group against the file's channel count: at its first channel at or
// past the count (the muted mark included), the group becomes stereo, with no
// channels when that was its first or second channel, else its first two.
void FitLayoutGroups(AudioLayoutGroups& groups, unsigned channelCount);

// The older channel map: the text from the first '-' must start with
// "--audio"; "_stereo_a_b" sets entries 0 and 1, "_audio51_a_..._f" entries 0
// to 5 ("m" gives -1); later groups overwrite the
// first entries again. False when the text names no "--audio".
bool ParseLegacyAudioMap(const std::string& options, int map[16]);
