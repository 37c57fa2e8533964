#pragma once

// The VC-1 encoder's own configuration keys and the tables behind them.

#include <cstdint>
#include <string>

#include "vrktranscoder/encoder/XMLEncoderConfig.h"

namespace VrkEncoder {

struct VC1TagValues {
  int preset = 0;
  int profile = 3;
  int level = -1;
  int vbr = -1;
  int onLinePerf = -1;
  int stereo = -1;  // 1 stereo streams, 0 mono, -1 as the audio defaults say
  bool vrkWriter = false;
  int bufferSize = 65536;
  bool realTimeEncode = false;
  int audioBits = 24;
  std::string externalPath;
  std::string metadataSrc;
  int asyncWriter = -1;
  // The file carries the WMA streams only; the pictures are not encoded.
  // Without it a job needs the VC-1 video encoder, which this platform lacks.
  bool audioOnly = false;
};

// Applies one tag whose whole name is one of the keys; false for another.
bool ParseVC1Tag(const CXMLEncoderConfig::XmlTag& tag, VC1TagValues& values);
// A rate rounded to the nearest multiple of 1024 (halves up).
int RoundTo1024(int rate);
// The pixel aspect of a target (aspect code 2 4:3, 3 16:9) within `limit`.
struct Vc1Aspect {
  std::uint32_t x, y;
};
Vc1Aspect Vc1PixelAspect(int width, int height, int aspectCode, std::uint32_t limit);
// The WMA bit-rate index of a rate in bit/s (the defaults' when none fits;
// 0 becomes 1) and the rate of an index.
int WmaRateIndex(long rate, int defaultIndex);
long WmaIndexRate(int index);

}  // namespace VrkEncoder
