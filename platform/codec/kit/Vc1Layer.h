#pragma once

// VC-1 video, WMA audio and the ASF multiplex in the codec kit. The codec
// library of this platform has no VC-1 encoder: the real layer fills and
// checks settings, and its encoder creation returns null (WMA and ASF are
// then never reached). Users reach the layer through the table below so
// that another layer can stand in.

#include <cstdint>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

struct Vc1VideoSettings {
  int32_t preset;         // 0 baseline, 2 main, 5 high
  int32_t profile;        // 1 main, 3 advanced
  int32_t level;
  uint32_t width;
  uint32_t height;
  int32_t interlace;      // 0 progressive, 2 interlaced fields
  int32_t rateMode;       // 1 variable (peak), 2 constant
  uint32_t averageRate;   // bit/s
  uint32_t peakRate;      // bit/s
  uint32_t pixelAspectX;  // pixel aspect, within 1024
  uint32_t pixelAspectY;
  uint32_t pixelAspectX2;  // the same within 256
  uint32_t pixelAspectY2;
  int32_t rateNum;
  int32_t rateDen;
  int32_t performance;  // -1: the preset's
};

struct WmaSettings {
  uint32_t channels;      // 1 or 2
  uint32_t bitRateIndex;  // into the WMA rate table (entry index + 1)
  uint32_t sampleRate;
};

struct AsfMuxSettings {
  uint32_t streams;  // streams added so far
};

struct Vc1Encoder;
struct WmaEncoder;
struct AsfMuxer;

struct Vc1Layer {
  void (*videoDefaults)(Vc1VideoSettings* s, int32_t preset, bool pal);
  int32_t (*videoCheck)(ResourceCallback resources, const Vc1VideoSettings* s);  // 0 valid
  Vc1Encoder* (*videoCreate)(ResourceCallback resources, const Vc1VideoSettings* s);
  int32_t (*videoStart)(Vc1Encoder* e, ByteStream* out);
  int32_t (*videoPut)(Vc1Encoder* e, const uint8_t* picture, uint32_t pitch, uint32_t fourCC);
  int32_t (*videoDone)(Vc1Encoder* e, int32_t abort);
  void (*videoFree)(Vc1Encoder* e);
  void (*audioDefaults)(WmaSettings* s, int32_t preset);
  int32_t (*audioCheck)(ResourceCallback resources, const WmaSettings* s);
  WmaEncoder* (*audioCreate)(ResourceCallback resources, const WmaSettings* s);
  int32_t (*audioStart)(WmaEncoder* e, ByteStream* out);
  int32_t (*audioPut)(WmaEncoder* e, const uint8_t* pcm, uint32_t bytes);
  int32_t (*audioDone)(WmaEncoder* e, int32_t abort);
  void (*audioFree)(WmaEncoder* e);
  AsfMuxer* (*muxCreate)(ResourceCallback resources, const AsfMuxSettings* s, ByteStream* out);
  int32_t (*muxAddStream)(AsfMuxer* m, ByteStream* input);
  int32_t (*muxDone)(AsfMuxer* m, int32_t abort);
  void (*muxFree)(AsfMuxer* m);
};

// The layer of this platform's codec library.
const Vc1Layer& RealVc1Layer();

}  // namespace qvn::platform::codec::kit
