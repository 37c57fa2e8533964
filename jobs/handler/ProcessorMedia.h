#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/timecode/TimeCode.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;
class IQvnOvxFtpClient;
class COvxGbJobHandler;
class VrkMXFInfoEx;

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

// Before writing: every destination referenced in an editing system gets
// the referencing check of its check-ins, so a wrapper or codec its system
// refuses is an error of that destination (21020) from the start. The
// source's video data type is logged with a refusal.
void CheckNleDestinations(QUORVANE_JOB& job, qvn::media::VideoDataType videoDataType);

// The variants of a clip description's codec.
struct ClipVideoVariants {
  int32_t dnxHdKind = 0;   // 1 8-bit low, 2 8-bit high, 3 10-bit
  int32_t proResKind = 0;  // 1 422, 2 HQ, 3 LT
  bool lowResolution = false;
  bool progressive = false;
};
// The video essence type of a clip description's codec (the record codec
// type), bit rate and variants; false when the codec has none.
bool ClipDescriptionToVideoDataType(qvn::media::OvxVideoCodec codec, int32_t bitrate, const ClipVideoVariants& variants,
                                    qvn::media::VideoDataType& videoDataType);
bool ClipDescriptionToVideoDataType(const VrkMXFInfoEx& description, qvn::media::VideoDataType& videoDataType);

// Destinations whose profile the source's essence already meets stop
// transcoding and take the source's format; a server clip whose profile a
// server cannot hold gets 5429. Never fails the job. When no destination
// transcodes any more the handler looks at its queue again.
void SkipNeedlessTranscoding(QUORVANE_JOB& job, COvxGbJobHandler* handler);

// After the set-up of the writers failed, before any picture was written:
// the files of the destinations that keep nothing, which their writers may
// have made at their open (a QuickTime movie is made there), are removed as
// a failed write's are; the files removed are returned for the log. A file
// of an Overwrite destination that holds data was there before the job and,
// nothing being written, stays.
std::vector<std::string> RemoveFilesOfUnwrittenDestinations(QUORVANE_JOB& job);

}  // namespace ProcessorMedia
