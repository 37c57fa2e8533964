/*
 * Prepares a job's clip metadata and destinations, and removes files that are not to stay. The
 * clip description is taken from the job or read from the server into the job's metadata handler,
 * and the later steps work from it. ComputeStartTimecode writes the timecode offset into the
 * destinations' metadata, where ApplyDestinationBoundaries looks for it, so the offset has to be
 * settled before the limits. SkipNeedlessTranscoding compares the source's video type with each
 * encoder profile to find destinations that can take the essence unchanged. Problems are recorded
 * in the status of the job or of the single destination.
 */
#include "jobs/handler/ProcessorMedia.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "ftp/jobio/RenderingProfileChecker.h"
#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/handler/EncoderProfile.h"
#include "jobs/handler/JobHandler.h"
#include "ftp/jobio/JobRecords.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/VideoStandard.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/ServerList.h"
#include "platform/paths/below_root.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace ProcessorMedia {
namespace {

using VrkTbx::Log::JobsLog;
using qvn::media::VideoDataType;

constexpr uint32_t kClipTableSize = 4096;

}  // namespace

bool LoadClipTableXml(QUORVANE_JOB& job, IQvnOvxFtpClient& client, std::string& xml) {
  // Room for the terminator after a full table.
  std::vector<char> buffer(kClipTableSize + 1, '\0');
  uint32_t read = 0;
  if (!client.ReadMetadata(read, kClipTableSize + 1, buffer.data())) return false;
  // The count may include the extra byte: a read of 4097 is cut to index 4096, the last element of
  // the buffer.
  buffer[std::min(read, kClipTableSize)] = '\0';
  // Copying stops at the first zero byte, so padding after the text is left out.
  xml = buffer.data();
  xmlpp::DomParser parser;
  std::istringstream in(xml);
  // The parse is only a test, and its document is thrown away. Text that fails it goes to
  // InstanciateCXml, whose result then decides the return value.
  if (!parser.parse_stream(in) || parser.document == nullptr || parser.document->get_root_node() == nullptr) {
    return job.metaDataHandler.InstanciateCXml(xml, job.xStatus);
  }
  return true;
}

void DownloadCClipAndInitMxfInfoEx(QUORVANE_JOB& job, IQvnOvxFtpClient& client) {
  CQvnMetadataHandler& handler = job.metaDataHandler;
  // Metadata that the job already carries wins over the server's, and nothing is read from the
  // client.
  if (handler.HasClipInfo()) {
    LOG4CXX_INFO(JobsLog(), "[" << job.jobId << "]" << " Metadata loaded from JobV2 ---> skip DownloadCClip");
  } else {
    std::string xml;
    if (!LoadClipTableXml(job, client, xml)) return;
    // An error on the job's status ends the work even when the load returned true.
    if (job.xStatus.IsError()) return;
    VrkMXFInfoEx info;
    if (!VrkMXFInfoEx::LoadFromCClipXmlString(xml, info)) {
      job.xStatus.SetCode(static_cast<XStatusCode>(XStatus_MetadataNotReadable));
      return;
    }
    handler.SetClipInfo(info);
  }
  // Runs both for metadata that came with the job and for metadata just read; clip number 0 marks
  // the source as a train.
  if (const VrkMXFClipInfo* clip = handler.GetClipInfo().GetClipInfo()) {
    job.source.isTrain = clip->m_wClipNumber == 0;
    job.camera = clip->m_cCamera;
  }
}

// Chooses the offset that turns the clip's field numbers into timecode, stores it in the
// destinations and returns the timecode of the In point. With In at field 1000 and a wanted start
// of 5000 the offset is 4000. Where no case below applies, the clip's own offset stays, or 0
// without a clip.
CTimeCode ComputeStartTimecode(QUORVANE_JOB& job) {
  const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(info.m_nVideoSystem);
  int32_t offset = clip != nullptr ? clip->m_nOffsetTc : 0;
  if (job.jobType == QvnJobType::kEdlBackup && job.edlStart.IsValid()) {
    CTimeCode start(job.edlStart);
    // Field counts of different video systems do not compare, so the start is converted before In
    // is subtracted.
    if (start.HasVideoSystem() && start.GetVideoSystem() != vs) start.ConvertVideoSystem(vs);
    offset = static_cast<int32_t>(start.GetFieldCount()) - info.m_nIn;
  } else if (job.jobType == QvnJobType::kBackup && job.destTCMode != 0 && clip != nullptr) {
    // Mode 3 takes the user timecode, mode 1 takes it only if it is the clip's primary one, and
    // other modes except 0 take the LTC.
    const bool user = job.destTCMode == 3 || (job.destTCMode == 1 && clip->m_byPrimaryTc == 1);
    int system = 0, source = 0;
    std::tm day{};
    const int32_t fieldOfDay =
        user ? clip->GetShortInUserTc(&system, &day, &source) : clip->GetShortInLtc(&system, &day);
    // A negative field of the day means no usable timecode, and the clip's own offset is kept.
    if (fieldOfDay >= 0) offset = fieldOfDay - info.m_nIn;
  }
  const int64_t first = static_cast<int64_t>(offset) + info.m_nIn;
  const uint32_t perDay = TcGetFieldsPerDay(vs);
  // Wraps the start into one day. The remainder of a negative number is negative in C++, so a day
  // is added before the second remainder: with 4,320,000 fields a day, -100 becomes 4,319,900.
  const uint32_t fields =
      perDay != 0 ? static_cast<uint32_t>(((first % perDay) + perDay) % perDay) : static_cast<uint32_t>(first);
  for (QUORVANE_DESTINATION& dest : job.Dests) {
    VrkMXFInfoEx d;
    if (!dest.CopyDestMetadata(d)) continue;
    if (VrkMXFClipInfo* c = d.GetClipInfo()) {
      c->m_nOffsetTc = offset;
      // The offset was set in a local copy, so it has to be stored back in the destination.
      dest.metadataHandler.SetClipInfo(d);
    }
  }
  return CTimeCode(fields, vs);
}

// Moves each destination's limits from field numbers to timecode fields. With an offset of 4000,
// In 1000, Out 2000 and fieldOffset 500, the low limit is 4500 and the range is 5000 to 6000. A
// destination without clip information uses offset 0.
void ApplyDestinationBoundaries(QUORVANE_JOB& job, int32_t fieldOffset) {
  for (QUORVANE_DESTINATION& dest : job.Dests) {
    VrkMXFInfoEx d;
    if (!dest.CopyDestMetadata(d)) continue;
    const VrkMXFClipInfo* clip = d.GetClipInfo();
    const int32_t tc = clip != nullptr ? clip->m_nOffsetTc : 0;
    DestinationLimits limits;
    limits.limitLow = static_cast<uint32_t>(fieldOffset + tc);
    limits.in = static_cast<uint32_t>(d.m_nIn + tc);
    limits.out = static_cast<uint32_t>(d.m_nOut + tc);
    dest.limiter.SetLimits(limits, d.m_nVideoSystem);
  }
}

// Only destinations with an editing-system processor and no earlier error are checked. The outcome
// is read from the destination's status; the video data type serves the log text alone.
void CheckNleDestinations(QUORVANE_JOB& job, VideoDataType videoDataType) {
  for (QUORVANE_DESTINATION& dest : job.Dests) {
    if (dest.nleProcessor == nullptr || dest.xStatus.IsError()) continue;
    dest.CheckReferencing();
    if (dest.xStatus.IsError())
      LOG4CXX_WARN(JobsLog(), "[" << job.jobId << "] " << dest.szPath << " cannot be referenced (video data type "
                                 << videoDataType << ", code " << dest.xStatus.GetCode() << ")");
  }
}

// Maps a codec to the video data type, using the bit rate for IMX and the variants for MJPEG,
// DNxHD and ProRes. It returns false, with the type unknown, for a codec or variant that has no
// match.
bool ClipDescriptionToVideoDataType(qvn::media::OvxVideoCodec codec, int32_t bitrate, const ClipVideoVariants& v,
                                    VideoDataType& type) {
  using qvn::media::VideoDataType;
  using qvn::media::OvxVideoCodec;
  switch (codec) {
    // Low resolution is tested first, so a clip that is both low resolution and progressive gets
    // the low-resolution type.
    case OvxVideoCodec::kMjpeg: type = v.lowResolution ? VideoDataType::kMjpegLowRes : v.progressive ? VideoDataType::kMjpegFrame : VideoDataType::kMjpeg; break;
    case OvxVideoCodec::kMjpegHd: type = VideoDataType::kMjpeg4; break;
    case OvxVideoCodec::kMpeg2Intra: type = VideoDataType::kMpegField; break;
    case OvxVideoCodec::kImx:
      // IMX by its bit rate; the HD form is the I-frame MPEG-2 of the servers.
      type = bitrate == 30 ? VideoDataType::kImx30 : bitrate == 40 ? VideoDataType::kImx40 : bitrate == 50 ? VideoDataType::kImx50 : VideoDataType::kMpegFrame;
      break;
    case OvxVideoCodec::kDnxhd:
      type = v.dnxHdKind == 1   ? VideoDataType::kDnxhd
             : v.dnxHdKind == 2 ? VideoDataType::kDnxhdHigh
             : v.dnxHdKind == 3 ? VideoDataType::kDnxhd10
                                : VideoDataType::kUnknown;
      break;
    case OvxVideoCodec::kProRes:
      type = v.proResKind == 1   ? VideoDataType::kProRes
             : v.proResKind == 2 ? VideoDataType::kProResHigh
             : v.proResKind == 3 ? VideoDataType::kProResLt
                                 : VideoDataType::kUnknown;
      break;
    case OvxVideoCodec::kDvcProHdP: type = VideoDataType::kDvcPro720p; break;
    case OvxVideoCodec::kDvcProHdI: type = VideoDataType::kDvcPro100; break;
    case OvxVideoCodec::kDvcPro50: type = VideoDataType::kDvcPro50; break;
    case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I: type = VideoDataType::kAvcIntra100; break;
    case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I: type = VideoDataType::kAvcIntra50_1080i; break;
    case OvxVideoCodec::kMjpegLowRes: type = VideoDataType::kMjpegLowRes; break;
    case OvxVideoCodec::kXavcIntra100A: case OvxVideoCodec::kXavcIntra100B: type = VideoDataType::kXavcIntra100; break;
    case OvxVideoCodec::kXavcIntra50A: case OvxVideoCodec::kXavcIntra50B: type = VideoDataType::kXavcIntra50; break;
    case OvxVideoCodec::kDv: type = VideoDataType::kDv25; break;
    case OvxVideoCodec::kDvcPro: type = VideoDataType::kDvcPro25; break;
    case OvxVideoCodec::kXdcamHd: case OvxVideoCodec::kXdcamEx: type = VideoDataType::kHdv; break;
    default: type = VideoDataType::kUnknown; break;
  }
  return type != VideoDataType::kUnknown;
}

bool ClipDescriptionToVideoDataType(const VrkMXFInfoEx& d, VideoDataType& type) {
  ClipVideoVariants v;
  v.dnxHdKind = d.m_nDnxHdKind;
  v.proResKind = d.m_nProResKind;
  v.lowResolution = d.m_nLowResolution != 0;
  v.progressive = d.m_nProgressive != 0;
  return ClipDescriptionToVideoDataType(d.m_nVideoCodec, d.m_nVideoBitrate, v, type);
}

namespace {

// The checker's resolution of a record's video standard (a proxy as the
// 625-line one).
qvn::media::ResolutionCode CheckerResolution(int32_t videoStandard) {
  return qvn::media::ResolutionCodeFor(qvn::media::VideoStandardOf(videoStandard));
}

qvn::jobio::RenderingProfile RenderingProfileOf(const EncoderProfileSummary& s) {
  qvn::jobio::RenderingProfile p;
  // The MPEG-2 and PCM encoders always re-encode.
  const qvn::media::EncoderRow* encoder = EncoderRowOf(s.dllName);
  // An encoder that is not in the table counts as able to rewrap.
  p.bRewrappable = encoder == nullptr || !encoder->reencodes;
  p.bForceRender = s.forceRender;
  p.nVideoCodec = s.videoType;
  p.bHD = s.hd;
  p.nTargetResolution = s.resolution;
  p.nTargetSize = s.frameRate;
  p.nWrapperType = s.fileType;
  p.nScanMode = s.scan;
  return p;
}

bool IsSuperMotionCodec(VideoDataType type) {
  switch (type) {
    case VideoDataType::kDvcPro50:
    case VideoDataType::kImx30:
    case VideoDataType::kImx40:
    case VideoDataType::kImx50:
    case VideoDataType::kDvcPro100:
    case VideoDataType::kHdv:
    case VideoDataType::kMpegFrame:
    case VideoDataType::kAvcIntra100: return true;
    default: return false;
  }
}

}  // namespace

// Looks for destinations whose target matches the source closely enough to copy the essence
// instead of encoding it again. A destination whose profile cannot be read keeps its settings.
void SkipNeedlessTranscoding(QUORVANE_JOB& job, COvxGbJobHandler* handler) {
  const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  VideoDataType type = VideoDataType::kUnknown;
  // With an unknown source type nothing can be compared, so the destinations stay as they are and
  // the handler is not woken.
  if (!ClipDescriptionToVideoDataType(info, type)) return;
  const bool superMotionCodec = IsSuperMotionCodec(type);
  const bool superMotionClip = info.m_byVideosPerClip > 1;
  qvn::jobio::SourceVideoDescription source;
  source.nCodec = type;
  source.nResolution = CheckerResolution(info.m_nVideoStandard);
  source.bProgressive = info.m_nProgressive != 0;
  bool anyTranscoding = false;
  const std::string templatesFolder =
      handler != nullptr ? handler->CurrentSettings().mxfTemplatesPath : kDefaultMxfTemplatesPath;
  for (QUORVANE_DESTINATION& dest : job.Dests) {
    if (!dest.IsTranscoding()) continue;
    if (LoadDestinationProfileSummary(dest, templatesFolder) == kEncoderProfileRead) {
      const EncoderProfileSummary& summary = *dest.profileSummary;
      // A clip destination needs a profile that the server can take; otherwise it gets an error
      // here and the rewrap check is not made.
      if (!dest.bDestIsClip || summary.serverCompatible) {
        // No request setting asks for every super-motion phase yet.
        if (qvn::jobio::RenderingProfileChecker::CanRewrap(RenderingProfileOf(summary), source, info.m_nVideoBitrate,
                                                           0, superMotionClip, superMotionCodec, false)) {
          LOG4CXX_INFO(JobsLog(), "[" << job.jobId << "] " << dest.szPath << " takes the source's essence unchanged");
          dest.PrepareWriterSettings();
        }
      } else {
        dest.xStatus.SetCode(XStatus_ServerConnectionLost);
      }
    }
    // IsTranscoding is asked again, so that a change made by PrepareWriterSettings counts.
    anyTranscoding = anyTranscoding || dest.IsTranscoding();
  }
  // Also reached when no destination was transcoding to begin with.
  if (!anyTranscoding && handler != nullptr) handler->WakeUp();
}

// Clip destinations, those that keep partial files, and failed ones whose media need not be
// removed are passed over. A destination without an error is not, so a call suits only a job whose
// files are not to be kept.
std::vector<std::string> RemoveFilesOfUnwrittenDestinations(QUORVANE_JOB& job) {
  std::vector<std::string> removed;
  for (QUORVANE_DESTINATION& d : job.Dests) {
    if (d.bDestIsClip || d.bKeepPartial || (d.xStatus.IsError() && !d.MustRemoveFailedMedia())) continue;
    std::vector<CJobPath> files{d.szMediaPath};
    files.insert(files.end(), d.furtherFiles.begin(), d.furtherFiles.end());
    for (const CJobPath& f : files) {
      const std::string path = f.LocalFile();
      std::error_code ec;
      // The error_code form returns false on failure instead of throwing, so one bad path does not
      // stop the others.
      if (path.empty() || !std::filesystem::is_regular_file(path, ec)) continue;
      // Under the overwrite policy only an empty file is removed, since one with content may be
      // older than the job. If the size cannot be read, file_size returns its largest value and
      // the file stays.
      if (d.filenameCollisionPolicy == qvn::jobio::kPolicyOverwrite && std::filesystem::file_size(path, ec) != 0) continue;
      // Only files really removed are listed in the result; a failed removal is passed over
      // silently.
      if (qvn::platform::RemoveBelowRoot(path, ec)) removed.push_back(path);
    }
  }
  return removed;
}

}  // namespace ProcessorMedia
