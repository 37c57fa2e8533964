/*
 * Connects a job to its Ovx server, opens the RPC channel and moves the clip's metadata side file.
 * One class turns client events into calls on the job, its handler and a status holder, and skips
 * those that are absent; the other holds the retry loops and the metadata transfers. Failures in
 * these loops and in reading metadata are recorded as status codes through the interface, so a
 * caller learns the reason there. Each pause goes through the interface's Wait, which is how a
 * cancel ends a retry loop early.
 */
#include "ftp/ovx/OvxFtpClientEx.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <fstream>

#include "mediavocab/codes/XStatusCodes.h"
#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "toolbox/log/Loggers.h"

namespace {
using VrkTbx::Log::OvxFtpClientLog;
}  // namespace

// ------------------------------------------------------------------ interface

COvxFtpInterface::COvxFtpInterface(OvxFtpClient::OvxJobContext processor, OvxFtpClient::IOvxStatusHolder* pStatus,
                                   Waiter waiter)
    : m_processor(processor), m_pStatus(pStatus), m_waiter(std::move(waiter)) {
  if (!m_waiter) m_waiter = [](qvn::platform::Event& e, uint32_t ms) { return e.Wait(ms); };
}

void COvxFtpInterface::Notify(JobEvent nCode, int nValue) {
  if (m_processor.handler && m_processor.job) m_processor.handler->JobStatus(nCode, nValue, *m_processor.job);
}

void COvxFtpInterface::SetClipWaiting(const std::string& sClipName, bool bWaiting) {
  if (sClipName.empty() || !m_processor.handler) return;
  // Only the change from waiting to not waiting wakes the scheduler; setting the flag, or clearing
  // one that is already clear, just stores the value.
  if (m_processor.handler->IsClipWaiting(sClipName) && !bWaiting) {
    m_processor.handler->SetClipWaiting(sClipName, false);
    m_processor.handler->WakeUp();
  } else {
    m_processor.handler->SetClipWaiting(sClipName, bWaiting);
  }
}

bool COvxFtpInterface::Wait(uint32_t nMilliseconds) {
  // Without a cancel event there is nothing to wait on, so this returns at once and the caller
  // gets no delay.
  if (!m_processor.cancel) return false;
  if (m_waiter(*m_processor.cancel, nMilliseconds) == qvn::platform::WaitStatus::Signaled) {
    // This marks the job itself; the separate status holder is left to the caller, which is why
    // JobConnectToOvx also calls SetStatus after a cancelled wait.
    if (m_processor.job) m_processor.job->SetStatusCode(XStatus_Cancelled);
    return true;
  }
  return false;
}

void COvxFtpInterface::SetStatus(int nCode) {
  if (m_pStatus) m_pStatus->SetCode(nCode);
}

int COvxFtpInterface::GetJobId() { return m_processor.job ? m_processor.job->GetJobId() : -1; }

// ------------------------------------------------------------------ settings

OvxJobSettings OvxJobSettings::FromSnapshot(const qvn::SettingsSnapshot& settings) {
  OvxJobSettings s;
  s.retryCount = settings.ipRetryCount;
  s.retryTimeoutMs = settings.ipRetryTimeoutMs;
  s.backupPriority = settings.backupPriority;
  s.restorePriority = settings.restorePriority;
  // Joined without a separator, so the folder must already end in one. An empty folder leaves the
  // path empty and turns the copy off.
  if (!settings.logsFolder.empty()) s.metadataCopyPath = settings.logsFolder + "UpdateMetadata.xml";
  s.answerWaitMs = settings.ftpTimeOutMs;
  return s;
}

// ------------------------------------------------------------------ client

COvxFtpClientEx::COvxFtpClientEx(std::shared_ptr<OvxFtpInterface> pInterface, OvxJobSettings settings, uint32_t nSeed)
    : m_pInterface(std::move(pInterface)), m_settings(settings), m_random(nSeed) {
  if (m_settings.answerWaitMs != 0) SetTimings(WithAnswerWait(Timings(), m_settings.answerWaitMs));
}

COvxFtpClientEx::~COvxFtpClientEx() = default;

// Busy answers and other failures are counted apart, so a busy server never uses up the retries.
// The outcome is told by the status code, not by the return value.
bool COvxFtpClientEx::JobConnectToOvx(int nKind, const std::string& sClipAddress) {
  int nRetries = m_settings.retryCount;
  const uint32_t nRetryDelay = static_cast<uint32_t>(std::max(0, m_settings.retryTimeoutMs));
  if (!sClipAddress.empty()) OpenOvxClip(sClipAddress, false);
  int nPriority = nKind == 100 ? 0 : nKind == 0 ? m_settings.backupPriority : m_settings.restorePriority;
  int nBusy = 0;
  // Both bounds are included, so a busy wait lasts 2001 to 4000 ms; the random spread keeps
  // clients from asking again in step.
  std::uniform_int_distribution<uint32_t> backoff(2001, 4000);
  while (m_pInterface->KeepTrying()) {
    int nError = 0;
    if (ConnectWithPriority(nPriority, &nError)) break;
    uint32_t nDelay;
    if (nError == 5) {
      if (nBusy >= 1000) {
        m_pInterface->SetStatus(XStatus_ServerConnectionFailed);
        break;
      }
      ++nBusy;
      m_pInterface->Notify(JobEvent::kServerBusy, nBusy);
      nDelay = backoff(m_random);
    } else if (nError == 32) {
      m_pInterface->SetStatus(XStatus_BackupReadFailed);
      break;
    } else {
      // The first attempt is not counted: with retryCount 2, two failures notify 1 and then 0, and
      // the third one gives up.
      if (--nRetries < 0) {
        m_pInterface->SetStatus(XStatus_ServerConnectionFailed);
        LOG4CXX_ERROR(OvxFtpClientLog(), "[" << m_pInterface->GetJobId() << "] connection to the Ovx server failed, error "
                                   << nError << ", no retries left");
        break;
      }
      m_pInterface->Notify(JobEvent::kServerIpFailed, nRetries);
      nDelay = nRetryDelay;
    }
    m_pInterface->SetClipWaiting(sClipAddress, true);
    if (m_pInterface->Wait(nDelay)) {
      m_pInterface->SetStatus(XStatus_Cancelled);
      break;
    }
  }
  // Reached after success, failure and cancel alike, so the clip does not stay flagged as waiting
  // once the loop is over.
  if (m_pInterface->KeepTrying()) m_pInterface->SetClipWaiting(sClipAddress, false);
  return true;
}

bool COvxFtpClientEx::ReadMetadata(uint32_t& nRead, uint32_t nSize, char* pBuffer) {
  int r = OpenClipXml(kFtpTransferRetrieve);
  if (r != 0) {
    LOG4CXX_ERROR(OvxFtpClientLog(), "[" << m_pInterface->GetJobId() << "] OpenOvxClipMetadata FAILED !  returned [" << r << "]");
    m_pInterface->SetStatus(XStatus_MetadataFileNotOpened);
    return false;
  }
  nRead = 0;
  // A zero size must stop here, since nSize - 1 below would wrap around.
  bool bOk = nSize > 0 && pBuffer;
  // Read to the end: a side file that does not fit (with its terminating zero) is an error, not a cut.
  while (bOk) {
    // One byte is kept for the terminating zero. With nSize 10, a 9-byte file fills the room, then
    // the one-byte probe reads 0 and the read succeeds; a 10-byte file gives the probe a byte and
    // fails.
    uint32_t nRoom = nSize - 1 - nRead;
    char probe = 0;
    uint32_t got = 0;
    int e = nRoom > 0 ? FtpReadFile(pBuffer + nRead, nRoom, &got) : FtpReadFile(&probe, 1, &got);
    if (e != 0) {
      bOk = false;
      break;
    }
    if (got == 0) break;
    if (nRoom == 0) {
      bOk = false;
      break;
    }
    nRead += got;
    if (got < nRoom) break;  // a short read is the end of the file
  }
  if (bOk) {
    pBuffer[nRead] = '\0';
    FtpCloseFile(false);
    return true;
  }
  FtpCloseFile(true);
  LOG4CXX_ERROR(OvxFtpClientLog(), "[" << m_pInterface->GetJobId() << "] Read OvxClipMetadata FAILED !");
  m_pInterface->SetStatus(XStatus_MetadataFileNotRead);
  return false;
}

// nAttempts counts the retries after the first try: 3 allows four tries with three waits of a
// second between them. A port of 0 returns true with no connection opened, so check
// HasRpcConnection before using the channel.
bool COvxFtpClientEx::ConnectRPC(int nAttempts) {
  if (HasRpcConnection()) return true;
  uint16_t nPort = GetRpcPort();
  if (nPort == 0) return true;
  for (;;) {
    if (OpenRpcConnection(nPort) == 0) return true;
    if (nAttempts <= 0) break;
    LOG4CXX_ERROR(OvxFtpClientLog(), "[" << m_pInterface->GetJobId() << "] Could not open the RPC connection !!!");
    bool bCancelled = m_pInterface->Wait(1000);
    --nAttempts;
    if (bCancelled) break;
  }
  m_pInterface->SetStatus(XStatus_RpcConnectionFailed);
  return false;
}

bool COvxFtpClientEx::WriteMetadata(const void* pData, uint32_t nSize) {
  if (OpenClipXml(kFtpTransferStore) != 0) {
    LOG4CXX_ERROR(OvxFtpClientLog(), " WriteMetadata FAILED on OpenOvxClipMetadata(write) !");
    return false;
  }
  if (WriteOvxData(pData, nSize) != 0) {
    FtpCloseFile(true);
    LOG4CXX_ERROR(OvxFtpClientLog(), " WriteMetadata FAILED on WriteOvxData() !");
    return false;
  }
  // Written only once the server confirms the stored file.
  int nCode = FtpCloseFile(false);
  if (nCode < 200 || nCode >= 300) {
    LOG4CXX_ERROR(OvxFtpClientLog(), " WriteMetadata FAILED on close (reply " << nCode << ") !");
    return false;
  }
  return true;
}

// The local copy is made only after the server has confirmed the text, and a copy that cannot be
// opened does not change the result.
bool COvxFtpClientEx::DumpMetadata(const std::string& sText) {
  bool bOk = WriteMetadata(sText.data(), static_cast<uint32_t>(sText.size()));
  if (bOk) {
    if (!m_settings.metadataCopyPath.empty()) {
      qvn::platform::OutFileBelowRoot out(qvn::platform::MapWindowsPath(m_settings.metadataCopyPath),
                                          std::ios::binary | std::ios::trunc);
      if (out) out << sText;
    }
  } else {
    m_pInterface->SetStatus(XStatus_MetadataUpdateNotWritten);
  }
  return bOk;
}

// The context and the status holder are kept as plain pointers, so what they point to must outlive
// the client.
void CreateOvxFtpClientEx(std::shared_ptr<COvxFtpClientEx>& pClient, OvxFtpClient::OvxJobContext processor,
                          OvxFtpClient::IOvxStatusHolder* pStatus, OvxJobSettings settings) {
  auto pInterface = std::make_shared<COvxFtpInterface>(processor, pStatus);
  pClient = std::make_shared<COvxFtpClientEx>(pInterface, settings);
}
