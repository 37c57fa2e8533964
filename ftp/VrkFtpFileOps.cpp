// File level of CVrkFtpClient: directories, opening at an offset, reading and
// writing with recovery after a broken connection, closing, size, delete.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ftp/FtpLog.h"
#include "ftp/VrkFtpClient.h"

using VrkFtpClient::ClientLog;
using VrkFtpClient::FTPConnectException;

namespace {

// A listing larger than this is not a listing.
constexpr size_t kMaxListing = size_t{64} << 20;

// The kernel copies received bytes with rep movsb, which runs at a quarter of
// its speed when the destination sits 1 to 31 bytes past the source within a
// page (measured on vsftpd's sendfile pages, 8 MiB reads: a buffer 8 or 16
// bytes past the file's placement 0.27 of curl's speed; 0, 32, 48 or 2064 past,
// 0.95-1.0). Large reads into a buffer placed so receive each piece that many
// bytes early, over the end of what is already in (kept aside and put back),
// and move it on while the cache holds it; the first page of a read, with
// nothing before it, goes through a staging page placed past the buffer so
// that memcpy's rep movsb runs at full speed too. Nothing past the bytes read
// is written. The position is the file's byte offset after REST; after SITE
// SEEK it counts fields, and the placement is only a guess.
constexpr uint32_t kStagedReadMin = 1u << 20;
constexpr uint32_t kPieceSize = 512u << 10;
constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kSlowBelow = 32;

// How far BUFFER sits past the byte at NFILEOFFSET within a page when the
// kernel copies slowly there, else 0.
uintptr_t SlowPlacement(const char* buffer, int64_t nFileOffset) {
  const uintptr_t past = (reinterpret_cast<uintptr_t>(buffer) - static_cast<uintptr_t>(nFileOffset)) & (kPage - 1);
  return past < kSlowBelow ? past : 0;
}

// A page of STAGING (two pages, the first page-aligned) kSlowBelow bytes past BUFFER within a page.
char* StagingFor(char* staging, const char* buffer) {
  return staging + ((reinterpret_cast<uintptr_t>(buffer) + kSlowBelow) & (kPage - 1));
}

}  // namespace

int CVrkFtpClient::FtpOpenFile(const std::string& sPath, int nType, int64_t nOffset, int nSeekMode) {
  std::string sRest;
  int r = OpenUrl(sPath, sRest);
  if (r != 0) return r;
  size_t slash = sRest.rfind('/');
  if (slash != std::string::npos) {
    r = SetCurrentDirectory(sRest.substr(0, slash + 1), nType != kFtpTransferRetrieve);
    if (r != 0) return r;
    m_sFileName = sRest.substr(slash + 1);
  } else {
    m_sFileName = sRest;
  }
  if (m_sFileName.empty()) return 0;
  LOG4CXX_INFO(ClientLog(), LogPrefix() << "] Opening file [ " << m_sDirectory << " ] [ " << m_sFileName << " ]");
  return OpenDataTransfer(nType, nOffset, nSeekMode);
}

bool CVrkFtpClient::ReconnectForRecovery() {
  if (!HasControlConnection() || SendNoop() < 0) return OpenFtp() == 0;
  return true;
}

int CVrkFtpClient::OpenDataTransfer(int nType, int64_t nOffset, int nSeekMode) {
  if (m_dataConnection.IsConnected()) FtpCloseFile(false);
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  m_nTransferError = 0;
  if (!HasControlConnection() || SendNoop() < 0) {
    if (OpenFtp() != 0) return -1;
    if (!m_sDirectory.empty()) {
      int r = SetCurrentDirectory(m_sDirectory, false);
      if (r != 0) return r;
    }
  }
  const bool passive = IsPassive();
  try {
    if (passive) {
      EnterPassiveMode();
    } else {
      EnterActiveMode();
    }
    SendTransferCommand(nSeekMode, nOffset, nType);
    ConfigureDataConnection(nType);
  } catch (const FTPConnectException& e) {
    if (!passive && !m_dataConnection.IsConnected()) m_dataConnection.CloseListen();
    if (m_dataConnection.IsConnected()) m_dataConnection.Disconnect();
    return e.GetError();
  }
  return 0;
}

void CVrkFtpClient::SendTransferCommand(int nSeekMode, int64_t nOffset, int nType) {
  SetRestartOffset(nSeekMode, nOffset, nType);
  OpenServerFile(nType);
  if (!IsPassive()) {
    in_addr peer = m_serverAddress.sin_addr;
    sockaddr_in a{};
    if (const auto socket = ControlSocket(); socket && socket->GetPeerAddress(a)) peer = a.sin_addr;
    if (!m_dataConnection.Accept(peer, m_timings.dataTimeout)) throw FTPConnectException(7);
  }
}

int CVrkFtpClient::SetRestartOffset(int nSeekMode, int64_t nOffset, int nType) {
  m_nPosition = 0;
  char line[96];
  bool rest = false;
  if (nSeekMode == kFtpSeekSite) {
    if (nOffset == 0) return 0;
    std::snprintf(line, sizeof line, "SITE SEEK %" PRId64 "\r\n", nOffset);
  } else if (nSeekMode == kFtpSeekSiteRange) {
    if (nOffset <= 0) return 0;
    std::snprintf(line, sizeof line, "SITE SEEK %" PRId64 ",%" PRId64 "\r\n", nOffset, nOffset + 1);
  } else {
    if (nOffset <= 0 && nType != kFtpTransferStoreAt) return 0;
    std::snprintf(line, sizeof line, "REST %" PRId64 "\r\n", nOffset);
    rest = true;
  }
  if (SendControlMsg(line) != 0) throw FTPConnectException(-7);
  int nCode = 0;
  if (GetMsgReply(nCode) != 0) throw FTPConnectException(-8);
  // A transfer that ignored the offset would put the data at the wrong place.
  const bool accepted = rest ? nCode == 350 : (nCode >= 200 && nCode < 300);
  if (nOffset != 0 && !accepted) {
    LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] *** restart at " << nOffset << " refused [" << nCode << " - "
                                           << m_sLastReply << "]");
    OnFtpError(nCode);
    throw FTPConnectException(5);
  }
  m_nPosition = nOffset;
  return nCode;
}

void CVrkFtpClient::OpenServerFile(int nType) {
  std::string line;
  switch (nType) {
    case kFtpTransferStore:
    case kFtpTransferStoreAt:
      line = "STOR " + m_sFileName;
      break;
    case kFtpTransferRetrieve:
      line = "RETR " + m_sFileName;
      break;
    case kFtpTransferAppend:
      line = "APPE " + m_sFileName;
      break;
    case kFtpTransferList:
      line = "LIST";
      break;
    default:
      LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] unknown transfer type " << nType);
      throw FTPConnectException(5);
  }
  if (SendControlMsg(line + "\r\n") != 0) throw FTPConnectException(-4);
  int nCode = 0;
  if (GetMsgReply(nCode) != 0) throw FTPConnectException(-5);
  if (nCode >= 400) {
    LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] *** FtpOpenFile FAILED [error " << nCode << " - " << m_sLastReply << "]");
    OnFtpError(nCode);
    throw FTPConnectException(5);
  }
}

int CVrkFtpClient::FtpReadFile(void* pBuffer, uint32_t nSize, uint32_t* pnRead) {
  if (!pBuffer) return 2;
  char* buffer = static_cast<char*>(pBuffer);
  uint32_t nCount = 0;
  int nResult = -1;
  int nReopens = 0;
  VrkFtpClient::CFtpDataConnection& data = ReadConnection();
  while (nCount < nSize) {
    if (!data.IsConnected()) {
      if (!IsRecoveryEnabled()) {
        LOG4CXX_INFO(ClientLog(), LogPrefix() << "] - Ftp Recovery DISABLED !");
        // Closed by another thread after a good receive: the bytes still due
        // are lost, which is no end of file.
        return nResult != 0 ? nResult : ECONNABORTED;
      }
      if (++nReopens > m_timings.maxReopens) {
        LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] transfer of " << m_sFileName << " broke " << m_timings.maxReopens
                                               << " times, giving up");
        return -2;
      }
      if (!ReconnectForRecovery()) return -1;
      FtpChangeDirectory(false);
      if (OpenDataTransfer(kFtpTransferRetrieve, m_nPosition, kFtpSeekRest) != 0) return -2;
    }
    int received = 0;
    const int64_t nFileOffset = m_nPosition + nCount;
    const uintptr_t early = nSize >= kStagedReadMin ? SlowPlacement(buffer + nCount, nFileOffset) : 0;
    if (early != 0 && nCount >= early) {
      char* at = buffer + nCount - early;
      char kept[kSlowBelow];
      std::memcpy(kept, at, early);
      nResult = data.ReceiveData(at, std::min(kPieceSize, nSize - nCount), received);
      if (nResult == 0 && received > 0) std::memmove(buffer + nCount, at, static_cast<size_t>(received));
      std::memcpy(at, kept, early);
    } else if (early != 0) {
      alignas(kPage) char pages[2 * kPage];
      char* staging = StagingFor(pages, buffer + nCount);
      nResult = data.ReceiveData(staging, std::min<uint32_t>(kPage, nSize - nCount), received);
      if (nResult == 0 && received > 0) std::memcpy(buffer + nCount, staging, static_cast<size_t>(received));
    } else {
      nResult = data.ReceiveData(buffer + nCount, nSize - nCount, received);
    }
    if (nResult != 0) {
      // The reopened transfer starts again at the position: refill from the start.
      nCount = 0;
      continue;
    }
    if (received == 0) {
      LOG4CXX_INFO(ClientLog(), LogPrefix() << "] VrkFtpClient - recv returned 0 Bytes -> Connection closed ?");
      int nCode = FtpCloseFile(false);
      if (TransferConfirmed(nCode)) break;
      // The data connection ended without the server's word that the file
      // did: a server that died looks the same as the end of the file.
      LOG4CXX_WARN(ClientLog(), LogPrefix() << "] data connection closed without the end of transfer reply (" << nCode
                                            << ") !");
      nResult = ECONNABORTED;
      nCount = 0;
      continue;
    }
    nCount += static_cast<uint32_t>(received);
  }
  m_nPosition += nCount;
  if (pnRead) *pnRead = nCount;
  return 0;
}

int CVrkFtpClient::FtpWriteFile(const void* pData, uint32_t nSize) {
  if (!pData) return 2;
  const char* data = static_cast<const char*>(pData);
  const int64_t nStart = m_nPosition;
  uint32_t nDone = 0;
  int nResult = -1;
  int nReopens = 0;
  while (nDone < nSize) {
    if (!m_dataConnection.IsConnected()) {
      if (!IsRecoveryEnabled()) {
        LOG4CXX_INFO(ClientLog(), LogPrefix() << "] - Ftp Recovery DISABLED !");
        m_nPosition = nStart;
        return nResult;
      }
      if (++nReopens > m_timings.maxReopens) {
        LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] upload of " << m_sFileName << " broke " << m_timings.maxReopens
                                               << " times, giving up");
        return -2;
      }
      if (!ReconnectForRecovery()) {
        LOG4CXX_ERROR(ClientLog(), "Failed to reopen target ftp !");
        return -1;
      }
      FtpChangeDirectory(false);
      // Bytes handed to a broken connection may never have reached the file:
      // resume where the server's copy ends, if this buffer still holds that byte.
      int64_t nServerSize = -1;
      if (FtpGetFileSize(m_sFileName, &nServerSize) != 0 || nServerSize < nStart ||
          nServerSize > nStart + static_cast<int64_t>(nSize)) {
        LOG4CXX_ERROR(ClientLog(), "Failed to reopen target ftp file ! The server holds " << nServerSize
                                       << " bytes of " << m_sFileName << ", this write covers " << nStart << " to "
                                       << nStart + nSize);
        return -2;
      }
      if (OpenDataTransfer(kFtpTransferStoreAt, nServerSize, kFtpSeekRest) != 0) {
        LOG4CXX_ERROR(ClientLog(), "Failed to reopen target ftp file !");
        return -2;
      }
      nDone = static_cast<uint32_t>(nServerSize - nStart);
      if (nDone >= nSize) break;
    }
    int sent = 0;
    nResult = m_dataConnection.SendData(data + nDone, nSize - nDone, sent);
    if (nResult != 0) {
      LOG4CXX_WARN(ClientLog(), "DataConnection::Send returned an error ! [" << nResult << "]");
      continue;
    }
    nDone += static_cast<uint32_t>(sent);
  }
  m_nPosition = nStart + nSize;
  return 0;
}

int CVrkFtpClient::FtpCloseFile(bool bAbort) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  int nCode = 0;
  bool bWait = true;
  bool bAborted = false;
  auto note = [&](int code) {
    if (m_nTransferError == 0 && code >= 400 && !(bAborted && code == 426)) m_nTransferError = code;
  };
  if (const auto socket = ControlSocket(); socket && (m_replyBuffer.CarryOver() > 0 || socket->IsReadable())) {
    int r = GetMsgReply(nCode);
    if (r != 0) {
      LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] *** FAILED to get pending control reply (" << r << ") !!!");
      nCode = r;
      bAbort = false;
      bWait = false;
    } else {
      note(nCode);
      if (nCode == 426 || nCode == 221) OnFtpError(nCode);
      if (nCode <= 0 || nCode == 226 || nCode == 426) bWait = false;
      if (nCode == 226 || nCode == 426) bAbort = false;
    }
  }
  if (m_dataConnection.IsConnected()) {
    const bool bSendAbort = bAbort && HasControlConnection();
    if (!bSendAbort && (m_nLastReplyCode == 226 || m_nLastReplyCode == 426)) bWait = false;
    // Closed before ABOR goes out: a server blocked on a full data connection
    // reads no command (and so never answers ABOR) until that connection breaks.
    m_dataConnection.Disconnect();
    if (bSendAbort) {
      int nAbortCode = 0;
      bAborted = true;
      if (SendCommand("ABOR\r\n", nAbortCode)) {
        note(nAbortCode);
        nCode = nAbortCode;
        if (nCode <= 0 || nCode == 226 || nCode == 426) bWait = false;
      } else {
        LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] *** ABORT FAILED !!!");
      }
    }
    if (bWait && HasControlConnection()) {
      LOG4CXX_INFO(ClientLog(), LogPrefix() << "] Waiting Transfer End message ...");
      int r = GetMsgReply(nCode);
      if (r != 0) {
        nCode = r;
        LOG4CXX_INFO(ClientLog(), LogPrefix() << "] ... FAILED !");
      } else {
        note(nCode);
        LOG4CXX_INFO(ClientLog(), LogPrefix() << "] ... RECEIVED (" << nCode << ") !");
      }
    }
  }
  if (HasControlConnection()) SendNoop();
  return nCode;
}

int CVrkFtpClient::FtpChangeDirectory(bool bCreate) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (!HasControlConnection() || SendNoop() < 0) {
    if (OpenFtp() != 0) return -1;
  }
  LOG4CXX_INFO(ClientLog(), LogPrefix() << "] Changing directory to " << m_sDirectory << " [Create "
                                        << (bCreate ? "ENABLED" : "DISABLED") << "]");
  int nCode = 0;
  if (!SendCommand("CWD " + m_sDirectory + "\r\n", nCode)) return -3;
  if (nCode == 250) return 0;
  LOG4CXX_INFO(ClientLog(), LogPrefix() << "] Atomic CWD Failed, trying relative changes ...");
  std::string rest = m_sDirectory;
  int nResult = 0;
  std::string created;  // the component just made: entered once more, never made twice
  while (!rest.empty()) {
    if (rest[0] == '/' || rest[0] == '\\') {
      if (!SendCommand("CWD /\r\n", nCode)) return -2;
      if (nCode >= 400) {
        nResult = 2;
      } else {
        size_t n = rest.find_first_not_of("/\\");
        rest.erase(0, n == std::string::npos ? rest.size() : n);
        continue;
      }
    } else {
      size_t end = rest.find_first_of("/\\");
      std::string component = rest.substr(0, end);
      if (!SendCommand("CWD " + component + "\r\n", nCode)) {
        nResult = -3;
        break;
      }
      if (nCode == 250) {
        created.clear();
        size_t n = rest.find_first_not_of("/\\", end == std::string::npos ? rest.size() : end);
        rest.erase(0, n == std::string::npos ? rest.size() : n);
        continue;
      }
      if (!bCreate) {
        LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] *** Directory " << component << " NOT FOUND");
        nResult = 3;
      } else if (created == component) {
        LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] *** Directory " << component << " made but cannot be entered");
        nResult = 4;
      } else {
        // MKD is the standard command; some servers know only MKDIR.
        if (!SendCommand("MKD " + component + "\r\n", nCode)) {
          nResult = -4;
          break;
        }
        if ((nCode == 500 || nCode == 502) && !SendCommand("MKDIR " + component + "\r\n", nCode)) {
          nResult = -4;
          break;
        }
        if (nCode == 257) {
          created = component;
          continue;
        }
        LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] *** FAILED to create Directory " << component);
        nResult = 4;
      }
    }
    if (nResult == 2 || nResult == 3 || nResult == 4) {
      OnFtpError(nCode);
      break;
    }
  }
  return nResult;
}

int CVrkFtpClient::SetCurrentDirectory(const std::string& sPath, bool bCreate) {
  if (sPath.empty()) {
    m_sDirectory = "/";
  } else if (sPath[0] == '/' || sPath[0] == '\\') {
    m_sDirectory = sPath;
  } else {
    m_sDirectory += sPath;
  }
  if (m_sDirectory.empty() || m_sDirectory.back() != '/') m_sDirectory += "/";
  return FtpChangeDirectory(bCreate);
}

int CVrkFtpClient::SetCurrentDirectory(const char* pszPath, bool bCreate) {
  if (!pszPath) return -1;
  return SetCurrentDirectory(std::string(pszPath), bCreate);
}

int CVrkFtpClient::ChangeToFileDirectory(const std::string& sPath, std::string& sName) {
  std::string path = sPath;
  for (char& c : path)
    if (c == '\\') c = '/';
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  sName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!dir.empty() && SetCurrentDirectory(dir, false) != 0) throw CVrkFtpException("Failed to change directory");
  return 0;
}

int CVrkFtpClient::FtpGetFileSize(const std::string& sPath, int64_t* pnSize) {
  if (!pnSize) return 100;
  std::string path = sPath;
  for (char& c : path)
    if (c == '\\') c = '/';
  size_t slash = path.rfind('/');
  std::string line;
  if (slash != std::string::npos) {
    if (SetCurrentDirectory(path.substr(0, slash + 1), false) != 0) return 1;
    line = "SIZE " + path.substr(slash + 1) + "\r\n";
  } else {
    line = "SIZE " + path + "\r\n";
  }
  int nCode = 0;
  std::string reply;
  if (!SendCommand(line, nCode, reply)) return -1;
  LOG4CXX_DEBUG(ClientLog(), "FSz Reply: " << nCode << " - " << reply);
  if (nCode != 213) {
    OnFtpError(nCode);
    return 2;
  }
  auto size = VrkFtpClient::ParseSizeReply(reply);
  if (!size) {
    LOG4CXX_ERROR(ClientLog(), "Cannot parse file size");
    return 2;
  }
  *pnSize = *size;
  LOG4CXX_INFO(ClientLog(), LogPrefix() << "] Get File Size returned " << *pnSize);
  return 0;
}

void CVrkFtpClient::ExecuteCommand(IFTPCommand* pCommand) {
  if (!pCommand) return;
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (SendControlMsg(pCommand->GetCommandLine()) != 0) throw CVrkFtpException("Failed to send Control Message");
  int nCode = 0;
  if (GetMsgReply(nCode) != 0) throw CVrkFtpException("Failed to get Message Reply");
  pCommand->CheckReply(nCode);
}

int CVrkFtpClient::FtpDeleteFile(const std::string& sPath) {
  try {
    std::string sName;
    ChangeToFileDirectory(sPath, sName);
    CFTPCommandDELE command(sName);
    ExecuteCommand(&command);
    return 0;
  } catch (const CVrkFtpCommandException& e) {
    OnFtpError(e.GetCode());
    return -1;
  } catch (const CVrkFtpException& e) {
    LOG4CXX_ERROR(ClientLog(), "Error executing FTP command" << e.what() << "(no FTP reply available)");
    return -1;
  }
}

int CVrkFtpClient::ListDirectory(std::string& sText) {
  int r = OpenDataTransfer(kFtpTransferList, 0, kFtpSeekRest);
  if (r != 0) return r;
  // Read to the listing's end only: a listing is never reopened.
  char piece[1024];
  while (true) {
    int received = 0;
    int err = m_dataConnection.ReceiveData(piece, sizeof piece, received);
    if (err != 0 || received <= 0) break;
    if (sText.size() + static_cast<size_t>(received) > kMaxListing) {
      LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] listing larger than " << kMaxListing << " bytes, abandoned");
      FtpCloseFile(true);
      return -1;
    }
    sText.append(piece, static_cast<size_t>(received));
  }
  FtpCloseFile(false);
  return 0;
}
