#include "edl/metadata/code_tables.h"

#include <iterator>

namespace vrkmd {

namespace {

struct CodeName {
  int32_t code;
  const char* name;
};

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

constexpr CodeName kVideoCodecs[] = {
    {1, "SD MJPEG Standard"},
    {2, "IMX 30"},
    {3, "IMX 40"},
    {4, "IMX 50"},
    {5, "HD MJPEG Vrk"},
    {6, "HD MJPEG Standard"},
    {7, "SD MJPEG LowRes"},
    {8, "Avid DNxHD 8 b Low"},
    {9, "Avid DNxHD 8 b High"},
    {10, "Avid DNxHD 10 b High"},
    {11, "SD MPEG2 Intra"},
    {12, "HD MPEG2 Intra"},
    {13, "HD MJPEG 4 bandes MSBF"},
    {14, "Apple ProRes 422"},
    {15, "Apple ProRes 422 (HQ)"},
    {16, "HD MPEG2 Intra"},
    {17, "Apple ProRes 422 (LT)"},
    {20, "DV"},
    {21, "DVCPRO"},
    {22, "DVCPRO50"},
    {23, "DVCPRO HD"},
    {29, "AVC-Intra 50"},
    {30, "AVC-Intra 100"},
    {31, "XDCAM HD"},
    {32, "XDCAM EX"},
    {50, "MPEG1"},
    {51, "SD MPEG-2"},
    {52, "HD MPEG-2"},
    {100, "Windows Media"},
    {101, "XDCAM Proxy"},
    {102, "P2 Proxy"},
    {103, "H.264/AVC"},
    {104, "MPEG-4"},
    {105, "Bitmap Picture"},
    {106, "Jpeg Picture"},
    {107, "TGA Picture"},
    {108, "TGA with alpha Picture"},
    {109, "TIFF Picture"},
    {110, "TIFF with alpha Picture"},
    {111, "PNG Picture"},
    {112, "PNG with alpha Picture"},
    {113, "KM file"},
    {115, "Apple ProRes 422 (Proxy)"},
};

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

const char* VideoCodecName(int32_t code) {
  const char* name = NameOf(kVideoCodecs, code);
  return name ? name : "Unknown";
}

bool IsValidVideoCodec(int64_t code) { return NameOf(kVideoCodecs, code) != nullptr; }

const char* VideoStandardName(int32_t code) {
  return code >= 0 && code < static_cast<int32_t>(std::size(kVideoStandards)) ? kVideoStandards[code] : "Undefined";
}

const char* AudioCodecName(int32_t code) {
  return code >= 0 && code < static_cast<int32_t>(std::size(kAudioCodecs)) ? kAudioCodecs[code] : "Undefined";
}

}  // namespace vrkmd
