#pragma once

// The FTP client for the Ovx video servers: their welcome line, the jumbo
// ping, the SITE commands (priority, essence, identity, last error, clip
// location search), clip files and their ".XML" side files, a keep-alive
// thread during transfers and chunked, optionally paced, clip data.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ftp/VrkFtpClient.h"
#include "ftp/ovx/OvxDialect.h"
#include "ftp/ovx/OvxRpcCommand.h"
#include "platform/win32/Thread.h"
#include "toolbox/datetime/TcDate.h"

class ITrivennaCodecModeChecker {
 public:
  virtual ~ITrivennaCodecModeChecker() = default;
  virtual bool IsModeSupported(int nMode) = 0;
  virtual bool IsModeSelectable() = 0;
};

class Trivenna11CodecModeChecker : public ITrivennaCodecModeChecker {
 public:
  bool IsModeSupported(int nMode) override { return nMode == -1 || nMode == 0; }
  bool IsModeSelectable() override { return false; }
};

class Trivenna12CodecModeChecker : public ITrivennaCodecModeChecker {
 public:
  bool IsModeSupported(int nMode) override { return nMode >= -1 && nMode <= 2; }
  bool IsModeSelectable() override { return true; }
};

std::unique_ptr<ITrivennaCodecModeChecker> CreateCodecModeChecker(int nVersion);

// The Ovx client's own waits.
struct OvxFtpTimings {
  using ms = std::chrono::milliseconds;
  ms keepAlivePeriod{4000};
  ms jumboPingWait{250};
  ms rateTimerWait{5000};          // longest wait for the pacing timer
  ms keepAliveStopDefault{7500};   // keep-alive stop wait without a usable control time-out
  ms rpcTimeout{5000};             // RPC socket send and receive time-outs
  ms rpcOnlinePause{50};           // between SITE RPCP asks
};

class COvxFtpClient : public CVrkFtpClient {
 public:
  explicit COvxFtpClient(const std::string& sName);
  ~COvxFtpClient() override;

  // --- virtual operations
  bool IsRetryableError(int nError) override;
  void OnWelcomeMsg() override;
  int OnFtpSocketError() override;
  void CloseControlConnection() override;
  virtual int OnRPCSocketError();

  // --- connection and SITE commands
  bool ConnectToOvxFtp(int* pnError = nullptr);
  bool ConnectWithPriority(int nPriority, int* pnError = nullptr);
  bool SetServerPriority(int nPriority);
  int SetEssenceMode(int nMode);
  int SetOvxFtpCodecMode();
  bool SendSiteInfo();
  int GetLastServerError(uint8_t* pOp, uint16_t* pSeq, uint32_t* pCode, int nAttempts);

  // --- clips
  int OpenOvxClip(const std::string& sAddress, bool bConnect);
  int OpenClipFile(int nType, int64_t nOffset, int nSeekMode = kFtpSeekSite);
  int OpenClipFile(const std::string& sAddress, int nType, int64_t nOffset);
  int OpenClipXml(int nType);
  int CloseClip(bool bAbort);
  int ForceDeleteOvxClip();
  // The clip file's size; all ones when the server gives none.
  uint64_t GetClipFileSize();
  // Plain delete of the clip file: 0, or -1 when the server refuses.
  int DeleteCurrentClip();
  int WriteOvxData(const void* pData, uint32_t nSize, uint32_t* pnWritten = nullptr);
  int FtpReadFileWithRate(void* pBuffer, uint32_t nSize, uint32_t* pnRead, uint32_t nRate);
  void StartKeepAlive();
  void StopKeepAlive();

  // --- RPC side channel
  uint16_t GetRpcPort();
  bool CheckRpcOnline();
  int OpenRpcConnection(uint16_t nPort);
  int CloseRpcConnection();
  int SendRpcControlMsg(const void* pData, int nLength);
  int GetRpcMsgReply(void* pBuffer, uint16_t& nSize, uint16_t nExpected);
  int ProcessRpcCommand(OvxFtpClient::COvxRPCCommand& command, uint16_t nReplySize);
  int16_t RpcSeqInOut(int16_t nSeqId, uint32_t& nIn, uint32_t& nOut, uint16_t nTimeout);
  int16_t RpcSeqInOut(int16_t nSeqId, int32_t nEssence, uint32_t& nIn, uint32_t& nOut, uint16_t nTimeout);
  int16_t RpcSeqStatus(int16_t nSeqId, uint32_t& nProtected, uint32_t& nIn, uint32_t& nOut, bool& bGrowing,
                       uint16_t nTimeout);
  int16_t RpcSeqStatus(int16_t nSeqId, uint8_t nEssence, uint32_t& nProtected, uint32_t& nIn, uint32_t& nOut,
                       bool& bGrowing, uint16_t nTimeout);
  int16_t RpcCapacity(int16_t nSeqId, uint32_t& nCapacity, uint16_t nTimeout);
  int16_t RpcField2Tc(uint8_t nSource, char cCamera, int32_t nField, uint32_t& nValue, TcDate& date,
                      uint16_t nTimeout);
  int16_t RpcTc2Field(uint8_t nSource, char cCamera, const TcDate* pDate, int32_t nField, uint32_t& nOutField,
                      uint16_t nTimeout);
  int16_t RpcTc2Field(uint8_t nSource, char cCamera, int32_t nField, uint32_t& nOutField, uint16_t nTimeout);
  int16_t RpcTc2Field(uint8_t nSource, char cCamera, const TcDate& date, uint32_t& nOutField, uint16_t nTimeout);
  bool HasRpcConnection() const { return m_pRpcSocket != nullptr; }

  // --- server-to-server transfer, called on the source: 0 started; 1 passive
  // mode or RETR failed here; 2 PORT, STOR or SITE SEEK failed
  int StartTransfer(COvxFtpClient& destination, uint32_t nSeekStart, uint32_t nSeekEnd);

  // --- clip location
  bool IsClipResolved() const;
  bool ResolveOvxClip(bool bForce);
  bool GetFullClipPath(std::string& sPath, bool bForce);

  // --- state
  void SetOvxTimings(const OvxFtpTimings& t) { m_ovxTimings = t; }
  int ServerVersion() const { return m_nServerVersion; }
  uint32_t BlockSize() const { return m_nBlockSize; }
  uint32_t LowResBlockSize() const { return m_nLowResBlockSize; }
  uint32_t MainBlockSize() const { return m_nMainBlockSize; }
  int EssenceMode() const { return m_nEssenceMode; }
  const VrkFtpClient::Ovx::SiteInfo& Info() const { return m_info; }
  const std::string& ClipServer() const { return m_sClipServer; }
  const std::string& ClipFolder() const { return m_sClipFolder; }
  const std::string& ClipFileName() const { return m_sClipFileName; }
  void SetClipFileName(const std::string& s) { m_sClipFileName = s; }
  uint32_t WriteBufferSize() const { return m_nWriteBufferSize; }
  uint32_t ReadChunkSize() const { return m_nReadChunkSize; }
  uint64_t TransferredBytes() const { return m_nTransferred; }
  int LastError() const { return m_nLastError; }
  bool KeepAliveRunning() const { return m_keepAlive.joinable(); }
  // The keep-alive thread has ended (by itself or stopped) and waits to be joined.
  bool KeepAliveEnded() {
    std::lock_guard<std::mutex> lock(m_keepAliveMutex);
    return m_keepAlive.joinable() && m_bKeepAliveDone;
  }

 protected:
  void KeepOvxClipAliveThread();
  int16_t RpcSequence(uint16_t nFunction, int16_t nSeqId, int nEssence, uint16_t nReplySize, uint16_t nTimeout,
                      OvxFtpClient::COvxRPCCommand& command);
  // Both status calls send one sequence request and read the same reply.
  int16_t RpcSeqStatusReply(uint16_t nFunction, const char* szName, int16_t nSeqId, int nEssence,
                            uint32_t& nProtected, uint32_t& nIn, uint32_t& nOut, bool& bGrowing, uint16_t nTimeout);

  std::shared_ptr<VrkFtpClient::IAsyncSocket> m_pRpcSocket;
  VrkTbx::CCriticalSection m_rpcLock;

  std::string m_sClipServer;
  std::string m_sClipFolder;
  std::string m_sClipFileName;
  uint32_t m_nWriteBufferSize = 0xFFFFFFFFu;
  uint32_t m_nReadChunkSize = 0xFFFFFFFFu;
  uint64_t m_nTransferred = 0;
  uint32_t m_nBlockSize = 8388608;
  uint32_t m_nLowResBlockSize = 2097152;
  uint32_t m_nMainBlockSize = 8388608;
  int m_nServerVersion = 0;
  VrkFtpClient::Ovx::SiteInfo m_info;
  std::optional<std::chrono::steady_clock::time_point> m_rateDue;  // the pacing timer
  int m_nEssenceMode = -1;
  int m_nLastError = 0;
  OvxFtpTimings m_ovxTimings;

  // The command lock, taken by the keep-alive thread only while no stop is asked.
  bool EnterCommandLockUnlessStopped();
  qvn::platform::Thread m_keepAlive;
  std::mutex m_keepAliveMutex;
  std::condition_variable m_keepAliveWake;
  bool m_bKeepAliveStop = false;
  bool m_bKeepAliveDone = false;
};
