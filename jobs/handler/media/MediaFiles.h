#pragma once

#include <cstdint>
#include <string>

#include "vrkdatareader/factory/MediaFileOps.h"

struct QUORVANE_DESTINATION;
class XStatusHolder;

// The processors' operations on finished media files, through the readers'
// media file operations with the job handler's MEDIA options.
namespace ProcessorMedia {

// Moves the media file into the target folder; a file of that name already
// there sends it into the first free "<name> (n)" sub-folder (n up to 99).
// On success the source path names the new place and the companion files
// (the given side file among them) follow it.
bool ProcessMediaFile(XStatusHolder& status, std::string& sourcePath, uint32_t jobId, const std::string& targetFolder,
                      const std::string& metadataPath, const VrkDataReader::MediaFileOptions& media);

// Deletes what the destination wrote; an Ovx clip still named by its
// sequence is deleted through its id.
bool DeleteDestinationMedia(QUORVANE_DESTINATION& dest, const VrkDataReader::MediaFileOptions& media);
// The path an Ovx clip destination is deleted by.
std::string DestinationDeletePath(const QUORVANE_DESTINATION& dest);
bool DeleteMediaFile(const std::string& path, XStatusHolder& status, const std::string& id,
                     const VrkDataReader::MediaFileOptions& media);

}  // namespace ProcessorMedia
