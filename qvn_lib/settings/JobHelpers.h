#pragma once

#include <cstdint>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "qvn_settings_export.h"

class VrkMXFInfo;

namespace QvnJobHelpers {

// A server clip's picture in the terms of the readers, writers and NLE
// exports. The caller zeroes it before GetClipVideoFormat.
struct ClipVideoFormat {
  qvn::media::VideoDataType videoDataType = qvn::media::VideoDataType::kUnknown;
  uint32_t resolution = 0;
  uint8_t aspectRatio = 0;
  bool progressive = false;
};

// Fills `out` from the clip's codec type, standard, system, bit rate,
// sub-types and flags; false (video data type untouched) for a codec type
// it does not know. Resolution, aspect ratio and progressive are set anyway.
QVN_SETTINGS_API bool GetClipVideoFormat(const VrkMXFInfo& clip, ClipVideoFormat& out);

// What ApplyEncoderProfile needs of a job destination; the job model's
// destination implements it.
class IEncoderProfileDestination {
 public:
  virtual ~IEncoderProfileDestination() = default;
  virtual bool IsEncoderConfigLoaded() const = 0;
  // Runs the encoder-profile loader on the destination's profile (its file
  // when set and readable, else its inline XML): 1 success, 2 no profile,
  // other values the loader's failures.
  virtual int LoadEncoderProfile() = 0;
  virtual bool IsServerClip() const = 0;
  // The loaded configuration's target format (-1 when the profile names
  // none) and "Extension".
  virtual int32_t GetConfigTargetFormat() const = 0;
  virtual void SetConfigTargetFormat(int32_t format) = 0;
  virtual std::string GetConfigExtension() const = 0;
  virtual void SetTargetFormat(int32_t format) = 0;
  virtual std::string GetFileExtension() const = 0;
  virtual void SetFileExtension(const std::string& extension) = 0;
};

inline constexpr int32_t kServerClipFormat = 5;

// Loads the destination's encoder profile when not loaded yet and applies
// its target format and extension: 1 on success, else the loader's result
// with nothing else changed.
QVN_SETTINGS_API int ApplyEncoderProfile(IEncoderProfileDestination& destination);

}  // namespace QvnJobHelpers
