#include "jobs/handler/TransferProcessor.h"

#include <log4cxx/logger.h>

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "jobs/handler/OvxJobAdapters.h"
#include "jobs/handler/ProcessorMedia.h"
#include "jobs/handler/ProcessorPaths.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/ServerList.h"
#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "toolbox/log/Loggers.h"

namespace {

using VrkTbx::Log::TransferLog;

// The servers an FTP path names: one, or two around a "|", each without
// its user and password.
std::vector<std::string> ServersOf(const std::string& path) {
  std::vector<std::string> out;
  for (const QvnJobHelpers::ServerAddress& s : QvnJobHelpers::ParseServerList(path).servers)
    out.push_back(QvnJobHelpers::HostPort(s));
  return out;
}

// The table the target server keeps for a clip, with room for its terminator.
constexpr uint32_t kClipTableRoom = 4195 + 1;

}  // namespace

COvxGbProcTransfer::COvxGbProcTransfer(COvxGbJobHandler* handler, TransferProcessorOptions options)
    : COvxGbJobProcessor(handler), m_options(std::move(options)) {}

COvxGbProcTransfer::~COvxGbProcTransfer() = default;

void COvxGbProcTransfer::OpenTransferLog(const std::string& modeSuffix) {
  LOG4CXX_INFO(TransferLog(), "Quorvane v3.2.7.119" << modeSuffix);
}

bool COvxGbProcTransfer::CheckJobDests(const QUORVANE_JOB& job) { return job.Dests.size() == 1; }

bool COvxGbProcTransfer::CheckTransferIPs(const std::string& source, const std::string& target) {
  if (source.size() < 9 || target.size() < 9) return false;
  if (source.rfind("ftp://", 0) != 0 || target.rfind("ftp://", 0) != 0) return false;
  for (const auto& s : ServersOf(source)) {
    for (const auto& t : ServersOf(target)) {
      if (s == t) {
        LOG4CXX_ERROR(TransferLog(), "*Src Ovx IP " << s << " found in destination [" << target << "] !!");
        return false;
      }
    }
  }
  return true;
}

bool COvxGbProcTransfer::WaitCancel(uint32_t milliseconds) {
  const auto status = m_options.wait ? m_options.wait(m_cancelEvent, milliseconds) : m_cancelEvent.Wait(milliseconds);
  return status == qvn::platform::WaitStatus::Signaled;
}

COvxGbProcTransfer::ClientPtr COvxGbProcTransfer::MakeClient(OvxFtpClient::IOvxStatusHolder* status) {
  COvxFtpInterface::Waiter waiter;
  if (m_options.wait) waiter = m_options.wait;
  auto iface = std::make_shared<COvxFtpInterface>(m_context->Context(), status, waiter);
  auto client = std::make_shared<COvxFtpClientEx>(
      iface, m_options.clientSettings ? m_options.clientSettings()
                                     : OvxJobSettings::FromSnapshot(GetHandler()->CurrentSettings()));
  if (m_options.prepareClient) m_options.prepareClient(*client);
  return client;
}

namespace {
int EssenceOf(const QUORVANE_JOB& job) {
  using qvn::media::CodecMode;
  const CodecMode e = job.codecMode;
  return qvn::media::Code(e == CodecMode::kAux || e == CodecMode::kLowRes ? e : CodecMode::kMain);
}
}  // namespace

COvxGbProcTransfer::ClientPtr COvxGbProcTransfer::CreateTargetOvxFtp(QUORVANE_JOB& job) {
  QUORVANE_DESTINATION& dest = job.Dests.front();
  ProcessorPaths::ParseOvxDestinationPath(dest, job.metaDataHandler.HasClipInfo() ? &job.metaDataHandler.GetClipInfo()
                                                                                  : nullptr);
  const std::string target = dest.szMediaPath.GetPath();
  LOG4CXX_INFO(TransferLog(), "[" << job.jobId << "] ---> [" << target << "]");
  if (!CheckTransferIPs(job.source.path.GetPath(), target)) {
    job.xStatus.SetCode(XStatus_TransferRefused);
    return nullptr;
  }
  m_destStatus = std::make_unique<OvxStatusAdapter>(dest.xStatus);
  ClientPtr client = MakeClient(m_destStatus.get());
  client->SetEssenceMode(EssenceOf(job));
  if (!client->JobConnectToOvx(1, target)) return nullptr;
  if (dest.szDestOvxIP.empty()) dest.szDestOvxIP = COvxGbJobHandler::ServerAddressFromPath(target);
  LOG4CXX_INFO(TransferLog(), "[" << job.jobId << "] > : Dest Server Connected [ " << dest.szDestOvxIP << " ]");
  return client;
}

COvxGbProcTransfer::ClientPtr COvxGbProcTransfer::CreateSourceOvxFtp(QUORVANE_JOB& job) {
  ClientPtr client = MakeClient(&m_context->JobStatus());
  client->SetEssenceMode(EssenceOf(job));
  if (!client->JobConnectToOvx(0, job.source.path.GetPath())) return nullptr;
  if (job.source.ovxIp.empty()) job.source.ovxIp = COvxGbJobHandler::ServerAddressFromPath(job.source.path.GetPath());
  LOG4CXX_INFO(TransferLog(), "[" << job.jobId << "] > : Src Server Connected [ " << job.source.ovxIp << " ]");
  return client;
}

bool COvxGbProcTransfer::SetupLimits(QUORVANE_JOB& job, COvxFtpClientEx& source) {
  ProcessorMedia::DownloadCClipAndInitMxfInfoEx(job, source);
  if (job.xStatus.IsError()) {
    LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] SetupClipLimits ERROR");
    return false;
  }
  job.metaDataHandler.InitDestsClipInfo(&job);
  VrkMXFInfoEx::ProcessOther_Clip_Infos(job.metaDataHandler.GetClipInfo());
  const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  const int64_t clipLength = static_cast<int64_t>(info.m_nOut) - static_cast<int64_t>(info.m_nIn);
  CQvnMetadataHandler& md = job.metaDataHandler;
  md.SetupDestsClipLimits(&job, &source);
  CQvnMetadataHandler::FormatDestinationPaths(&job);
  if (job.xStatus.IsError()) {
    LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] SetupClipLimits ERROR");
    return false;
  }
  if (md._OvxShortIn == md._OvxShortOut || md._OvxFldIn == md._OvxFldOut) {
    LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] ERROR : _OvxFldOut [" << md._OvxFldOut << "] = _OvxFldIn [" << md._OvxFldIn
                             << "] or _OvxShortOut [" << md._OvxShortOut << "] = _OvxShortIn [" << md._OvxShortIn << "]");
    job.xStatus.SetCode(XStatus_ServerError);
    return false;
  }
  int64_t size = 0;
  if (source.FtpGetFileSize(source.ClipFileName(), &size) != 0) size = 0;
  m_transferSize = size;
  if (m_transferSize <= 0) {
    LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] ERROR : NULL File Size returned [ " << m_transferSize
                             << " ], ABORTING Transfer !!!");
    job.xStatus.SetCode(XStatus_TransferTimeout);
    return false;
  }
  m_transferSize = TransferSizeForRange(md._OvxFldOut - md._OvxFldIn, clipLength, m_transferSize, source.BlockSize());
  LOG4CXX_TRACE(TransferLog(), "[" << job.jobId << "] > : Src File Size is " << m_transferSize << "B");
  return true;
}

bool COvxGbProcTransfer::SetupTargetClip(QUORVANE_JOB& job, COvxFtpClientEx& target) {
  QUORVANE_DESTINATION& dest = job.Dests.front();
  const std::string path = dest.szMediaPath.GetPath();
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  target.OpenOvxClip(path, false);
  // A name already naming one clip is used as it is; any other is resolved by the server.
  const size_t stop = name.find_first_of("?[");
  const size_t mark = name.find_first_of("_.");
  bool resolved = mark != std::string::npos && (stop == std::string::npos || mark < stop);
  if (!resolved) resolved = target.ResolveOvxClip(true);
  if (!resolved || target.ClipFileName().empty()) {
    LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] GetResolvedOvxClip [ " << name << " ] FAILED !!");
    if (job.xStatus.IsOk()) job.xStatus.SetCode(XStatus_TransferFailed);
    return false;
  }
  dest.szMediaPath = CDestMediaPath::Formatted(folder + target.ClipFileName());
  return true;
}

bool COvxGbProcTransfer::UpdateTargetMetadata(QUORVANE_JOB& job, COvxFtpClientEx& target) {
  QUORVANE_DESTINATION& dest = job.Dests.front();
  const std::string clipName = target.ClipFileName();
  if (VrkMXFInfoEx* info = dest.metadataHandler.UnlockedClipInfo()) {
    VrkMXFClipInfo* clip = info->GetClipInfo();
    // The clip number and camera sit at fixed places from the end of a full clip name.
    if (clip == nullptr || clipName.size() < 42) {
      job.xStatus.SetCode(XStatus_ClipLocked);
      if (clip == nullptr) job.xStatus.AppendMessage("No clip in VrkMXFInfo !");
      else job.xStatus.AppendMessage("Target clip name too short: " + clipName);
    } else {
      const std::string digits = clipName.substr(clipName.size() - 42, 3);
      char* end = nullptr;
      const long number = std::strtol(digits.c_str(), &end, 10);
      clip->m_wClipNumber = static_cast<uint16_t>(number);
      clip->m_cCamera = clipName[clipName.size() - 39];
    }
    const uint32_t mode = target.ServerVersion() == 12 ? 17u : 1u;
    const std::string xml = info->GetClipTableXmlString(clipName, mode);
    if (!target.DumpMetadata(xml) && job.xStatus.IsOk()) job.xStatus.SetCode(XStatus_MetadataUpdateNotWritten);
  }
  if (job.xStatus.IsError()) {
    LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] ERROR : failed to UpdateMetadata()");
    return false;
  }
  if (VrkMXFInfoEx* info = dest.metadataHandler.UnlockedClipInfo()) {
    // The whole FTP path: the side file names the target server from it.
    info->SetTarget(dest.szMediaPath.GetPath(), 100);
  }
  dest.report.SetValue(17, dest.szMediaPath.GetPath());
  if (auto* n = GetNotificationHandler()) {
    n->RequestDestinationMetadata();
    n->RequestSourceMetadata();
    n->RequestTranscodingStatus();
  }
  ReportJobStatus(JobEvent::kStarting, 0);
  return true;
}

void COvxGbProcTransfer::DeleteCreatedClip(QUORVANE_JOB& job, COvxFtpClientEx& target) {
  LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] > : Transfer FAILED [" << job.xStatus.GetCode()
                           << "], DELEting Target Clip");
  target.CloseClip(false);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (target.ForceDeleteOvxClip() == 0) break;
    if (attempt < 2) WaitCancel(500);
  }
  // The side file the first progress callback wrote names a clip that is gone.
  const std::string side = job.Dests.front().metadataHandler.GetMetadataPath();
  if (!side.empty()) {
    std::error_code ec;
    qvn::platform::RemoveBelowRoot(qvn::platform::MapWindowsPath(side), ec);
  }
}

bool COvxGbProcTransfer::ReferenceCreatedClip(QUORVANE_JOB& job, COvxFtpClientEx& target) {
  QUORVANE_DESTINATION& dest = job.Dests.front();
  LOG4CXX_TRACE(TransferLog(), "[" << job.jobId << "] > : Transfer SUCCEEDED, getting Target Metadata in 500 ms...");
  if (WaitCancel(500)) {
    job.xStatus.SetCode(XStatus_Cancelled);
    LOG4CXX_INFO(TransferLog(), "[" << job.jobId << "] > : Job was cancelled !");
    target.CloseFtp(true, false);
    return false;
  }
  for (int attempt = 0;; ++attempt) {
    const int r = target.OpenClipXml(kFtpTransferRetrieve);
    LOG4CXX_TRACE(TransferLog(), "[" << job.jobId << "] OpenOvxClipMetadata (read mode) to generate HLV Ref file returned [" << r
                             << "] at loop #[" << attempt << "]");
    if (r == 0) {
      std::string buffer(kClipTableRoom, '\0');
      uint32_t total = 0;
      bool ok = true;
      for (;;) {
        uint32_t got = 0;
        const uint32_t room = kClipTableRoom - 1 - total;
        char probe = 0;
        if ((room > 0 ? target.FtpReadFile(buffer.data() + total, room, &got) : target.FtpReadFile(&probe, 1, &got)) !=
            0) {
          ok = false;
          break;
        }
        if (got == 0) break;
        if (room == 0) {
          ok = false;
          break;
        }
        total += got;
        if (got < room) break;  // a short read is the end of the file
      }
      target.CloseClip(false);
      if (!ok) {
        LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] COvxGbProcTransfer::OvxFtpClient::FtpReadFile() FAILED !");
        job.xStatus.SetCode(XStatus_MetadataFileNotRead);
        return false;
      }
      buffer.resize(total);
      VrkMXFInfoEx info;
      if (VrkMXFInfoEx* current = dest.metadataHandler.UnlockedClipInfo()) info = *current;
      if (!VrkMXFInfoEx::LoadFromCClipXmlString(buffer, info)) {
        job.xStatus.SetCode(XStatus_MetadataNotReadable);
        return false;
      }
      dest.metadataHandler.SetClipInfo(info);
      if (job.xStatus.IsOk()) {
        // A side file asked for and not written fails the destination: no
        // later attempt comes.
        if (dest.metadataHandler.IsGenerationRequested() && !dest.metadataHandler.GenerateVrkXml(true)) {
          LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] can't create vrk.xml");
          dest.xStatus.SetCode(XStatus_MetadataWriteFailed);
        }
      } else {
        LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] HLV Referencing file was not generated because the job was in error !");
      }
      return true;
    }
    if (WaitCancel(1000)) {
      job.xStatus.SetCode(XStatus_Cancelled);
      break;
    }
    if (attempt >= 5) {
      LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] OpenOvxClipMetadata(): (read mode) to generate HLV Ref file FAILED !");
      job.xStatus.SetCode(XStatus_MetadataFileNotOpened);
      break;
    }
  }
  target.CloseFtp(true, false);
  return false;
}

void COvxGbProcTransfer::DoProcessJob(QUORVANE_JOB* pJob) {
  QUORVANE_JOB& job = *pJob;
  struct EndGuard {
    COvxGbProcTransfer& self;
    QUORVANE_JOB& job;
    ~EndGuard() {
      job.endedTime = self.m_handler->Now();
      if (auto* n = self.GetNotificationHandler()) n->RequestTranscodingStatus();
      self.FinishJob();
    }
  } endGuard{*this, job};
  m_context = std::make_unique<OvxProcessorContext>(*this);
  LOG4CXX_INFO(TransferLog(), "[" << job.jobId << "] ---STARTED---");
  if (job.Dests.empty()) {
    LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] No target !!!");
    job.xStatus.SetCode(XStatus_SourceNotReadable);
    return;
  }
  if (!CheckJobDests(job)) {
    LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] Too much target !!!");
    job.xStatus.SetCode(XStatus_TargetNotWritable);
    return;
  }
  if (job.metaDataHandler.HasClipInfo() && job.metaDataHandler.GetClipInfo().GetClipInfo() == nullptr) {
    job.metaDataHandler.GetClipInfo().AddClipInfo(VrkMXFClipInfo());
  }
  job.Log_Full(TransferLog());
  job.SetProgressInfo(0, 0);

  ClientPtr target = CreateTargetOvxFtp(job);
  if (!target || job.xStatus.IsError()) return;
  target->StartKeepAlive();
  ClientPtr source = CreateSourceOvxFtp(job);
  if (!source || job.xStatus.IsError()) {
    target->StopKeepAlive();
    return;
  }
  const int gs = source->ServerVersion(), gt = target->ServerVersion();
  if (gs != gt && (gs == 12 || gt == 12)) {
    target->StopKeepAlive();
    job.xStatus.SetCode(XStatus_ServerUnreachable);
    return;
  }
  const bool limits = SetupLimits(job, *source);
  target->StopKeepAlive();
  if (!limits) return;
  if (!SetupTargetClip(job, *target)) return;
  if (!UpdateTargetMetadata(job, *target)) return;
  if (auto* n = GetNotificationHandler()) n->SendReport(job, reporting::CJobNotificationHandler::kStart, *m_handler);

  QUORVANE_DESTINATION& dest = job.Dests.front();
  m_sideFileOnce.Set([&dest] { dest.metadataHandler.GenerateOrFail(dest.xStatus); });
  CQvnMetadataHandler& md = job.metaDataHandler;
  {
    auto report = std::make_shared<OvxFtpClient::CTransferReport>(m_context->Context(), m_options.transferTimings.stallReports);
    OvxFtpClient::CProxyTransferProc proxy(source, target, report, m_context->Context(), m_options.transferTimings);
    const uint64_t total = static_cast<uint64_t>(m_transferSize);
    if (proxy.Start(md._OvxFldIn, md._OvxFldOut, static_cast<uint32_t>(total), static_cast<uint32_t>(total >> 32)) &&
        job.xStatus.IsOk()) {
      if (auto* n = GetNotificationHandler()) n->SendReport(job, reporting::CJobNotificationHandler::kProgress, *m_handler);
      LOG4CXX_INFO(TransferLog(), "[" << job.jobId << "] > : Ovx Transfer STARTED...");
      proxy.Monitor(&m_cancelEvent, [this] { m_sideFileOnce(); });
    }
  }
  // The whole range went over, or what the transfer had counted when it failed.
  job.SetProcessedFields(md._OvxFldIn, job.xStatus.IsOk() ? int64_t{md._OvxFldOut} - md._OvxFldIn : job.progressCount);
  if (job.xStatus.IsError()) source->CloseClip(false);
  ReportJobStatus(JobEvent::kFinalizing, 0);
  source->CloseFtp(true, false);
  target->GetReplyCode();
  if (job.xStatus.IsError()) {
    DeleteCreatedClip(job, *target);
    target->CloseFtp(true, false);
    return;
  }
  if (dest.metadataHandler.IsEnabled()) ReferenceCreatedClip(job, *target);
  // The clip is there; its referencing or side file may still have failed.
  if (job.xStatus.IsOk() && dest.xStatus.IsOk()) {
    LOG4CXX_INFO(TransferLog(), "[" << job.jobId << "] > : Transfer SUCCEEDED");
  } else {
    const int32_t code = job.xStatus.IsError() ? job.xStatus.GetCode() : dest.xStatus.GetCode();
    LOG4CXX_ERROR(TransferLog(), "[" << job.jobId << "] > : Transfer FAILED [" << code << "]");
  }
  target->CloseFtp(true, false);
}

int64_t TransferSizeForRange(uint32_t range, int64_t clipLength, int64_t fileSize, uint32_t blockSize) {
  if (clipLength <= 0 || static_cast<int64_t>(range) >= clipLength) return fileSize;
  int64_t size = static_cast<int64_t>(static_cast<double>(range) / static_cast<double>(clipLength) *
                                      static_cast<double>(fileSize));
  const int64_t block = blockSize;
  if (block > 0 && size % block != 0) size = (size / block + 1) * block;
  return size;
}

void AddTransferProcessor(JobProcessorTable& table, TransferProcessorOptions options) {
  table[QvnJobType::kOvxTransfer] = [options](COvxGbJobHandler& handler) -> COvxGbJobProcessor* {
    return new COvxGbProcTransfer(&handler, options);
  };
}
