#pragma once

// A clip copied from one Ovx server to another without passing through this
// machine: both servers are driven over FTP and the data flows between them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "ftp/ovx/OvxTransfer.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"

class OvxProcessorContext;

// What the processor's clients and waits use; tests make them fast.
struct TransferProcessorOptions {
  std::function<OvxJobSettings()> clientSettings;                  // empty: the program's settings
  std::function<void(COvxFtpClientEx&)> prepareClient;             // called on every new client
  OvxFtpClient::OvxTransferTimings transferTimings;
  // A wait on the cancel event; empty: the event's own wait.
  std::function<qvn::platform::WaitStatus(qvn::platform::Event&, uint32_t)> wait;
};

class COvxGbProcTransfer : public COvxGbJobProcessor {
 public:
  explicit COvxGbProcTransfer(COvxGbJobHandler* handler, TransferProcessorOptions options = {});
  ~COvxGbProcTransfer() override;

  void DoProcessJob(QUORVANE_JOB* job) override;

  // The transfer log's banner; the suffix names the mode (empty outside test mode).
  static void OpenTransferLog(const std::string& modeSuffix);
  static bool CheckJobDests(const QUORVANE_JOB& job);
  // True when both are FTP paths whose servers share no address.
  static bool CheckTransferIPs(const std::string& source, const std::string& target);

  int64_t TransferSize() const { return m_transferSize; }

 private:
  using ClientPtr = std::shared_ptr<COvxFtpClientEx>;
  ClientPtr MakeClient(OvxFtpClient::IOvxStatusHolder* status);
  ClientPtr CreateTargetOvxFtp(QUORVANE_JOB& job);
  ClientPtr CreateSourceOvxFtp(QUORVANE_JOB& job);
  bool SetupLimits(QUORVANE_JOB& job, COvxFtpClientEx& source);
  bool SetupTargetClip(QUORVANE_JOB& job, COvxFtpClientEx& target);
  bool UpdateTargetMetadata(QUORVANE_JOB& job, COvxFtpClientEx& target);
  void DeleteCreatedClip(QUORVANE_JOB& job, COvxFtpClientEx& target);
  bool ReferenceCreatedClip(QUORVANE_JOB& job, COvxFtpClientEx& target);
  // True when the cancel event was set within the time.
  bool WaitCancel(uint32_t milliseconds);

  int64_t m_transferSize = 0;
  std::shared_ptr<void> m_unusedShared;
  QvnJobHelpers::CallOnce m_sideFileOnce;
  TransferProcessorOptions m_options;
  std::unique_ptr<OvxProcessorContext> m_context;
  std::unique_ptr<OvxFtpClient::IOvxStatusHolder> m_destStatus;
};

// The bytes to send for a range of a clip: the file's share of the range,
// raised to a whole block; a range covering the clip sends the whole file.
int64_t TransferSizeForRange(uint32_t range, int64_t clipLength, int64_t fileSize, uint32_t blockSize);

// The processor table's row of the Ovx transfer job type.
void AddTransferProcessor(JobProcessorTable& table, TransferProcessorOptions options = {});
