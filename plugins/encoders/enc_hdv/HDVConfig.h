#pragma once

// The configuration tags and the MPEG-2 presets of the HDV and XDCAM HD
// encoder.

#include <cstdint>
#include <optional>
#include <string>

#include "vrktranscoder/encoder/XMLEncoderConfig.h"

namespace VrkEncoder {

// File types of FType.
enum HDVFileType : int {
  kHdvMxf = 0,      // HDV / plain XDCAM HD MPEG-2 into MXF
  kHdvXdcamEx = 1,  // MP4
  kHdvXdcamHd = 2,
  kHdvXdcamSxS = 3,
  kHdvOPAtom = 4,
  kHdvQuickTime = 5,
};

struct HDVTagValues {
  int fileType = kHdvMxf;
  bool ownWriterRoute = false;  // not reset
  int onLinePerf = -1;
  int closedGopInterval = -1;
  int halfPixelSearch = -1;
  int sceneDetection = -1;
  std::optional<bool> minimizeVbvActivity;  // not reset
  bool vrkWriter = true;
  std::int32_t bufferSize = -1;  // -1: from the bit rate
  int audioBits = 0;             // not reset
  bool asyncWriterSet = false;
  bool asyncWriter = false;
  bool externalRef = false;
  std::string externalPath;  // not reset
};

// Back to the defaults, keeping what a new configuration does not reset.
void ResetHDVTags(HDVTagValues& values);
// Applies one tag; false when the name is none of the encoder's.
bool ParseHDVTag(const CXMLEncoderConfig::XmlTag& tag, HDVTagValues& values);
int ParseHDVFileType(const std::string& value);

// The MPEG-2 presets (the card metadata's video type names).
struct HDVPreset {
  std::uint32_t id;
  const char* name;
  int width, height;
  bool chroma422;
};
inline constexpr std::uint32_t kPresetHdv25 = 0x10100;
inline constexpr std::uint32_t kPresetHdv17 = 0x10101;
inline constexpr std::uint32_t kPresetHdv35 = 0x10102;
inline constexpr std::uint32_t kPresetEx1080 = 0x10110;
inline constexpr std::uint32_t kPresetEx25 = 0x10111;
inline constexpr std::uint32_t kPresetEx720 = 0x10112;
inline constexpr std::uint32_t kPresetHd1080 = 0x10113;
inline constexpr std::uint32_t kPresetHd720 = 0x10114;
inline constexpr std::uint32_t kPreset422_1080 = 0x10115;
inline constexpr std::uint32_t kPreset422_720 = 0x10116;
// Empty name for an id without one.
const char* HDVPresetName(std::uint32_t id);
// The preset's audio channel count for the asked one (unchanged for ids
// that do not decide).
int HDVPresetChannels(std::uint32_t id, int asked);

}  // namespace VrkEncoder
