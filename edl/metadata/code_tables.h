#pragma once

#include <cstdint>
#include <string_view>

// Code lists of the clip metadata, one table each for the reader and the
// writer of the numbers and their readable "_str" names.
namespace vrkmd {

inline constexpr int32_t kFileFormatNotSet = 99;
const char* FileFormatName(int32_t code);
// Exact name of a known format, else kFileFormatNotSet. The names of the
// picture, template and KM formats read as not set, as every unknown one.
int32_t FileFormatFromName(std::string_view name);
// Codes "File_Format_HiRes" keeps.
bool IsKeptFileFormat(int64_t code);

inline constexpr int32_t kVideoCodecNotSet = 200;
const char* VideoCodecName(int32_t code);
bool IsValidVideoCodec(int64_t code);

inline constexpr int32_t kVideoStandardNotSet = 5;
const char* VideoStandardName(int32_t code);

inline constexpr int32_t kAudioCodecNotSet = 6;
inline constexpr int32_t kAudioCodecPcm = 0;
inline constexpr int32_t kAudioCodecDolbyE = 1;
const char* AudioCodecName(int32_t code);

}  // namespace vrkmd
