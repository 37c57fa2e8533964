#include "ftp/ovx/OvxFtpClient.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ftp/FtpLog.h"
#include "platform/win32/Thread.h"

using VrkFtpClient::ClientLog;
using VrkFtpClient::Hex8;

std::unique_ptr<ITrivennaCodecModeChecker> CreateCodecModeChecker(int nVersion) {
  if (nVersion == 12) return std::make_unique<Trivenna12CodecModeChecker>();
  return std::make_unique<Trivenna11CodecModeChecker>();
}

COvxFtpClient::COvxFtpClient(const std::string& sName) : CVrkFtpClient(sName) {}

COvxFtpClient::~COvxFtpClient() {
  StopKeepAlive();
  CloseRpcConnection();
}

bool COvxFtpClient::IsRetryableError(int nError) { return nError != 5; }

void COvxFtpClient::OnWelcomeMsg() {
  const std::string& text = m_sLastReply;
  if (text.find("220 Vrk FTP Server") == std::string::npos) return;
  uint32_t nLow = 0, nMain = 0;
  bool bPair = false;
  if (VrkFtpClient::Ovx::ParseWelcomeBlockSizes(text, nLow, nMain, bPair)) {
    if (bPair) {
      m_nLowResBlockSize = nLow;
      m_nMainBlockSize = nMain;
      m_nBlockSize = m_nEssenceMode == 2 ? nLow : nMain;
    } else {
      m_nLowResBlockSize = m_nMainBlockSize = m_nBlockSize = nLow;
    }
  }
  bool bWarn = false;
  try {
    m_nServerVersion = VrkFtpClient::Ovx::ReadTrivennaVersionFromWelcomMessage(text, &bWarn);
  } catch (const std::exception& e) {
    LOG4CXX_WARN(ClientLog(), "error while parsing trivenna version " << e.what());
    m_nServerVersion = 11;
  }
  if (bWarn) LOG4CXX_WARN(ClientLog(), "unexpected trivenna version in welcome message [" << text << "], taken as 12");
  LOG4CXX_INFO(ClientLog(), "Trivenna version : " << m_nServerVersion);
}

int COvxFtpClient::OnFtpSocketError() {
  LOG4CXX_INFO(ClientLog(), "- closing RPC connection.");
  return CVrkFtpClient::OnFtpSocketError();
}

void COvxFtpClient::CloseControlConnection() {
  // The keep-alive thread may be the caller (a failing STAT): it only stops itself.
  CloseRpcConnection();
  if (!m_keepAlive.IsCurrent()) StopKeepAlive();
  CVrkFtpClient::CloseControlConnection();
}

int COvxFtpClient::OnRPCSocketError() { return 0; }

bool COvxFtpClient::ConnectToOvxFtp(int* pnError) {
  int nError = OpenFtp();
  if (nError == 0) {
    const std::string host = CurrentServer();
    bool bOk = false;
    try {
      bOk = m_pEchoProbe && m_pEchoProbe->Echo(host, 8000, m_ovxTimings.jumboPingWait).replied;
    } catch (const std::exception&) {
      bOk = false;
    }
    if (!bOk) LOG4CXX_ERROR(ClientLog(), "*** Ovx Server [" << host << "] Jumbo Ping FAILED !!!");
    nError = SetOvxFtpCodecMode();
  }
  m_nLastError = nError;
  if (pnError) *pnError = nError;
  return nError == 0;
}

bool COvxFtpClient::ConnectWithPriority(int nPriority, int* pnError) {
  bool bOk = ConnectToOvxFtp(pnError);
  if (bOk && nPriority >= 1 && nPriority <= 8) SetServerPriority(nPriority);
  return bOk;
}

bool COvxFtpClient::SetServerPriority(int nPriority) {
  if (m_nServerVersion > 11) return false;
  char line[64];
  std::snprintf(line, sizeof line, "SITE SPRI %i\r\n", nPriority);
  int nCode = 0;
  return SendCommand(line, nCode);
}

int COvxFtpClient::SetEssenceMode(int nMode) {
  m_nEssenceMode = nMode;
  m_nBlockSize = nMode == 2 ? m_nLowResBlockSize : m_nMainBlockSize;
  return SetOvxFtpCodecMode();
}

int COvxFtpClient::SetOvxFtpCodecMode() {
  if (!HasControlConnection()) return 0;
  auto checker = CreateCodecModeChecker(m_nServerVersion);
  if (!checker->IsModeSupported(m_nEssenceMode)) {
    LOG4CXX_ERROR(ClientLog(), "Essence Mode not supported!");
    return 32;
  }
  if (m_nEssenceMode != -1 && checker->IsModeSelectable()) {
    char line[64];
    std::snprintf(line, sizeof line, "SITE DIRF %d\r\n", m_nEssenceMode);
    int nCode = 0;
    if (!SendCommand(line, nCode) || nCode != 200) {
      LOG4CXX_ERROR(ClientLog(), "Essence Mode not supported!");
      return 32;
    }
  }
  return 0;
}

bool COvxFtpClient::SendSiteInfo() {
  int nCode = 0;
  std::string text;
  if (!SendCommand("SITE INFO\r\n", nCode, text) || text.empty() ||
      !VrkFtpClient::Ovx::ParseSiteInfo(text, m_info)) {
    LOG4CXX_ERROR(ClientLog(), "*** SendCommand(\"SITE INFO\") return FALSE!!!");
    return false;
  }
  return true;
}

int COvxFtpClient::GetLastServerError(uint8_t* pOp, uint16_t* pSeq, uint32_t* pCode, int nAttempts) {
  for (int i = 0; i < nAttempts; ++i) {
    int nCode;
    {
      VrkTbx::CScopeCriticalSection guard(&m_lock);
      if (SendControlMsg("SITE LERR\r\n") != 0) return 1;
      nCode = GetReplyCode();
    }
    if (nCode != 200) return 1;
    if (VrkFtpClient::Ovx::ParseLastError(GetLastReply(), pOp, pSeq, pCode)) return 0;
  }
  return 1;
}

// ------------------------------------------------------------------ clips

int COvxFtpClient::OpenOvxClip(const std::string& sAddress, bool bConnect) {
  m_nWriteBufferSize = 0xFFFFFFFFu;
  std::string address = sAddress;
  std::replace(address.begin(), address.end(), '\\', '/');
  // "//server/path", "server/path" or "ftp://server/path": the server part ends at the next '/'.
  size_t start = 0;
  if (address.rfind("ftp://", 0) == 0) start = 6;
  while (start < address.size() && address[start] == '/') ++start;
  size_t slash = address.find('/', start);
  std::string path;
  if (slash == std::string::npos && start == 0) {
    // A bare name is the clip file name: server and folder stay.
    path = address;
  } else {
    if (slash == std::string::npos) {
      m_sClipServer = address;
    } else {
      m_sClipServer = address.substr(0, slash);
      path = address.substr(slash);
    }
    AddFtpServer(m_sClipServer.substr(start));
  }
  size_t last = path.rfind('/');
  if (last == std::string::npos) {
    if (!path.empty()) m_sClipFileName = path;
  } else {
    m_sClipFolder = path.substr(0, last + 1);
    m_sClipFileName = path.substr(last + 1);
  }
  if (!bConnect) return 0;
  int nError = 0;
  ConnectToOvxFtp(&nError);
  return nError;
}

int COvxFtpClient::OpenClipFile(int nType, int64_t nOffset, int nSeekMode) {
  if (nType == kFtpTransferStore && !IsClipResolved()) ResolveOvxClip(false);
  m_nTransferred = 0;
  m_nReadChunkSize = 0xFFFFFFFFu;
  m_nWriteBufferSize = 0xFFFFFFFFu;
  int r = SetCurrentDirectory(m_sClipFolder, false);
  if (r != 0) return r;
  return FtpOpenFile(m_sClipFileName, nType, nOffset, nSeekMode);
}

int COvxFtpClient::OpenClipFile(const std::string& sAddress, int nType, int64_t nOffset) {
  OpenOvxClip(sAddress, true);
  return OpenClipFile(nType, nOffset, kFtpSeekSite);
}

int COvxFtpClient::OpenClipXml(int nType) {
  size_t dot = m_sClipFileName.rfind('.');
  std::string name = (dot == std::string::npos ? m_sClipFileName : m_sClipFileName.substr(0, dot)) + ".XML";
  SetCurrentDirectory(m_sClipFolder, false);
  m_nReadChunkSize = 0xFFFFFFFFu;
  m_nWriteBufferSize = 0xFFFFFFFFu;
  return FtpOpenFile(name, nType, 0, kFtpSeekRest);
}

int COvxFtpClient::CloseClip(bool bWait) {
  StopKeepAlive();
  if (const auto socket = ControlSocket(); bWait && socket) {
    timeval tv{30, 0};
    socket->SetOption(SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  int r = FtpCloseFile(bWait);
  m_rateDue.reset();
  return r;
}

int COvxFtpClient::ForceDeleteOvxClip() {
  SetCurrentDirectory(m_sClipFolder, false);
  try {
    CFTPCommandDELE command(m_sClipFileName, 1);
    ExecuteCommand(&command);
    return 0;
  } catch (const CVrkFtpCommandException&) {
    return -1;
  } catch (const CVrkFtpException& e) {
    LOG4CXX_ERROR(ClientLog(), "Error executing FTP command" << e.what() << "(no FTP reply available)");
    return -1;
  }
}

uint64_t COvxFtpClient::GetClipFileSize() {
  SetCurrentDirectory(m_sClipFolder, false);
  int64_t size = -1;
  if (FtpGetFileSize(m_sClipFileName, &size) != 0 || size < 0) return ~uint64_t{0};
  return static_cast<uint64_t>(size);
}

int COvxFtpClient::DeleteCurrentClip() {
  SetCurrentDirectory(m_sClipFolder, false);
  return FtpDeleteFile(m_sClipFileName);
}

int COvxFtpClient::WriteOvxData(const void* pData, uint32_t nSize, uint32_t* pnWritten) {
  if (pnWritten) *pnWritten = 0;
  if (!m_dataConnection.IsConnected()) return -1;
  if (m_nWriteBufferSize == 0xFFFFFFFFu) {
    int nBuffer = 0;
    socklen_t len = sizeof nBuffer;
    if (m_dataConnection.GetOption(SOL_SOCKET, SO_SNDBUF, &nBuffer, &len) != 0)
      m_nWriteBufferSize = 8388608;
    else
      m_nWriteBufferSize = static_cast<uint32_t>(std::clamp(nBuffer, 32768, 8388608));
    LOG4CXX_INFO(ClientLog(),
                 "--- Using " << m_nWriteBufferSize << " Bytes transfer buffer [0x" << Hex8(m_nWriteBufferSize) << "]");
  }
  const char* p = static_cast<const char*>(pData);
  uint32_t nDone = 0;
  int r = 0;
  while (nDone < nSize) {
    uint32_t n = std::min(m_nWriteBufferSize, nSize - nDone);
    r = FtpWriteFile(p + nDone, n);
    if (r != 0) {
      LOG4CXX_ERROR(ClientLog(), "FtpWriteFile FAILED ! [" << r << "]");
      break;
    }
    nDone += n;
  }
  if (pnWritten) *pnWritten = nDone;
  m_nTransferred += nDone;
  return r;
}

int COvxFtpClient::FtpReadFileWithRate(void* pBuffer, uint32_t nSize, uint32_t* pnRead, uint32_t nRate) {
  if (pnRead) *pnRead = 0;
  if (m_nReadChunkSize == 0xFFFFFFFFu) {
    int nBuffer = 0;
    socklen_t len = sizeof nBuffer;
    if (m_dataConnection.GetOption(SOL_SOCKET, SO_RCVBUF, &nBuffer, &len) == 0 && nBuffer > 0)
      m_nReadChunkSize = static_cast<uint32_t>(nBuffer);
    else
      m_nReadChunkSize = nSize != 0 ? nSize : 8192;
  }
  bool bTimer = false;
  if (nRate != 0) {
    if (!m_rateDue) {
      m_rateDue = std::chrono::steady_clock::now();
      bTimer = true;
    } else {
      auto limit = std::chrono::steady_clock::now() + m_ovxTimings.rateTimerWait;
      if (*m_rateDue > limit) {
        std::this_thread::sleep_until(limit);
        m_rateDue.reset();
      } else {
        std::this_thread::sleep_until(*m_rateDue);
        bTimer = true;
      }
    }
  }
  char* p = static_cast<char*>(pBuffer);
  uint32_t nDone = 0;
  int r = 0;
  while (nDone < nSize) {
    uint32_t want = std::min(m_nReadChunkSize, nSize - nDone);
    uint32_t got = 0;
    r = FtpReadFile(p + nDone, want, &got);
    nDone += got;
    if (r != 0 || got < want) break;
  }
  if (pnRead) *pnRead = nDone;
  m_nTransferred += nDone;
  if (nRate != 0 && bTimer)
    m_rateDue = std::chrono::steady_clock::now() +
                std::chrono::microseconds(static_cast<int64_t>(nDone) * 1000000 / nRate);
  return r;
}

// ------------------------------------------------------------------ keep-alive

void COvxFtpClient::StartKeepAlive() {
  if (m_keepAlive.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_keepAliveMutex);
    m_bKeepAliveStop = false;
    m_bKeepAliveDone = false;
  }
  m_keepAlive = qvn::platform::Thread([this] { KeepOvxClipAliveThread(); });
}

void COvxFtpClient::KeepOvxClipAliveThread() {
  const std::string line = m_sClipFileName.empty() ? std::string("NOOP\r\n") : "STAT " + m_sClipFileName + "\r\n";
  try {
    std::unique_lock<std::mutex> lock(m_keepAliveMutex);
    while (!m_keepAliveWake.wait_for(lock, m_ovxTimings.keepAlivePeriod, [this] { return m_bKeepAliveStop; })) {
      lock.unlock();
      // The thread that stops this one may hold the command lock while it
      // does (closing the connection after a failed command): never wait for
      // that lock once a stop is asked.
      if (!EnterCommandLockUnlessStopped()) {
        lock.lock();
        break;
      }
      std::unique_lock<qvn::platform::CriticalSection> held(*m_lock.GetCriticalSection(), std::adopt_lock);
      int nCode = 0;
      bool bSent = SendCommand(line, nCode);
      held.unlock();
      lock.lock();
      if (!bSent) break;
      if (nCode == 226 || nCode == 426) {
        lock.unlock();
        m_dataConnection.Disconnect();
        lock.lock();
        break;
      }
    }
    m_bKeepAliveDone = true;
    m_keepAliveWake.notify_all();
  } catch (const std::exception& e) {
    int err = errno;
    LOG4CXX_ERROR(ClientLog(),
                  "*** Failed - Error 0x" << Hex8(static_cast<uint32_t>(err)) << " : " << std::strerror(err));
    std::lock_guard<std::mutex> lock(m_keepAliveMutex);
    m_bKeepAliveDone = true;
    m_keepAliveWake.notify_all();
  }
}

bool COvxFtpClient::EnterCommandLockUnlessStopped() {
  while (!m_lock.GetCriticalSection()->TryEnter()) {
    std::unique_lock<std::mutex> lock(m_keepAliveMutex);
    if (m_keepAliveWake.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_bKeepAliveStop; }))
      return false;
  }
  return true;
}

void COvxFtpClient::StopKeepAlive() {
  if (!m_keepAlive.joinable()) return;
  auto wait = m_ovxTimings.keepAliveStopDefault;
  auto control = Timings().controlTimeout;
  if (HasControlConnection() && control >= std::chrono::milliseconds(500) && control <= std::chrono::milliseconds(30000))
    wait = control + std::chrono::milliseconds(500);
  std::unique_lock<std::mutex> lock(m_keepAliveMutex);
  m_bKeepAliveStop = true;
  m_keepAliveWake.notify_all();
  if (!m_keepAliveWake.wait_for(lock, wait, [this] { return m_bKeepAliveDone; })) {
    LOG4CXX_DEBUG(ClientLog(), "* Thread LOCKED ! -> Closing Control Connection ...");
    // A command blocked on the control connection is freed by shutting the socket down.
    if (const auto socket = ControlSocket()) ::shutdown(socket->GetHandle(), SHUT_RDWR);
    if (!m_keepAliveWake.wait_for(lock, wait, [this] { return m_bKeepAliveDone; }))
      LOG4CXX_WARN(ClientLog(), "*** Thread STILL LOCKED ! -> waiting for it to end");
  }
  lock.unlock();
  m_keepAlive.join();
}
