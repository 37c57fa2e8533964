#pragma once

// The media readers' HLS playlist reader over the framework's.

#include "vrkdatareader/factory/MediaFileOps.h"

namespace quorvane_app {

// Reads a playlist with zok::GetM3u8ElementsFromPlayListFile; its exceptions
// reach the caller.
VrkDataReader::PlaylistReader MakePlaylistReader();

}  // namespace quorvane_app
