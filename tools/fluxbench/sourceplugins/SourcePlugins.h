#pragma once

// The one table naming the video source plug-in of a media file: by the media
// file type the data-reader factory identifies, else by the file's extension.

#include <cstdint>
#include <span>
#include <string>

#include "vrkdatareader/base/MediaFileTypes.h"

namespace qvn::sourceplugins {

struct SourcePluginRow {
  MediaFileType type;
  const char* extension;  // with its dot, compared without regard to case; null: none
  const char* plugin;     // the plug-in's bare name
};

std::span<const SourcePluginRow> SourcePluginTable();

struct SourcePluginChoice {
  std::string plugin;  // empty: no plug-in decodes the file
  MediaFileType type = 0;
};

// The row of TYPE; for an unidentified file (0) the row of PATH's extension.
SourcePluginChoice ChooseSourcePlugin(MediaFileType type, const std::string& path);
// The same with the type VrkDataReader::IdentifyMediaFileType gives PATH.
SourcePluginChoice ChooseSourcePlugin(const std::string& path);

// The audio source plug-in (bare name) of a file whose audio no data reader
// reads: the MPEG stream files (types 2 to 10), whose audio the plug-in takes
// through the stream extractors. Null for every other type.
const char* AudioSourcePlugin(MediaFileType type);

}  // namespace qvn::sourceplugins
