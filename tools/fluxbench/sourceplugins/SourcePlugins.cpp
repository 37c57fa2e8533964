#include "tools/fluxbench/sourceplugins/SourcePlugins.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "vrkdatareader/factory/ReaderFactory.h"

namespace qvn::sourceplugins {
namespace {

constexpr SourcePluginRow kRows[] = {
    {17, ".sdi", "vsrc_sdi"},
    // P2 clips and their video essence of standard definition; their high
    // definition and AVC-Intra go to the DV family's plug-in.
    {13, nullptr, "vsrc_p2"},
    {14, nullptr, "vsrc_p2"},
    // The DV family: raw DV, AVI, QuickTime and MXF.
    {16, ".dv", "vsrc_dv"},
    {20, nullptr, "vsrc_dv"},
    {21, nullptr, "vsrc_dv"},
    {23, nullptr, "vsrc_dv"},
    {25, nullptr, "vsrc_dv"},
    {33, nullptr, "vsrc_dv"},
    {47, nullptr, "vsrc_dv"},
    {51, nullptr, "vsrc_dv"},
    {52, nullptr, "vsrc_dv"},
    {54, nullptr, "vsrc_dv"},
    {63, nullptr, "vsrc_dv"},
    {64, nullptr, "vsrc_dv"},
    {65, nullptr, "vsrc_dv"},
    {66, nullptr, "vsrc_dv"},
    {75, nullptr, "vsrc_dv"},
    // DNxHD: the maker's files and MXF OP1a.
    {35, nullptr, "vsrc_dnxhd"},
    {61, nullptr, "vsrc_dnxhd"},
    // ProRes: QuickTime and the maker's files.
    {42, nullptr, "vsrc_prores"},
    {43, nullptr, "vsrc_prores"},
    // IMX (D-10): MXF, the maker's clips, QuickTime, AVI and raw.
    {12, nullptr, "vsrc_imx"},
    {30, nullptr, "vsrc_imx"},
    {31, nullptr, "vsrc_imx"},
    {32, nullptr, "vsrc_imx"},
    {53, nullptr, "vsrc_imx"},
    {58, nullptr, "vsrc_imx"},
    {68, nullptr, "vsrc_imx"},
    // XDCAM HD (long-GOP MPEG-2 HD): MXF, the maker's clips, XDCAM EX, MXF
    // of the toolkit and QuickTime.
    {29, nullptr, "vsrc_xdcamhd"},
    {50, nullptr, "vsrc_xdcamhd"},
    {57, nullptr, "vsrc_xdcamhd"},
    {69, nullptr, "vsrc_xdcamhd"},
    {74, nullptr, "vsrc_xdcamhd"},
    // M-JPEG: the maker's clips and QuickTime.
    {11, nullptr, "vsrc_mjpeg"},
    {26, nullptr, "vsrc_mjpeg"},
    // MPEG-2 transport, program and elementary streams.
    {2, ".ts", "vsrc_mpeg"},
    {3, nullptr, "vsrc_mpeg"},
    {4, nullptr, "vsrc_mpeg"},
    {5, ".mpg", "vsrc_mpeg"},
    {6, ".m2v", "vsrc_mpeg"},
    // MPEG-4 proxies.
    {18, nullptr, "vsrc_mp4"},
    {19, nullptr, "vsrc_mp4"},
    {67, nullptr, "vsrc_mp4"},
    // H.264: QuickTime and MP4 files, and Annex-B elementary streams by name.
    {62, nullptr, "vsrc_h264"},
    {76, nullptr, "vsrc_h264"},
    {0, ".h264", "vsrc_h264"},
    {0, ".264", "vsrc_h264"},
    // Key-mix files.
    {72, nullptr, "vsrc_keyblend"},
    // Stills, by their names only.
    {0, ".bmp", "vsrc_bitmap"},
    {0, ".jpg", "vsrc_bitmap"},
    {0, ".jpeg", "vsrc_bitmap"},
    {0, ".tif", "vsrc_bitmap"},
    {0, ".tiff", "vsrc_bitmap"},
    {0, ".tga", "vsrc_bitmap"},
    {0, ".png", "vsrc_bitmap"},
};

// The plug-ins that open gateway clips, by the clip's video data type.
struct GatewayRow {
  int32_t videoDataType;
  const char* plugin;
};
constexpr GatewayRow kGatewayRows[] = {
    {1, "vsrc_mjpeg"},  {2, "vsrc_mjpeg"},  {9, "vsrc_mjpeg"},  {21, "vsrc_mjpeg"},
    {5, "vsrc_dv"},     {10, "vsrc_dv"},    {11, "vsrc_dv"},    {23, "vsrc_dv"},
    {31, "vsrc_dv"},    {42, "vsrc_dv"},    {43, "vsrc_dv"},
    {6, "vsrc_imx"},    {7, "vsrc_imx"},    {8, "vsrc_imx"},
    {13, "vsrc_xdcamhd"},
    {14, "vsrc_dnxhd"}, {15, "vsrc_dnxhd"}, {27, "vsrc_dnxhd"},
    {19, "vsrc_prores"}, {20, "vsrc_prores"}, {26, "vsrc_prores"},
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::span<const SourcePluginRow> SourcePluginTable() { return kRows; }

SourcePluginChoice ChooseSourcePlugin(MediaFileType type, const std::string& path) {
  // An identified type is never second-guessed by the name.
  if (type != 0) {
    for (const SourcePluginRow& row : kRows)
      if (row.type == type) return {row.plugin, row.type};
    return {};
  }
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (!extension.empty()) {
    for (const SourcePluginRow& row : kRows)
      if (row.extension != nullptr && extension == row.extension) return {row.plugin, row.type};
  }
  return {};
}

const char* AudioSourcePlugin(MediaFileType type) { return type != 0 ? "asrc_dv" : nullptr; }

bool AudioThroughStreamExtractors(MediaFileType type) { return type >= 2 && type <= 10; }

bool AudioThroughFileSources(MediaFileType type) { return AudioThroughStreamExtractors(type) || type == 13; }

SourcePluginChoice ChooseSourcePlugin(MediaFileType type, int32_t videoDataType, const std::string& path) {
  // The P2 plug-in decodes DV of standard definition only.
  if ((type == 13 || type == 14) && videoDataType != 0 && !VrkDataReader::IsDVVideoDataType(videoDataType))
    return {"vsrc_dv", type};
  if (type != 37 && type != 38) return ChooseSourcePlugin(type, path);
  for (const GatewayRow& row : kGatewayRows)
    if (row.videoDataType == videoDataType) return {row.plugin, type};
  return {};
}

SourcePluginChoice ChooseSourcePlugin(const std::string& path) {
  int32_t videoDataType = 0;
  const MediaFileType type = VrkDataReader::IdentifyMediaFileType(path.c_str(), &videoDataType);
  return ChooseSourcePlugin(type, videoDataType, path);
}

}  // namespace qvn::sourceplugins
