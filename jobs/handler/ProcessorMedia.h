#pragma once

#include <cstdint>
#include <string>

#include "toolbox/timecode/TimeCode.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;
class IQvnOvxFtpClient;

// Clip-information operations the processors make for their job.
namespace ProcessorMedia {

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
