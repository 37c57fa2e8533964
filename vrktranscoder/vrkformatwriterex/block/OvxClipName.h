#pragma once

// Server targets: "ftp://host1*host2/folder/name" split into servers, folder
// and the servers' clip file name, and the order of a frame's video samples.

#include "vrktranscoder/vrkformatwriterex/block/VrkWriterSettings.h"
#include "zok/core/media/video_sample.h"

#include <functional>
#include <vector>
#include <memory>
#include <string>

struct OvxTargetParts {
  std::string servers;   // '*'-separated
  std::string folder;    // begins and ends with a separator
  std::string clipFile;  // identifier_id______text___________.CLP
};

// Makes a new 8-character clip id; an empty text when it fails.
using OvxIdSource = std::function<std::string()>;

// 0; -1 without "ftp://"; -2 without a separator after it. Settings are
// untouched on failure.
int ParseOvxTarget(OvxTargetParts& parts, const std::string& target, VrkWriterSettings& settings,
                   const OvxIdSource& ids = {});
void StripClpExtension(std::string& text);
bool BuildOvxClipName(OvxTargetParts& parts, const std::string& text, VrkWriterSettings& settings,
                      const OvxIdSource& ids = {});

using VideoSampleList = std::vector<std::shared_ptr<const zok::IVideoSample>>;
// By start time, then super-slow-motion phase, then first channel.
VideoSampleList SortVideoSamples(const VideoSampleList& samples);
