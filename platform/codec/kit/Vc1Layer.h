#pragma once

// VC-1 video, WMA audio and the ASF multiplex in the codec kit. The codec
// library of this platform has no VC-1 encoder: the real layer fills and
// checks video settings, and its video encoder creation returns null. WMA
// (version 2) is encoded by libavcodec and multiplexed into ASF by
// libavformat: an ASF file of WMA streams only. Users reach the layer
// through the table below so that another layer can stand in.
//
// A WMA encoder writes its packets into its byte stream (a pipe) and
// announces each one on the stream's side channel; before the first it
// sends its stream configuration (asf_aux::kStreamConfig). The muxer
// installs itself on each pipe's read side and writes every packet on the
// encoder's thread. It writes the file sequentially through its output
// stream; the final header goes back to the start of the file as a late
// patch (asf_aux::kPatch), which the output stream applies once it is done.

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
  uint32_t bitRate;       // bit/s, the rate of bitRateIndex
};

// The lowest rate the WMA encoder codes, bit/s.
inline constexpr uint32_t kWmaMinBitRate = 24000;

namespace asf_aux {
// data: an AsfStreamConfig, sent once before the first packet.
inline constexpr uint32_t kStreamConfig = 0x000F0101;
// data: an AsfPatch (its size); bytes that replace written ones at offset.
inline constexpr uint32_t kPatch = 0x000C0011;
}  // namespace asf_aux

struct AsfStreamConfig {
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t bitRate;     // bit/s
  uint32_t blockAlign;  // bytes of every packet
  uint32_t frameSize;   // samples of a channel in every packet
  uint32_t extraSize;   // bytes of extra used
  uint8_t extra[32];    // the codec's private header bytes
};

struct AsfPatch {
  uint64_t offset;
  const uint8_t* data;
  uint32_t length;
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
