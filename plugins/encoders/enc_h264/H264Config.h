#pragma once

// The H.264 encoder's own configuration: the target, preset, profile and
// audio preset tables, the values of its configuration tags, and the pure
// decisions taken from them before the first frame.

#include <cstdint>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"

namespace VrkEncoder {

// Output paths of a target.
enum H264Route : int {
  kRouteMpeg2Mux = 0,   // MPEG-2 program/transport multiplexer into one byte stream
  kRouteMp4Mux = 1,     // MP4 multiplexer (mp4, 3gp, ismv)
  kRouteMxfMux = 2,     // MXF multiplexer
  kRouteRaw = 3,        // elementary stream, no multiplexer
  kRouteOwnWriter = 4,  // one of the AVC-Intra format writers
  kRouteVrkMuxer = 5,   // the kit-muxer glue feeding format writers, one per target
};

struct H264Target {
  std::string name;
  int muxType = 0;
  int compatibility = 0;
  int route = kRouteMp4Mux;
  int reserved = 0;
  int fileFormat = 18;
};

struct H264AudioPreset {
  std::string name;
  int kitPreset = 0;
  int codec = 0;  // 0 AAC, 1 PCM, 2 MPEG-1 Layer II
};

enum H264AudioCodec : int { kAudioCodecAac = 0, kAudioCodecPcm = 1, kAudioCodecMpa = 2 };

// Presets with a meaning of their own here.
namespace h264_preset {
inline constexpr int kBaseline = 0;
inline constexpr int kMain = 2;
inline constexpr int kBd = 8;
inline constexpr int kBdHdmv = 9;
inline constexpr int kIntra50 = 18;
inline constexpr int kIntra100 = 19;
inline constexpr int kAvidProxy = 0x0F000000;
inline constexpr int kXavcIntra50 = 0x0F000001;
inline constexpr int kXavcIntra100 = 0x0F000002;
inline constexpr int kDkr100 = 0x0F000003;
}  // namespace h264_preset

// Whole-name lookups, without regard to case; null / false when none.
const H264Target* FindH264Target(const std::string& name);
bool FindH264Preset(const std::string& name, int& value);
bool FindH264Profile(const std::string& name, int& value);
const H264AudioPreset* FindH264AudioPreset(const std::string& name);
const char* H264PresetName(int value);

bool IsAvcIntra50(int preset);
bool IsAvcIntra100(int preset);
inline bool IsIntraPreset(int preset) { return IsAvcIntra50(preset) || IsAvcIntra100(preset); }
bool IsXavcPreset(int preset);

// The AVC profile a preset stands for (-1: the smallest the stream needs).
int H264PresetProfile(int preset);

// The record codec of a target of this preset and video system.
qvn::media::OvxVideoCodec H264CodecCode(int preset, int videoSystem);

// The resolution class chosen when none is configured (0: the base decides).
int H264ResolutionClass(int preset, bool progressiveSource, int sourceWidth, int muxType);

// Whether the AVC encoder codes WIDTH x HEIGHT pictures at this scan: even
// sides up to 4096, and an interlaced 4:2:0 picture's fields of even height.
bool AvcCodesPictureSize(int width, int height, bool interlaced, bool chroma422);

// The resolution class of the standard frame a source of a size the encoder
// cannot code takes, as the ProRes encoder takes every source: SD up to
// 720x576, 1080 lines above 1280 pixels wide (interlaced as the source),
// else 720p.
int StandardResolutionClass(int sourceWidth, int sourceHeight, bool progressiveSource);

// Size of a compressed AVC-Intra frame of this mode; 0 for a mode without one.
int AvcIntraModeWidth(int mode);
int AvcIntraModeHeight(int mode);

// Bits per second to the nearest multiple of 1024, halves upward.
int RoundRateTo1024(int rate);

// The entry of a kbit/s rate table (ascending) nearest to bitsPerSecond,
// half-way going up; presetEntry when the rate is above the last entry.
int NearestRateEntry(const int* table, int count, long bitsPerSecond, int presetEntry);
extern const int kAacRateTable[32];
extern const int kMpaRateTable[15];

// The tag values of the Data model (defaults as after a reset).
struct H264Config {
  int preset = h264_preset::kBaseline;
  int bitRateMode = -1;  // 0 constant, 1 variable, -1 kit default
  int onLinePerf = -1;
  long grabOffset = -1;
  H264Target target{"MP4", 0, 0, kRouteMp4Mux, 0, 18};
  H264AudioPreset audio{"AAC_DEFAULT", 0, kAudioCodecAac};
  int bufferSize = -1;
  int vrkWriter = 1;
  int stereo = -1;
  int profile = -1;
  int level = -1;
  int keyFrameInterval = -1;
  int keyFrameTimedInterval = -1;
  std::string udpAddress = "127.0.0.1";
  int udpPort = 1234;
  bool realTime = false;
  bool streamOnly = false;
  bool udp = false;
  bool heAac = false;
  bool moovFirst = false;
  std::int8_t channelMap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  int audioBits = 24;
  bool blockSize8MB = false;
  bool asyncWriter = false;
  bool asyncWriterSet = false;
};

// Smooth Streaming and HLS settings: set at construction, not by a reset.
struct H264StreamingConfig {
  int hlsSegmentSeconds = 10;
  int httpAccessType = 0;
  std::wstring proxyName;
  std::wstring proxyBypass;
  int liveMode = 1;
  int manifestBoxForLive = 0;
  int forceFragmentElement = 0;
  int variableRate = 1;
};

// Applies one tag; false when the name is none of this encoder's.
bool ParseH264Tag(const CXMLEncoderConfig::XmlTag& tag, H264Config& config, H264StreamingConfig& streaming);

}  // namespace VrkEncoder
