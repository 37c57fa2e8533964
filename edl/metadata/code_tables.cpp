/*
 * Translates the numeric codes of file formats, video codecs, video standards and audio codecs
 * into names, and file format names back into codes. File formats are searched in a table because
 * their codes have gaps, video codecs are looked up in the media registry, and the other two use
 * the code as an array index. An unknown code gives a fallback text, not null, so a writer can
 * print the result directly.
 */
#include "edl/metadata/code_tables.h"

#include <iterator>
#include <limits>

#include "mediavocab/codec/MediaRegistry.h"

namespace vrkmd {

namespace {

struct CodeName {
  int32_t code;
  const char* name;
};

// A new code also needs a place in the ranges of IsKeptFileFormat, or GeneralInfos::Read drops its
// number.
constexpr CodeName kFileFormats[] = {
    {1, "Vrk MXF"},
    {2, "MXF OP1a XDCAM"},
    {3, "QuickTime Movie"},
    {4, "QuickTime Reference"},
    {5, "Vrk MXF 2MB"},
    {6, "Velmacut REF"},
    {7, "Vrk MXF 8MB BAVD"},
    {8, "Vrk MXF 2MB BAVD"},
    {9, "MXF OPAtom Avid"},
    {10, "AVI"},
    {11, "MXF OP1A SMPTE"},
    {12, "DV RAW"},
    {13, "DV-DIF"},
    {14, "MXF P2"},
    {15, "MPEG Program Stream"},
    {16, "MPEG Transport Stream"},
    {17, "MPEG Elementary Streams"},
    {18, "MP4"},
    {50, "WAVE"},
    {100, "Ovx Ftp"},
    {200, "Transcoded"},
    {1000, "Windows Media"},
    {1001, "Picture Media"},
    {1002, "CG Template Media"},
    {1003, "KM Media"},
};

// The position is the code, so entries must not be reordered. kVideoStandardNotSet is 5, one past
// the end here, and therefore prints as "Undefined".
constexpr const char* kVideoStandards[] = {"SD_525", "SD_625", "HD_720", "HD_1080", "Proxy"};
constexpr const char* kAudioCodecs[] = {"PCM", "Dolby E", "MPEG", "AAC", "MP3", "WMA"};

template <std::size_t N>
const char* NameOf(const CodeName (&table)[N], int64_t code) {
  for (const auto& row : table)
    if (row.code == code) return row.name;
  return nullptr;
}

}  // namespace

const char* FileFormatName(int32_t code) {
  const char* name = NameOf(kFileFormats, code);
  return name ? name : "Unknown";
}

int32_t FileFormatFromName(std::string_view name) {
  for (const auto& row : kFileFormats)
    if (row.code <= 1000 && name == row.name) return row.code;
  return kFileFormatNotSet;
}

bool IsKeptFileFormat(int64_t code) {
  return (code >= 1 && code <= 18) || code == 50 || code == 100 || code == 200 || (code >= 1000 && code <= 1003);
}

// The video codec names are the registry's clip codec rows' metadata names.
const char* VideoCodecName(int32_t code) {
  const qvn::media::ClipCodecRow* row = qvn::media::FindClipCodec(code);
  return row != nullptr && row->metadataName != nullptr ? row->metadataName : "Unknown";
}

bool IsValidVideoCodec(int64_t code) {
  // Tested before the cast, since 4294967297 would otherwise narrow to 1 and could pass as another
  // codec.
  if (code < std::numeric_limits<int32_t>::min() || code > std::numeric_limits<int32_t>::max()) return false;
  const qvn::media::ClipCodecRow* row = qvn::media::FindClipCodec(static_cast<int32_t>(code));
  return row != nullptr && row->metadataName != nullptr;
}

const char* VideoStandardName(int32_t code) {
  return code >= 0 && code < static_cast<int32_t>(std::size(kVideoStandards)) ? kVideoStandards[code] : "Undefined";
}

const char* AudioCodecName(int32_t code) {
  return code >= 0 && code < static_cast<int32_t>(std::size(kAudioCodecs)) ? kAudioCodecs[code] : "Undefined";
}

}  // namespace vrkmd
