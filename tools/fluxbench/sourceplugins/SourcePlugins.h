#pragma once

// The video source plug-in of a media file, from the media registry: by the
// media file type the data-reader factory identifies, else by the file's extension.

#include <cstdint>
#include <string>

#include "vrkdatareader/base/MediaFileTypes.h"

namespace qvn::sourceplugins {

struct SourcePluginChoice {
  std::string plugin;  // empty: no plug-in decodes the file
  MediaFileType type = MediaFileType::kUnknown;
};

// The row of TYPE; for an unidentified file (unknown) the row of PATH's extension.
SourcePluginChoice ChooseSourcePlugin(MediaFileType type, const std::string& path);
// An Ovx clip through the gateway (37, 38) by its video data type (the same
// plug-ins as the clip's codec in a file); a P2 clip or essence (13, 14) of
// high definition or AVC-Intra by vsrc_dv, of DV by vsrc_p2; else as above.
SourcePluginChoice ChooseSourcePlugin(MediaFileType type, qvn::media::VideoDataType videoDataType, const std::string& path);
// The same with the type and video data type VrkDataReader::IdentifyMediaFileType gives PATH.
SourcePluginChoice ChooseSourcePlugin(const std::string& path);

// The audio source plug-in (bare name) that reads the sound of a file of TYPE:
// asrc_dv, for every identified media file (through the data readers, or the
// stream extractors for MPEG stream files). Null for an unidentified file (0).
const char* AudioSourcePlugin(MediaFileType type);
// True for the MPEG stream files (types 2 to 10), whose audio no data reader
// reads: the audio source takes it through the stream extractors.
bool AudioThroughStreamExtractors(MediaFileType type);
// True where no data reader reads the sound but the audio source opens the
// files itself: the MPEG stream files and P2 clips (the channel files their
// clip XML names).
bool AudioThroughFileSources(MediaFileType type);

}  // namespace qvn::sourceplugins
