#pragma once

// What the program tells a grab of a file no format handler opens: the least
// of the media tool's answer, from the source plug-in that decodes the file.

#include <string>

#include "transcoder/grabs/BitmapExtractor.h"
#include "transcoder/transcoders/QvnTranscoders.h"

namespace quorvane_app {

// The plug-in named by the source-plug-in table (empty: the file is no
// compatible media, answered true), opened on PATH: its first and end
// timecodes (from GetTcIn; left unknown when it has none) and its video
// system. False when the plug-in cannot be loaded from DECODERS or cannot open
// the file.
bool DescribeBySourcePlugin(const std::string& path, BitmapMediaInfo& info, CBitmapExtractor::CCodecLoader& decoders);

// The source of a transcode: described by the media tool beside the
// program; where the tool is not installed, by its source plug-in from
// DECODERS (no audio, file type 0). 4522 for a missing file, 8510 when
// neither answers.
bool DescribeTranscodeSource(const std::string& path, XStatusInterface& status, MediaDescription& out,
                             CBitmapExtractor::CCodecLoader& decoders);

}  // namespace quorvane_app
