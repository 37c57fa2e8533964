#include "jobs/handler/ProcessorMedia.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/model/QvnJob.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace ProcessorMedia {
namespace {

log4cxx::LoggerPtr Logger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.jobs");
  return logger;
}

constexpr int32_t kStatusMetadataNotParsed = 5810;
constexpr uint32_t kClipTableSize = 4096;

}  // namespace

bool LoadClipTableXml(QUORVANE_JOB& job, IQvnOvxFtpClient& client, std::string& xml) {
  // Room for the terminator after a full table.
  std::vector<char> buffer(kClipTableSize + 1, '\0');
  uint32_t read = 0;
  if (!client.ReadMetadata(read, kClipTableSize + 1, buffer.data())) return false;
  buffer[std::min(read, kClipTableSize)] = '\0';
  xml = buffer.data();
  xmlpp::DomParser parser;
  std::istringstream in(xml);
  if (!parser.parse_stream(in) || parser.document == nullptr || parser.document->get_root_node() == nullptr) {
    return job.metaDataHandler.InstanciateCXml(xml, job.xStatus);
  }
  return true;
}

void DownloadCClipAndInitMxfInfoEx(QUORVANE_JOB& job, IQvnOvxFtpClient& client) {
  CQvnMetadataHandler& handler = job.metaDataHandler;
  if (handler.HasClipInfo()) {
    LOG4CXX_INFO(Logger(), "[" << job.jobId << "]" << " Metadata loaded from JobV2 ---> skip DownloadCClip");
  } else {
    std::string xml;
    if (!LoadClipTableXml(job, client, xml)) return;
    if (job.xStatus.IsError()) return;
    VrkMXFInfoEx info;
    if (!VrkMXFInfoEx::LoadFromCClipXmlString(xml, info)) {
      job.xStatus.SetCode(static_cast<XStatusCode>(kStatusMetadataNotParsed));
      return;
    }
    handler.SetClipInfo(info);
  }
  if (const VrkMXFClipInfo* clip = handler.GetClipInfo().GetClipInfo()) {
    job.bSrcIsTrain = clip->m_wClipNumber == 0;
    job.camera = clip->m_cCamera;
  }
}

CTimeCode ComputeStartTimecode(QUORVANE_JOB& job) {
  const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(info.m_nVideoSystem);
  int32_t offset = clip != nullptr ? clip->m_nOffsetTc : 0;
  if (job.jobType == kJobBackup && job.destTCMode != 0 && clip != nullptr) {
    const bool user = job.destTCMode == 3 || (job.destTCMode == 1 && clip->m_byPrimaryTc == 1);
    int system = 0, source = 0;
    std::tm day{};
    const int32_t fieldOfDay =
        user ? clip->GetShortInUserTc(&system, &day, &source) : clip->GetShortInLtc(&system, &day);
    if (fieldOfDay >= 0) offset = fieldOfDay - info.m_nIn;
  }
  const int64_t first = static_cast<int64_t>(offset) + info.m_nIn;
  const uint32_t perDay = TcGetFieldsPerDay(vs);
  const uint32_t fields =
      perDay != 0 ? static_cast<uint32_t>(((first % perDay) + perDay) % perDay) : static_cast<uint32_t>(first);
  for (QUORVANE_DESTINATION& dest : job.Dests) {
    VrkMXFInfoEx d;
    if (!dest.CopyDestMetadata(d)) continue;
    if (VrkMXFClipInfo* c = d.GetClipInfo()) {
      c->m_nOffsetTc = offset;
      dest.metadataHandler.SetClipInfo(d);
    }
  }
  return CTimeCode(fields, vs);
}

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

}  // namespace ProcessorMedia
