#include "tools/fluxbench/sourceplugins/SourcePlugins.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "mediavocab/codec/MediaRegistry.h"
#include "vrkdatareader/factory/ReaderFactory.h"

namespace qvn::sourceplugins {
namespace {

using namespace qvn::media;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

SourcePluginChoice ChooseSourcePlugin(MediaFileType type, const std::string& path) {
  // An identified type is never second-guessed by the name.
  if (type != MediaFile::kUnknown) {
    const MediaFileRow* row = FindMediaFile(type);
    if (row != nullptr && row->videoSource != nullptr) return {row->videoSource, type};
    return {};
  }
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (!extension.empty()) {
    for (const MediaFileRow& row : kMediaFiles)
      if (row.extension != nullptr && extension == row.extension) return {row.videoSource, row.code};
    for (const ExtensionSourceRow& row : kExtensionSources)
      if (extension == row.extension) return {row.videoSource, MediaFile::kUnknown};
  }
  return {};
}

const char* AudioSourcePlugin(MediaFileType type) { return type != MediaFile::kUnknown ? kAudioSource : nullptr; }

bool AudioThroughStreamExtractors(MediaFileType type) { return IsMpegStream(type); }

bool AudioThroughFileSources(MediaFileType type) {
  return AudioThroughStreamExtractors(type) || type == MediaFile::kP2;
}

SourcePluginChoice ChooseSourcePlugin(MediaFileType type, VideoDataType videoDataType, const std::string& path) {
  // The P2 plug-in decodes DV of standard definition only.
  if ((type == MediaFile::kP2 || type == MediaFile::kP2Video) && videoDataType != VideoDataType::kUnknown &&
      !VrkDataReader::IsDVVideoDataType(videoDataType))
    return {kDvSource, type};
  if (!IsGatewayClip(type)) return ChooseSourcePlugin(type, path);
  const VideoDataTypeRow* row = FindVideoDataType(videoDataType);
  if (row != nullptr && row->gatewaySource != nullptr) return {row->gatewaySource, type};
  return {};
}

SourcePluginChoice ChooseSourcePlugin(const std::string& path) {
  VideoDataType videoDataType = VideoDataType::kUnknown;
  const MediaFileType type = VrkDataReader::IdentifyMediaFileType(path.c_str(), &videoDataType);
  return ChooseSourcePlugin(type, videoDataType, path);
}

}  // namespace qvn::sourceplugins
