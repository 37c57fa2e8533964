#pragma once

// The system's FTP client: one control connection to the first of a list of
// candidate servers that accepts, at most one data connection and one open
// remote file. Every FTP user of the program derives from it.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/AsyncSendSocket.h"
#include "ftp/EchoProbe.h"
#include "ftp/FtpCommand.h"
#include "ftp/FtpDataConnection.h"
#include "ftp/FtpExceptions.h"
#include "ftp/FtpParsers.h"
#include "ftp/FtpReplyBuffer.h"
#include "ftp/FtpTimings.h"
#include "toolbox/threads/CriticalSection.h"

// Transfer types of OpenDataTransfer.
enum : int {
  kFtpTransferStore = 1,     // STOR
  kFtpTransferRetrieve = 2,  // RETR
  kFtpTransferAppend = 3,    // APPE
  kFtpTransferStoreAt = 4,   // REST, then STOR
  kFtpTransferList = 100,    // LIST
};

// Seek modes: the restart command sent before the transfer command.
enum : int {
  kFtpSeekRest = 1,          // REST offset
  kFtpSeekSite = 2,          // SITE SEEK offset
  kFtpSeekSiteRange = 3,     // SITE SEEK offset,offset+1
};

class CVrkFtpClient {
 public:
  explicit CVrkFtpClient(const std::string& sName);
  virtual ~CVrkFtpClient();
  CVrkFtpClient(const CVrkFtpClient&) = delete;
  CVrkFtpClient& operator=(const CVrkFtpClient&) = delete;

  // --- virtual operations, in slot order
  virtual int OpenDataTransfer(int nType, int64_t nOffset, int nSeekMode);
  virtual int FtpCloseFile(bool bAbort);
  virtual int FtpWriteFile(const void* pData, uint32_t nSize);
  virtual int FtpReadFile(void* pBuffer, uint32_t nSize, uint32_t* pnRead);
  virtual bool IsRetryableError(int nError);
  virtual void OnWelcomeMsg();
  virtual int OnFtpConnectionEstablished();
  virtual int OnFtpError(int nCode);
  virtual int OnFtpSocketError();
  virtual void CloseControlConnection();

  // --- server list and connection
  int AddFtpServer(const std::string& sServers);
  int AddServersFromUrl(const std::string& sUrl, std::string& sServer, std::string& sPath);
  int OpenUrl(const std::string& sUrl, std::string& sPath);
  int OpenFtp();
  int CloseFtp(bool bSendQuit, bool bAbortTransfer);

  // --- commands and replies
  // 0 sent, 1 no control connection, 3 not sent (a send failure closes the
  // control connection; a line with CR, LF or NUL inside is refused unsent).
  int SendControlMsg(std::string_view sLine);
  int SendControlMsg(const char* pszLine) { return SendControlMsg(std::string_view(pszLine ? pszLine : "")); }
  int GetMsgReply(int& nCode);
  int GetReplyCode();
  std::string GetLastReply() const;
  bool SendCommand(std::string_view sLine, int& nCode);
  bool SendCommand(std::string_view sLine, int& nCode, std::string& sReply);
  bool SendCommand(std::string_view sLine, int& nCode, char* pReply, size_t nReplySize);
  int SendCommandChecked(std::string_view sLine);
  int SendNoop();
  bool PollControlReply(int& nCode);
  bool IsReplyPending();
  void PingFtpServer(const std::string& sHost);
  void LogUser(const std::string& sUser, const std::string& sPassword);
  void ReceiveWelcomeMessage();
  int ReceiveControlReply(char* pBuffer, size_t nSize);

  // --- data connection
  void EnterPassiveMode();
  void EnterActiveMode();
  void ConfigureDataConnection(int nType);
  // Reads a PASV reply's address; throws FTPConnectException 4 when it has fewer than six numbers.
  void FtpDataPortToSocketAddress(const std::string& sText, sockaddr_in& address);

  // --- files and directories
  int FtpOpenFile(const std::string& sPath, int nType, int64_t nOffset, int nSeekMode);
  int FtpChangeDirectory(bool bCreate);
  int SetCurrentDirectory(const std::string& sPath, bool bCreate);
  int SetCurrentDirectory(const char* pszPath, bool bCreate);
  int ChangeToFileDirectory(const std::string& sPath, std::string& sName);
  int FtpGetFileSize(const std::string& sPath, int64_t* pnSize);
  int FtpDeleteFile(const std::string& sPath);
  void ExecuteCommand(IFTPCommand* pCommand);
  int ListDirectory(std::string& sText);
  int SetRestartOffset(int nSeekMode, int64_t nOffset, int nType);
  void OpenServerFile(int nType);
  void SendTransferCommand(int nSeekMode, int64_t nOffset, int nType);

  // --- process-wide settings: one per process (a shared library), seen by
  // the clients of the program and of every plug-in module alike
  static void SetRecoveryEnabled(bool bEnabled);
  static void DisableRecovery();
  static bool IsRecoveryEnabled();
  // Timings and probe given to clients constructed afterwards.
  static void SetDefaultTimings(const FtpTimings& timings);
  static FtpTimings DefaultTimings();
  // The data connection mode clients constructed afterwards start with:
  // passive unless the program's setting says active. The media readers and
  // writers make their clients where no option of the program reaches.
  static void SetPassiveMode(bool bPassive);
  static bool DefaultPassive();

  // --- this client's data connection mode: passive (PASV) or active (PORT)
  void SetPassive(bool bPassive) { m_bPassive = bPassive; }
  bool IsPassive() const { return m_bPassive; }

  // --- this client's waits and reachability probe (before connecting)
  void SetTimings(const FtpTimings& timings);
  const FtpTimings& Timings() const { return m_timings; }
  void SetEchoProbe(std::shared_ptr<VrkFtpClient::IEchoProbe> pProbe) { m_pEchoProbe = std::move(pProbe); }

  // --- state
  const std::string& Name() const { return m_sName; }
  bool IsRestSupported() const { return m_bRestSupported; }
  int ConnectionId() const { return m_nConnectionId; }
  int LastReplyCode() const { return m_nLastReplyCode; }
  // The first error reply (4xx/5xx, not the 426 that answers this client's
  // own ABOR) read as the last transfer ended, 0 when none: a server may send
  // one while the data goes on and the end of transfer reply after it, so the
  // last reply alone does not tell. Cleared as a transfer opens.
  int TransferErrorReply() const { return m_nTransferError; }
  const std::string& Directory() const { return m_sDirectory; }
  const std::string& FileName() const { return m_sFileName; }
  const std::vector<FtpServer>& Servers() const { return m_servers; }
  const std::string& CurrentServer() const { return m_sCurrentServer; }
  int64_t Position() const { return m_nPosition; }
  bool HasControlConnection() const { return ControlSocket() != nullptr; }
  bool IsDataConnected() { return m_dataConnection.IsConnected(); }
  // The last wait for the server that passed its time-out, naming the
  // server and the wait ("" when none did).
  std::string LastWaitFailure() const;

 protected:
  std::string LogPrefix() const;
  void ResolveServerAddress(const FtpServer& server);
  // Reads the end-of-transfer reply after the server closed the data
  // connection: true when it confirms the transfer (2xx).
  bool TransferConfirmed(int nCode) const { return nCode >= 200 && nCode < 300; }
  bool ReconnectForRecovery();
  // The connection FtpReadFile reads from.
  virtual VrkFtpClient::CFtpDataConnection& ReadConnection() { return m_dataConnection; }
  // The control socket is shared: a thread closing the connection takes it
  // out while another may still be sending or receiving on its own copy.
  std::shared_ptr<VrkFtpClient::IAsyncSocket> ControlSocket() const;
  std::shared_ptr<VrkFtpClient::IAsyncSocket> TakeControlSocket();

  std::string m_sName;
  bool m_bRestSupported = true;
  sockaddr_in m_serverAddress{};
  int m_nConnectionId = -1;
  std::string m_sLastReply;
  int m_nLastReplyCode = 0;
  int m_nTransferError = 0;
  std::string m_sDirectory;
  std::string m_sFileName;
  std::vector<FtpServer> m_servers;
  std::string m_sCurrentServer;
  std::string m_sLastWaitFailure;
  int64_t m_nPosition = 0;
  std::shared_ptr<VrkFtpClient::IAsyncSocket> m_pControlSocket;  // under m_controlSocketGuard
  mutable std::mutex m_controlSocketGuard;
  VrkFtpClient::CTCPDataConnection m_dataConnection;
  VrkTbx::CCriticalSection m_lock;
  VrkFtpClient::CFtpReplyBuffer m_replyBuffer;
  FtpTimings m_timings;
  std::shared_ptr<VrkFtpClient::IEchoProbe> m_pEchoProbe;
  bool m_bPassive;
};
