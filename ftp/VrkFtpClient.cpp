#include "ftp/VrkFtpClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ftp/FtpLog.h"
#include "ftp/FtpProcessState.h"

using VrkFtpClient::ClientLog;
using VrkFtpClient::FTPConnectException;

namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// After a preliminary reply the server speaks again before we do: an
// acknowledgement left to the kernel's delayed timer would hold that reply in
// a server's send queue (Nagle) for up to 40 ms, longer than the whole
// transfer of a small file.
void AcknowledgeNow(VrkFtpClient::IAsyncSocket* socket) {
  const int one = 1;
  if (socket) socket->SetOption(IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

}  // namespace

void CVrkFtpClient::SetRecoveryEnabled(bool bEnabled) { ftpstate::SetRecoveryAllowed(bEnabled); }
void CVrkFtpClient::DisableRecovery() { ftpstate::SetRecoveryAllowed(false); }
bool CVrkFtpClient::IsRecoveryEnabled() { return ftpstate::RecoveryAllowed(); }
void CVrkFtpClient::SetPassiveMode(bool bPassive) { ftpstate::SetDefaultPassive(bPassive); }
bool CVrkFtpClient::DefaultPassive() { return ftpstate::DefaultPassive(); }
void CVrkFtpClient::SetDefaultTimings(const FtpTimings& timings) { ftpstate::SetDefaultTimings(timings); }
FtpTimings CVrkFtpClient::DefaultTimings() { return ftpstate::DefaultTimings(); }

CVrkFtpClient::CVrkFtpClient(const std::string& sName)
    : m_sName(sName),
      m_dataConnection(sName),
      m_timings(DefaultTimings()),
      m_pEchoProbe(VrkFtpClient::DefaultEchoProbe()),
      m_bPassive(DefaultPassive()) {
  m_dataConnection.SetSendThreadStopWait(m_timings.sendThreadStop);
}

CVrkFtpClient::~CVrkFtpClient() {
  // Only the base class's own operations run here: a subclass is already gone.
  if (HasControlConnection()) CVrkFtpClient::CloseFtp(true, false);
  m_servers.clear();
  if (auto socket = TakeControlSocket()) socket->Close();
}

std::shared_ptr<VrkFtpClient::IAsyncSocket> CVrkFtpClient::ControlSocket() const {
  std::lock_guard lock(m_controlSocketGuard);
  return m_pControlSocket;
}

std::shared_ptr<VrkFtpClient::IAsyncSocket> CVrkFtpClient::TakeControlSocket() {
  std::lock_guard lock(m_controlSocketGuard);
  return std::move(m_pControlSocket);
}

std::string CVrkFtpClient::LastWaitFailure() const {
  const std::string data = m_dataConnection.LastWaitFailure();
  return data.empty() ? m_sLastWaitFailure : data;
}

void CVrkFtpClient::SetTimings(const FtpTimings& timings) {
  m_timings = timings;
  m_dataConnection.SetSendThreadStopWait(timings.sendThreadStop);
}

std::string CVrkFtpClient::LogPrefix() const { return "[" + std::to_string(m_nConnectionId); }

// ---------------------------------------------------------------- virtual slots

bool CVrkFtpClient::IsRetryableError(int) { return true; }
void CVrkFtpClient::OnWelcomeMsg() {}
int CVrkFtpClient::OnFtpConnectionEstablished() { return 0; }
int CVrkFtpClient::OnFtpError(int) { return 0; }

int CVrkFtpClient::OnFtpSocketError() {
  LOG4CXX_INFO(ClientLog(), "CVrkFtpClient::OnFtpSocketError().");
  if (m_dataConnection.IsConnected()) m_dataConnection.Disconnect();
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  CloseControlConnection();
  return 0;
}

void CVrkFtpClient::CloseControlConnection() {
  if (auto socket = TakeControlSocket()) {
    LOG4CXX_DEBUG(ClientLog(), LogPrefix() << "] CloseControlConnection() ...");
    socket->Close();
  }
  m_nConnectionId = -1;
  m_sCurrentServer.clear();
}

// ---------------------------------------------------------------- server list

int CVrkFtpClient::AddFtpServer(const std::string& sServers) {
  LOG4CXX_INFO(ClientLog(), "AddFtpServer: " << sServers);
  for (FtpServer& s : VrkFtpClient::ParseServerList(sServers)) {
    bool known = false;
    for (const FtpServer& e : m_servers) known = known || (e.host == s.host && e.user == s.user);
    if (!known) m_servers.push_back(std::move(s));
  }
  return 0;
}

int CVrkFtpClient::AddServersFromUrl(const std::string& sUrl, std::string& sServer, std::string& sPath) {
  VrkFtpClient::SplitFtpUrl(sUrl, sServer, sPath);
  if (!sServer.empty()) AddFtpServer(sServer);
  return 0;
}

int CVrkFtpClient::OpenUrl(const std::string& sUrl, std::string& sPath) {
  std::string sServer;
  AddServersFromUrl(sUrl, sServer, sPath);
  if (!HasControlConnection()) return OpenFtp();
  return 0;
}

// ---------------------------------------------------------------- connecting

void CVrkFtpClient::PingFtpServer(const std::string& sHost) {
  if (sHost.empty()) throw FTPConnectException(10);
  LOG4CXX_INFO(ClientLog(), "pinging Server [" << sHost << "]");
  try {
    auto r = m_pEchoProbe->Echo(sHost, 32, m_timings.firstEcho);
    if (r.replied) {
      LOG4CXX_INFO(ClientLog(), "ping successful Server [" << sHost << "], RTT = " << r.rtt.count() / 1000 << "ms");
      return;
    }
    LOG4CXX_WARN(ClientLog(), "*** Server [" << sHost << "] First Ping FAILED [ " << r.error << " ] !!");
    r = m_pEchoProbe->Echo(sHost, 32, m_timings.secondEcho);
    if (r.replied) {
      LOG4CXX_INFO(ClientLog(),
                   "Second ping successful Server [" << sHost << "], RTT = " << r.rtt.count() / 1000 << "ms");
      return;
    }
    LOG4CXX_WARN(ClientLog(), "*** Server [" << sHost << "] SECOND Ping FAILED [ " << r.error << " ] !!");
  } catch (const std::exception& e) {
    LOG4CXX_WARN(ClientLog(), "*** Server [" << sHost << "] Ping EXCEPTION [ " << e.what() << " ] !!");
  }
  throw FTPConnectException(10);
}

void CVrkFtpClient::ResolveServerAddress(const FtpServer& server) {
  std::memset(&m_serverAddress, 0, sizeof m_serverAddress);
  m_serverAddress.sin_family = AF_INET;
  m_serverAddress.sin_port = htons(server.port);
  if (!server.host.empty() && server.host[0] >= '0' && server.host[0] <= '9' &&
      ::inet_pton(AF_INET, server.host.c_str(), &m_serverAddress.sin_addr) == 1)
    return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(server.host.c_str(), nullptr, &hints, &res) != 0 || !res) throw FTPConnectException(2);
  m_serverAddress.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
}

int CVrkFtpClient::OpenFtp() {
  if (m_servers.empty()) return -1;
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (HasControlConnection()) CloseFtp(true, false);
  m_replyBuffer.Clear();
  m_sLastWaitFailure.clear();
  int nLastError = -1;
  bool bConnected = false;
  // A copy: a subclass's error handler may add servers.
  const std::vector<FtpServer> servers = m_servers;
  for (const FtpServer& server : servers) {
    LOG4CXX_INFO(ClientLog(), "Trying to open ftp server [ " << server.host << ":" << server.port << " ]");
    try {
      PingFtpServer(server.host);
      ResolveServerAddress(server);
      if (auto old = TakeControlSocket()) old->Close();
      std::shared_ptr<VrkFtpClient::IAsyncSocket> socket = VrkFtpClient::CreateControlSocket(
          m_timings.controlTimeout, m_sName, m_timings.sendThreadStop, m_timings.connectTimeout);
      {
        std::lock_guard lock(m_controlSocketGuard);
        m_pControlSocket = socket;
      }
      socket->Connect(m_serverAddress);
      m_nConnectionId = socket->GetHandle();
      ReceiveWelcomeMessage();
      LogUser(server.user, server.password);
      // Binary transfers: an ASCII-mode server would rewrite line ends.
      int nCode = 0;
      if (!SendCommand("TYPE I\r\n", nCode)) throw FTPConnectException(-3);
      if (nCode >= 400) LOG4CXX_WARN(ClientLog(), LogPrefix() << "] TYPE I refused (" << nCode << ") !");
      m_sCurrentServer = server.host;
      bConnected = true;
      break;
    } catch (const FTPConnectException& e) {
      nLastError = e.GetError();
      CloseFtp(true, false);
      if (!IsRetryableError(nLastError)) {
        LOG4CXX_ERROR(ClientLog(), "*** Server [" << server.host << "] Error [" << nLastError << " ] retry REFUSED !!");
        break;
      }
    }
  }
  if (!bConnected) {
    m_bRestSupported = true;
    return nLastError;
  }
  if (IsRecoveryEnabled()) {
    if (SendControlMsg("REST 0\r\n") != 0) {
      LOG4CXX_WARN(ClientLog(), LogPrefix() << "] FAILED to send REST Command !");
      return 8;
    }
    int nCode = 0;
    GetMsgReply(nCode);
    m_bRestSupported = nCode == 350;
    LOG4CXX_INFO(ClientLog(), LogPrefix() << "] FTP Server " << (m_bRestSupported ? "SUPPORT" : "* DOES NOT SUPPORT *")
                                          << " REST Command !!");
    SendNoop();
  } else {
    m_bRestSupported = true;
  }
  int nResult = OnFtpConnectionEstablished();
  if (nResult != 0) CloseFtp(true, false);
  return nResult;
}

void CVrkFtpClient::ReceiveWelcomeMessage() {
  int nCode = 0;
  if (GetMsgReply(nCode) != 0) {
    LOG4CXX_WARN(ClientLog(), LogPrefix() << "] FAILED to receive welcome message !");
    // A peer that accepts and never greets is a failed connection, not a busy
    // server (5, a 421 to the login): its callers count it as an attempt.
    throw FTPConnectException(4);
  }
  OnWelcomeMsg();
}

void CVrkFtpClient::LogUser(const std::string& sUser, const std::string& sPassword) {
  std::string line = sUser.empty() ? std::string("USER\r\n") : "USER " + sUser + "\r\n";
  if (SendControlMsg(line) != 0) {
    LOG4CXX_WARN(ClientLog(), LogPrefix() << "] FAILED to send USER message !");
    throw FTPConnectException(6);
  }
  int nCode = 0;
  if (GetMsgReply(nCode) != 0) {
    LOG4CXX_WARN(ClientLog(), LogPrefix() << "] receive USER response failed !");
    throw FTPConnectException(-7);
  }
  if (nCode == 331) {
    line = sPassword.empty() ? std::string("PASS\r\n") : "PASS " + sPassword + "\r\n";
    if (SendControlMsg(line) != 0) {
      LOG4CXX_WARN(ClientLog(), LogPrefix() << "] FAILED to send PASS message !");
      throw FTPConnectException(8);
    }
    if (GetMsgReply(nCode) != 0) {
      LOG4CXX_WARN(ClientLog(), LogPrefix() << "] receive PASS response failed !");
      throw FTPConnectException(-7);
    }
  }
  if (nCode == 230) return;
  if (nCode == 421) throw FTPConnectException(5);
  OnFtpError(nCode);
  throw FTPConnectException(7);
}

// ---------------------------------------------------------------- commands and replies

int CVrkFtpClient::SendControlMsg(std::string_view sLine) {
  const auto socket = ControlSocket();
  if (!socket) return 1;
  if (!VrkFtpClient::IsSafeCommandLine(sLine)) {
    LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] command refused: CR, LF or NUL inside its arguments");
    return 3;
  }
  if (StartsWith(sLine, "PASS")) {
    LOG4CXX_DEBUG(ClientLog(), LogPrefix() << "] > CTRL: PASS");
  } else {
    LOG4CXX_DEBUG(ClientLog(), LogPrefix() << "] > CTRL: " << sLine.substr(0, sLine.size() - 2));
  }
  size_t sent = 0;
  while (sent < sLine.size()) {
    int n = socket->Send(sLine.data() + sent, static_cast<uint32_t>(sLine.size() - sent));
    if (n <= 0) {
      OnFtpSocketError();
      return 3;
    }
    sent += static_cast<size_t>(n);
  }
  return 0;
}

int CVrkFtpClient::ReceiveControlReply(char* pBuffer, size_t nSize) {
  const auto socket = ControlSocket();
  if (!socket) {
    LOG4CXX_ERROR(ClientLog(), "GetMsgReply() - INVALID Control Socket !");
    throw FTPConnectException(-1);
  }
  int n = socket->Receive(pBuffer, static_cast<uint32_t>(nSize));
  if (n < 0) {
    const int error = errno;
    LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] - recv ERROR [ " << error << " ] !");
    if (error == ETIMEDOUT) {
      char host[INET_ADDRSTRLEN] = "?";
      ::inet_ntop(AF_INET, &m_serverAddress.sin_addr, host, sizeof host);
      m_sLastWaitFailure = "FTP server " + std::string(host) + ":" + std::to_string(ntohs(m_serverAddress.sin_port)) +
                           " did not answer within " + std::to_string(m_timings.controlTimeout.count()) + " ms";
      LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] " << m_sLastWaitFailure);
    }
    OnFtpSocketError();
    throw FTPConnectException(-3);
  }
  if (n == 0) {
    LOG4CXX_INFO(ClientLog(), LogPrefix() << "] - recv returned 0 bytes ...");
    throw FTPConnectException(-4);
  }
  return n;
}

int CVrkFtpClient::GetMsgReply(int& nCode) {
  m_sLastReply.clear();
  nCode = 0;
  if (!HasControlConnection()) {
    LOG4CXX_ERROR(ClientLog(), "GetMsgReply() - INVALID Control Socket !");
    return -1;
  }
  m_replyBuffer.Begin();
  std::string text;
  int code = 0;
  while (true) {
    auto scan = m_replyBuffer.Next(text, code);
    if (scan == VrkFtpClient::CFtpReplyBuffer::Scan::Reply) break;
    if (scan == VrkFtpClient::CFtpReplyBuffer::Scan::Full) {
      LOG4CXX_DEBUG(ClientLog(), LogPrefix() << "] *** - no valid full reply found in the received data buffer !!! ***");
      return -2;
    }
    try {
      int n = ReceiveControlReply(m_replyBuffer.FreeSpace(), m_replyBuffer.FreeSize());
      m_replyBuffer.Commit(static_cast<size_t>(n));
    } catch (const FTPConnectException& e) {
      m_replyBuffer.Clear();
      return e.GetError();
    }
  }
  m_sLastReply = std::move(text);
  m_nLastReplyCode = code;
  nCode = code;
  if (code >= 100 && code < 200) AcknowledgeNow(ControlSocket().get());
  LOG4CXX_DEBUG(ClientLog(), LogPrefix() << "] < Reply: " << m_sLastReply);
  return 0;
}

int CVrkFtpClient::GetReplyCode() {
  int nCode = 0;
  int r = GetMsgReply(nCode);
  return r != 0 ? r : nCode;
}

std::string CVrkFtpClient::GetLastReply() const { return m_sLastReply; }

bool CVrkFtpClient::SendCommand(std::string_view sLine, int& nCode) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  nCode = 0;
  if (SendControlMsg(sLine) != 0) return false;
  return GetMsgReply(nCode) == 0;
}

bool CVrkFtpClient::SendCommand(std::string_view sLine, int& nCode, std::string& sReply) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  bool ok = SendCommand(sLine, nCode);
  sReply = m_sLastReply;
  return ok;
}

bool CVrkFtpClient::SendCommand(std::string_view sLine, int& nCode, char* pReply, size_t nReplySize) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  bool ok = SendCommand(sLine, nCode);
  if (pReply && nReplySize > 0) {
    size_t n = std::min(nReplySize - 1, m_sLastReply.size());
    std::memcpy(pReply, m_sLastReply.data(), n);
    pReply[n] = '\0';
  }
  return ok;
}

int CVrkFtpClient::SendCommandChecked(std::string_view sLine) {
  m_replyBuffer.Clear();
  if (SendControlMsg(sLine) != 0) throw FTPConnectException(-2);
  int nCode = 0;
  if (GetMsgReply(nCode) != 0) throw FTPConnectException(-3);
  if (nCode >= 400) {
    OnFtpError(nCode);
    throw FTPConnectException(nCode == 425 ? 9 : 3);
  }
  return 0;
}

int CVrkFtpClient::SendNoop() {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (SendControlMsg("NOOP\r\n") != 0) return -1;
  while (true) {
    int nCode = 0;
    int r = GetMsgReply(nCode);
    if (r != 0) return r;
    if (nCode == 421) {
      // The server is closing this session: it is as good as gone.
      LOG4CXX_WARN(ClientLog(), LogPrefix() << "] NOOP answered 421, closing the control connection");
      CloseControlConnection();
      return -4;
    }
    if (nCode == 200 || nCode == 500) return nCode;
  }
}

bool CVrkFtpClient::PollControlReply(int& nCode) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  const auto socket = ControlSocket();
  if (!socket || (m_replyBuffer.CarryOver() == 0 && !socket->IsReadable())) return false;
  return GetMsgReply(nCode) == 0;
}

bool CVrkFtpClient::IsReplyPending() {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  const auto socket = ControlSocket();
  return socket && (m_replyBuffer.CarryOver() > 0 || socket->IsReadable());
}

int CVrkFtpClient::CloseFtp(bool bSendQuit, bool bAbortTransfer) {
  if (m_dataConnection.IsConnected()) FtpCloseFile(bAbortTransfer);
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (HasControlConnection()) {
    LOG4CXX_WARN(ClientLog(), LogPrefix() << "] Close Ftp ...");
    if (bSendQuit && SendControlMsg("QUIT\r\n") == 0) {
      int nCode = 0;
      GetMsgReply(nCode);
    }
  }
  CloseControlConnection();
  return 0;
}

// ---------------------------------------------------------------- data connection

void CVrkFtpClient::FtpDataPortToSocketAddress(const std::string& sText, sockaddr_in& address) {
  auto pasv = VrkFtpClient::ParsePasvReply(sText);
  if (!pasv) {
    LOG4CXX_ERROR(ClientLog(), "scanned != 6 in CVrkFtpClient::CreateTCPSocket");
    throw FTPConnectException(4);
  }
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  std::memcpy(&address.sin_addr.s_addr, pasv->host, 4);
  address.sin_port = htons(pasv->port);
}

void CVrkFtpClient::EnterPassiveMode() {
  SendCommandChecked("PASV\r\n");
  sockaddr_in named{};
  FtpDataPortToSocketAddress(m_sLastReply, named);
  // Only the control peer's address is trusted: a reply naming another host
  // would make us connect wherever the server says.
  sockaddr_in address = m_serverAddress;
  if (const auto socket = ControlSocket()) socket->GetPeerAddress(address);
  address.sin_port = named.sin_port;
  if (named.sin_addr.s_addr != address.sin_addr.s_addr) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &named.sin_addr, text, sizeof text);
    LOG4CXX_WARN(ClientLog(), LogPrefix() << "] PASV named " << text << ", connecting to the control peer instead");
  }
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  LOG4CXX_INFO(ClientLog(), LogPrefix() << "] Pasively connecting to " << text << ":" << ntohs(address.sin_port));
  if (!m_dataConnection.Connect(address)) throw FTPConnectException(4);
}

void CVrkFtpClient::EnterActiveMode() {
  sockaddr_in local{};
  if (const auto socket = ControlSocket()) socket->GetLocalAddress(local);
  local.sin_family = AF_INET;
  local.sin_port = 0;
  m_dataConnection.Listen(local);
  SendCommandChecked("PORT " + VrkFtpClient::FormatPortArgument(ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)) +
                     "\r\n");
}

void CVrkFtpClient::ConfigureDataConnection(int nType) {
  if (!m_dataConnection.IsConnected()) throw FTPConnectException(6);
  const bool upload = nType == kFtpTransferStore || nType == kFtpTransferAppend || nType == kFtpTransferStoreAt;
  if (!m_dataConnection.Configure(m_timings.dataTimeout, upload, m_timings.dataHandOver)) {
    LOG4CXX_ERROR(ClientLog(), LogPrefix() << "] Data Connection FAILED !");
    throw FTPConnectException(7);
  }
  LOG4CXX_INFO(ClientLog(), LogPrefix() << "] Data Connection established !");
}
