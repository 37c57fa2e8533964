#pragma once

// The configuration values every encoder shares, read from the common tags of
// the configuration document.

#include <string>

#include "toolbox/timecode/TimeCode.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkWriterSettings.h"

namespace VrkEncoder {

// Resolution classes of TargetRes.
enum ResolutionClass : int {
  kResAuto = 0,
  kResSD = 1,
  kRes1080i = 2,
  kRes720p = 3,
  kResLow = 4,
  kResHDBySource = 5,
  kRes1080p = 6,
};

// Resizer algorithms of the frame converter.
enum ResizerAlgorithm : int { kBilinear = 1, kBicubic = 2, kFastBilinear = 3, kFastBicubic = 4 };

struct CommonEncoderConfig {
  // Video and format.
  int resolutionClass = kResAuto;
  int targetResWidth = 0;  // size suffix of TargetRes; 0: none
  int targetResHeight = 0;
  int aspectRatio = 0;  // source override; 0 none
  int targetAspectRatio = 0;
  long framing = 0;
  long framingOffset = -1;
  CTimeCode initialTC;  // invalid: the source start timecode
  int videoRate = 0;
  int videoRateMax = 0;
  int chroma = 0;
  int resizer = kBicubic;
  std::string frameRate;
  bool keepClosedCaptions = false;
  std::string blockWriterCfg;

  // Audio.
  long audioRate = 0;
  long audioSampleRate = 0;
  bool stereo = false;
  int audioVbr = 0;
  long maxAudiosOut = -1;
  int audioEndianness = 0;
  bool singleAudioFile = false;

  // Burn-in.
  bool burnTimecode = false;
  bool burnSrcTimecode = false;
  unsigned long timecodeHorizontalPosition = 0;
  unsigned long timecodeVerticalPosition = 0;
  unsigned long timecodeFontSize = 100;
  bool centerTimecodeHoriz = false;
  bool centerTimecodeVert = false;
  std::string timecodeFontName;  // empty: the default font

  VrkWriterSettings clipMetadata;

  // Applies one common tag; false when the name is not a common tag.
  bool ParseTag(const CXMLEncoderConfig::XmlTag& tag);
  // Restores the clip metadata fields that have a default.
  void ResetClipMetadata();
};

// Value parsers of the common tags.
int ParseAspect(const std::string& value);
CTimeCode ParseInitialTC(const std::string& name, const std::string& value);
// The video system a frame-rate text gives for a source system.
int ResolveFrameRate(const std::string& frameRate, int sourceSystem);
// Appends a child element with the text (escaped by the XML writer) under the
// root of a block-writer configuration text, making the root when empty.
std::string AppendBlockWriterValue(const std::string& cfg, const std::string& name, const std::string& text);
// Appends every child element of the new configuration's root to the stored one.
std::string MergeBlockWriterCfg(const std::string& stored, const std::string& added);

}  // namespace VrkEncoder
