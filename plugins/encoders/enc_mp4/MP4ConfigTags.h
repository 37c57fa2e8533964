#pragma once

// The MPEG-4 encoder's own configuration keys and the tables behind them.

#include <string>

#include "vrktranscoder/encoder/XMLEncoderConfig.h"

namespace VrkEncoder {

struct MP4TagValues {
  int videoPreset = 9;  // MPEG4_ASP_L5
  int vbr = -1;         // 1 variable, 0 constant, -1 the preset's
  int onLinePerf = -1;
  int container = 0;      // 0 MP4, 1 3GP
  int compatibility = 0;  // 0 none, 4 QuickTime, 6 Flash
  bool vrkWriter = false;
  int bufferSize = 65536;
  bool moovFirst = false;
  int asyncWriter = -1;  // -1: no AsyncWriter tag; else its value
};

// Applies one tag whose whole name is one of the keys (without regard to
// case); false for another tag.
bool ParseMP4Tag(const CXMLEncoderConfig::XmlTag& tag, MP4TagValues& values);
// The code of a VPreset name; -1 for none.
int Mp4VideoPresetCode(const std::string& name);
// The AAC bit-rate index of a rate in bit/s (the preset's index when none
// fits; index 0 becomes 6), and the rate of an index in bit/s.
int AacRateIndex(long rate, int presetIndex);
long AacIndexRate(int index);
// The MPEG-4 pixel shape of a target: HD widths square; SD 12:11 or 16:11
// (25 frames/s) and 10:11 or 40:33 (otherwise) for 4:3 and 16:9.
struct PixelAspect {
  int num, den;
};
PixelAspect Mp4PixelAspect(int width, int videoSystem, bool wide);

}  // namespace VrkEncoder
