#include "jobs/handler/ProcessorMedia.h"

#include <log4cxx/logger.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "ftp/jobio/JobProcessorFileHandler.h"
#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "vrkdatareader/factory/MediaFileOps.h"

namespace ProcessorMedia {
namespace {

log4cxx::LoggerPtr Logger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.jobs");
  return logger;
}

constexpr int32_t kStatusMetadataNotParsed = 5810;
constexpr uint32_t kClipTableSize = 4096;

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

class ReaderDeleter : public qvn::jobio::IMediaFileDeleter {
 public:
  bool DeleteMediaFile(const std::string& path, int& error) override {
    errno = 0;
    const bool ok = VrkDataReader::DeleteMediaFile(path.c_str()) != 0;
    error = ok ? 0 : (errno != 0 ? errno : ENOENT);
    return ok;
  }
};

}  // namespace

bool ProcessMediaFile(XStatusHolder& status, std::string& sourcePath, uint32_t jobId, const std::string& targetFolder,
                      const std::string& metadataPath) {
  const size_t slash = sourcePath.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
  std::string folder = WithSeparator(targetFolder);
  std::error_code ec;
  if (std::filesystem::equivalent(sourcePath, folder + name, ec)) return true;

  if (std::filesystem::exists(folder + name, ec)) {
    bool resolved = false;
    for (int n = 1; n <= 99 && !resolved; ++n) {
      const std::string candidate = folder + name + " (" + std::to_string(n) + ")/";
      if (std::filesystem::create_directory(candidate, ec) && !ec) {
        folder = candidate;
        resolved = true;
      }
    }
    if (!resolved) {
      LOG4CXX_ERROR(Logger(), "[" << jobId << "]" << "ProcessMediaFile [ " << "Move"
                                  << " ] - Failed to resolve Target File !!!");
      return false;
    }
  }

  LOG4CXX_TRACE(Logger(), "[" << jobId << "]" << " Mode [" << 3 << "] source file [" << sourcePath << "]");
  errno = 0;
  const bool moved = VrkDataReader::ProcessMediaFile(3, sourcePath.c_str(), folder.c_str()) != 0;
  if (!moved) {
    const int error = errno;
    if (error == ENOENT) {
      LOG4CXX_ERROR(Logger(), "[" << jobId << "]" << " Failed to process the file [" << sourcePath
                                  << "] - file not found !");
    } else {
      status.AppendLastWin32Error();
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(error));
      LOG4CXX_ERROR(Logger(), "[" << jobId << "]" << " Failed to process the file [" << sourcePath << "] - error [0x"
                                  << hex << "]");
    }
    return false;
  }
  // Only a moved file takes its companions along: they stay paired with it.
  qvn::jobio::COvxGbJobProcessorFileHandler::MoveMediaCompanionFiles(metadataPath, sourcePath, folder);
  sourcePath = folder + name;
  return true;
}

std::string DestinationDeletePath(const QUORVANE_DESTINATION& dest) {
  std::string path = dest.szMediaPath.GetLocalPath();
  if (!dest.bDestIsClip) return path;
  const std::optional<VrkMXFInfoEx> info = dest.GetDestMetadata();
  const VrkMXFClipInfo* clip = info ? info->GetClipInfo() : nullptr;
  if (clip == nullptr || clip->m_bClipNameUtf16 != 0) return path;
  const size_t seq = path.find("/Seq/");
  if (seq == std::string::npos || path.find(clip->m_szClipName) != std::string::npos) return path;
  path.replace(seq, 5, "/Id/Louth/");
  return path.substr(0, seq + 17) + ".CLP";
}

bool DeleteDestinationMedia(QUORVANE_DESTINATION& dest) {
  ReaderDeleter deleter;
  qvn::jobmodel::JobIoStatus status(dest.xStatus);
  return qvn::jobio::COvxGbJobProcessorFileHandler::DeleteMediaFile(
      DestinationDeletePath(dest), dest.qzlId, dest.metadataHandler.GetMetadataPath(), status, deleter);
}

bool DeleteMediaFile(const std::string& path, XStatusHolder& status, const std::string& id) {
  ReaderDeleter deleter;
  qvn::jobmodel::JobIoStatus holder(status);
  return qvn::jobio::COvxGbJobProcessorFileHandler::DeleteMediaFile(path, id, "", holder, deleter);
}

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
