#pragma once

#include <cstdint>
#include <string>

#include "toolbox/timecode/TimeCode.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;
class XStatusHolder;
class IQvnOvxFtpClient;

// Media and clip-information operations the processors make for their job.
namespace ProcessorMedia {

// Moves the media file into the target folder; a file of that name already
// there sends it into the first free "<name> (n)" sub-folder (n up to 99).
// On success the source path names the new place and the companion files
// (the given side file among them) follow it.
bool ProcessMediaFile(XStatusHolder& status, std::string& sourcePath, uint32_t jobId, const std::string& targetFolder,
                      const std::string& metadataPath);

// Deletes what the destination wrote; an Ovx clip still named by its
// sequence is deleted through its id.
bool DeleteDestinationMedia(QUORVANE_DESTINATION& dest);
// The path an Ovx clip destination is deleted by.
std::string DestinationDeletePath(const QUORVANE_DESTINATION& dest);
bool DeleteMediaFile(const std::string& path, XStatusHolder& status, const std::string& id);

// The job's source clip information from the clip table of the open source
// clip; a source clip number 0 marks the job as a train.
bool LoadClipTableXml(QUORVANE_JOB& job, IQvnOvxFtpClient& client, std::string& xml);
void DownloadCClipAndInitMxfInfoEx(QUORVANE_JOB& job, IQvnOvxFtpClient& client);

// The timecode of the first field to write; every destination takes its
// offset.
CTimeCode ComputeStartTimecode(QUORVANE_JOB& job);
// Each destination's limiter from its clip information.
void ApplyDestinationBoundaries(QUORVANE_JOB& job, int32_t fieldOffset);

}  // namespace ProcessorMedia
