#pragma once

// A clip copied from one Ovx server directly to another: the source is put in
// passive mode, the destination connects to it and stores while the source
// sends; the client polls the source's byte count and watches for its final
// reply.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "ftp/ovx/OvxFtpClient.h"
#include "ftp/ovx/OvxJobServices.h"
#include "platform/win32/Thread.h"

namespace OvxFtpClient {

struct OvxTransferTimings {
  using ms = std::chrono::milliseconds;
  ms waitStep{1000};      // quiet time between byte-count polls
  ms statReply{15000};    // longest wait for a STAT reply
  ms goOn{30000};         // the receiver's wait for its reply to be used
  ms receiverStop{15000};
  int stallReports = 30;  // reports without progress before the transfer counts as stalled
};

// Reads the source's replies on a thread of its own and hands them over one at a time.
class CAsyncFtpMsgReceiver {
 public:
  CAsyncFtpMsgReceiver(std::shared_ptr<COvxFtpClient> pClient, const OvxTransferTimings& timings);
  ~CAsyncFtpMsgReceiver();
  qvn::platform::Event& Received() { return m_received; }
  qvn::platform::Event& GoOn() { return m_goOn; }
  int LastCode() const { return m_nLastCode; }

 private:
  void ReceiveMessageLoop();
  std::shared_ptr<COvxFtpClient> m_pClient;
  OvxTransferTimings m_timings;
  qvn::platform::Event m_received{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_goOn{qvn::platform::ResetMode::Auto, false};
  qvn::platform::Event m_ended{qvn::platform::ResetMode::Manual, false};
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_nLastCode{0};
  qvn::platform::Thread m_thread;
};

class CTransferReport {
 public:
  explicit CTransferReport(const OvxJobContext& context, int nStallReports = 30);
  void Reset(uint64_t nTotalBytes);
  bool ReportTransferredBytes(uint64_t nBytes);
  bool CheckTransferInfo(uint64_t nBytes);
  uint64_t TotalBytes() const { return m_nTotalBytes; }

 private:
  void UpdateRates(uint64_t nBytes, double dInterval, double dElapsed);
  OvxJobContext m_context;
  std::chrono::steady_clock::time_point m_samples[3];
  int m_nSampleIndex = 1;
  uint64_t m_nLastBytes = 0;
  uint64_t m_nTotalBytes = 0;
  int m_nStallCountdown = 30;
  int m_nStallReports = 30;
  int m_nJobId = -1;
};

class ITransferProc {
 public:
  virtual bool Start(uint32_t nSeekStart, uint32_t nSeekEnd, uint32_t nTotalLow, uint32_t nTotalHigh) = 0;
  virtual bool Monitor(qvn::platform::Event* pCancel, std::function<void()> callback) = 0;
  virtual ~ITransferProc() = default;
};

class CProxyTransferProc : public ITransferProc {
 public:
  CProxyTransferProc(std::shared_ptr<COvxFtpClient> pSource, std::shared_ptr<COvxFtpClient> pDestination,
                     std::shared_ptr<CTransferReport> pReport, OvxJobContext context,
                     OvxTransferTimings timings = {});
  ~CProxyTransferProc() override;
  bool Start(uint32_t nSeekStart, uint32_t nSeekEnd, uint32_t nTotalLow, uint32_t nTotalHigh) override;
  bool Monitor(qvn::platform::Event* pCancel, std::function<void()> callback) override;
  bool GetTransferredBytes(uint64_t& nBytes);
  bool ProcessSourceOvxMessage();

 private:
  bool WaitNextEvent(qvn::platform::Event* pCancel);
  std::shared_ptr<COvxFtpClient> m_pSource;
  std::shared_ptr<COvxFtpClient> m_pDestination;
  std::shared_ptr<CTransferReport> m_pReport;
  std::unique_ptr<CAsyncFtpMsgReceiver> m_pReceiver;
  OvxJobContext m_context;
  OvxTransferTimings m_timings;
  bool m_bEnded = false;  // the source's final reply was handled
};

}  // namespace OvxFtpClient
