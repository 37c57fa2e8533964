#include "tools/fluxbench/sourceplugins/SourcePlugins.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "vrkdatareader/factory/ReaderFactory.h"

namespace qvn::sourceplugins {
namespace {

constexpr SourcePluginRow kRows[] = {
    {17, ".sdi", "vsrc_sdi"},
    {18, nullptr, "vsrc_mp4"},
    {19, nullptr, "vsrc_mp4"},
    {67, nullptr, "vsrc_mp4"},
    {0, ".bmp", "vsrc_bitmap"},
    {0, ".jpg", "vsrc_bitmap"},
    {0, ".jpeg", "vsrc_bitmap"},
    {0, ".tif", "vsrc_bitmap"},
    {0, ".tiff", "vsrc_bitmap"},
    {0, ".tga", "vsrc_bitmap"},
    {0, ".png", "vsrc_bitmap"},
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

SourcePluginChoice ChooseSourcePlugin(const std::string& path) {
  int32_t videoDataType = 0;
  return ChooseSourcePlugin(VrkDataReader::IdentifyMediaFileType(path.c_str(), &videoDataType), path);
}

}  // namespace qvn::sourceplugins
