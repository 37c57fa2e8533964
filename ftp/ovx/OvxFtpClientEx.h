#pragma once

// The job-side Ovx client: connecting with retries, priority and cancel,
// the RPC side channel with retries, and the clip's metadata side file. It
// reports to its job through OvxFtpInterface.

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <string>

#include "mediavocab/settings/SettingsSnapshot.h"
#include "ftp/ovx/OvxFtpClient.h"
#include "ftp/ovx/OvxJobServices.h"

class OvxFtpInterface {
 public:
  virtual ~OvxFtpInterface() = default;
  virtual void Notify(JobEvent nCode, int nValue) = 0;
  virtual void SetClipWaiting(const std::string& sClipName, bool bWaiting) = 0;
  // True when the job was cancelled during the wait.
  virtual bool Wait(uint32_t nMilliseconds) = 0;
  virtual bool KeepTrying() = 0;
  virtual void SetStatus(int nCode) = 0;
  virtual int GetJobId() = 0;
};

class COvxFtpInterface : public OvxFtpInterface {
 public:
  // How a wait on the cancel event is made; tests pass one that does not sleep.
  using Waiter = std::function<qvn::platform::WaitStatus(qvn::platform::Event&, uint32_t)>;
  COvxFtpInterface(OvxFtpClient::OvxJobContext processor, OvxFtpClient::IOvxStatusHolder* pStatus,
                   Waiter waiter = {});
  void Notify(JobEvent nCode, int nValue) override;
  void SetClipWaiting(const std::string& sClipName, bool bWaiting) override;
  bool Wait(uint32_t nMilliseconds) override;
  bool KeepTrying() override { return true; }
  void SetStatus(int nCode) override;
  int GetJobId() override;

 private:
  OvxFtpClient::OvxJobContext m_processor;
  OvxFtpClient::IOvxStatusHolder* m_pStatus;
  Waiter m_waiter;
};

// The settings the connection uses ("IP Retry", "IP Retry Timeout",
// "Backup Priority", "Restore Priority"); FromSnapshot takes the program's.
struct OvxJobSettings {
  int32_t retryCount = 12;
  int32_t retryTimeoutMs = 5000;
  int32_t backupPriority = -1;
  int32_t restorePriority = -1;
  // Where a metadata text written to the server is copied; empty: nowhere.
  std::string metadataCopyPath;
  // The wait for each answer of the server ("FTP TimeOut"); 0: the client's own.
  uint32_t answerWaitMs = 0;
  static OvxJobSettings FromSnapshot(const qvn::SettingsSnapshot& settings);
};

class IQvnOvxFtpClient : public COvxFtpClient {
 public:
  IQvnOvxFtpClient() : COvxFtpClient("") {}
  virtual bool JobConnectToOvx(int nKind, const std::string& sClipAddress) = 0;
  virtual bool ReadMetadata(uint32_t& nRead, uint32_t nSize, char* pBuffer) = 0;
  virtual bool ConnectRPC(int nAttempts) = 0;
  virtual bool WriteMetadata(const void* pData, uint32_t nSize) = 0;
  virtual bool DumpMetadata(const std::string& sText) = 0;
};

class COvxFtpClientEx : public IQvnOvxFtpClient {
 public:
  explicit COvxFtpClientEx(std::shared_ptr<OvxFtpInterface> pInterface,
                           OvxJobSettings settings = {}, uint32_t nSeed = std::random_device{}());
  ~COvxFtpClientEx() override;
  bool JobConnectToOvx(int nKind, const std::string& sClipAddress) override;
  bool ReadMetadata(uint32_t& nRead, uint32_t nSize, char* pBuffer) override;
  bool ConnectRPC(int nAttempts) override;
  bool WriteMetadata(const void* pData, uint32_t nSize) override;
  bool DumpMetadata(const std::string& sText) override;

 private:
  std::shared_ptr<OvxFtpInterface> m_pInterface;
  OvxJobSettings m_settings;
  std::mt19937 m_random;
};

void CreateOvxFtpClientEx(std::shared_ptr<COvxFtpClientEx>& pClient, OvxFtpClient::OvxJobContext processor,
                          OvxFtpClient::IOvxStatusHolder* pStatus, OvxJobSettings settings = {});
