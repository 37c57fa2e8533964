#pragma once

// The MPEG-2 encoder's own configuration keys and the values derived from
// them, apart from the encoder so that they can be checked on their own.

#include <cstdint>
#include <string>

#include "vrktranscoder/encoder/XMLEncoderConfig.h"

namespace VrkEncoder {

// Stream types of FType.
enum MPEG2StreamType : int {
  kMpegProgramStream = 0,
  kMpeg2ProgramStream = 2,
  kMpegDvdStream = 4,
  kMpegTransportStream = 5,
  kMpegElementaryStreams = 7,
};

// Video types of VType.
enum MPEG2VideoType : int { kVTypeMpeg1 = 0, kVTypeMpeg2 = 2, kVTypeDvd = 4 };

// FeaturesFlags bits that AutoGOP sets.
inline constexpr unsigned kAutoGopBits = 0x10 | 0x20 | 0x800;

struct MPEG2TagValues {
  int gopN = 15;
  int gopM = 3;
  int videoType = kVTypeMpeg2;
  int streamType = kMpegTransportStream;
  int muxRate = 0;
  bool singleChannel = false;
  int videoFilter = -1;
  unsigned featuresFlags = 0;
  int onLinePerf = -1;
  bool vrkWriter = true;
  int bufferSize = -1;
  bool halfResolution = false;  // Half "1": the base's TargetRes becomes LOW
  int asyncWriter = -1;         // -1: no AsyncWriter tag; else its value
};

// Applies one tag when it is one of the encoder's keys (its name begins with
// the key, without regard to case; first key of the table wins).
bool ParseMPEG2Tag(const CXMLEncoderConfig::XmlTag& tag, MPEG2TagValues& values);

// GopN raised to the next multiple of GopM (a GopM below 1 counts as 1).
int RoundGopLength(int gopN, int gopM);
// The pre-filter strength of MPEG-1 at a video rate in bit/s.
int Mpeg1VideoFilter(int videoRate);
// One second of video data rounded down to 64 KiB plus 64 KiB, within
// 64 KiB to 2 MiB.
int DefaultOutputBufferSize(int videoRate);
// The description file of the elementary streams: the extension ".es.xml"
// in place of the path's own ("/m/v1.2/clip" -> "/m/v1.2/clip.es.xml").
std::string DescriptionPath(const std::string& target);
// The description path up to its ".es.xml", with `suffix` appended.
std::string StreamFilePath(const std::string& description, const std::string& suffix);
// The file-name part of the description path up to its ".es.xml".
std::string DescriptionBaseName(const std::string& description);
// Layer II bit-rate index of a rate in bit/s; 0 for a rate without one.
int AudioRateIndex(long rate);
// The drop code of a channel word's top bits (28 -> 4, 29 -> 3, 30 -> 2,
// 31 -> 1); 0 without a request.
int DropCode(std::uint32_t channelWord);
// A float sample as signed 16 bits: times 32768, truncated, saturated.
std::int16_t SampleToInt16(float sample);

}  // namespace VrkEncoder
