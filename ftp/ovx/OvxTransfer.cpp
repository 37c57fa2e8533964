/*
 * Starts a server-to-server copy, follows it through the source's control connection and reports
 * progress to the job. CProxyTransferProc::Start() has the servers set up the data connection and
 * then creates a receiver, whose thread reads each further reply of the source. Monitor() polls
 * with STAT and passes the byte counts to CTransferReport, which works out rates and detects a
 * stall. Two events keep the threads in step: Received says a reply is there, GoOn lets the next
 * one be read. The outcome is left in the job's status code, not in Monitor()'s result.
 */
#include "ftp/ovx/OvxTransfer.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "ftp/FtpLog.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "platform/win32/Thread.h"

using VrkFtpClient::ClientLog;

// ------------------------------------------------------------------ start on the servers

int COvxFtpClient::StartTransfer(COvxFtpClient& destination, uint32_t nSeekStart, uint32_t nSeekEnd) {
  // The order matters: the source must be listening before the destination gets its address, and
  // STOR goes out before RETR so that the receiving side is ready when data starts. Start() turns
  // the results 1 and 2 into job status codes.
  int nCode = 0;
  std::string reply;
  if (!SendCommand("PASV\r\n", nCode, reply) || nCode != 227) return 1;
  size_t open = reply.rfind('(');
  size_t close = open == std::string::npos ? std::string::npos : reply.find(')', open);
  if (close == std::string::npos) return 1;
  std::string text = reply.substr(open + 1, close - open - 1);
  LOG4CXX_INFO(ClientLog(), "> Src Server using passive Mode [" << text << "]");
  // Only six numbers from 0 to 255 go on to the destination, written afresh.
  unsigned n[6];
  char tail = 0;
  // The extra %c catches trailing text: "1,2,3,4,5,6" converts 6 items, "1,2,3,4,5,6x" converts 7
  // and is refused. A negative number wraps to a huge unsigned one and fails the range check
  // below.
  if (std::sscanf(text.c_str(), "%u,%u,%u,%u,%u,%u%c", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &tail) != 6) return 1;
  for (unsigned v : n)
    if (v > 255) return 1;
  char line[600];
  std::snprintf(line, sizeof line, "PORT %u,%u,%u,%u,%u,%u\r\n", n[0], n[1], n[2], n[3], n[4], n[5]);
  if (!destination.SendCommand(line, nCode) || nCode != 200) return 2;
  LOG4CXX_INFO(ClientLog(), "> Dest Server Data connection ready");
  const std::string& destName = destination.ClipFileName();
  // A line break in the name would end the command early and turn the rest into another one. The
  // length 3 is needed for the NUL to be part of the search set.
  if (destName.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return 2;
  if (!destination.SendCommand("STOR " + destName + "\r\n", nCode)) return 2;
  if (nCode >= 400) {
    LOG4CXX_ERROR(ClientLog(), "STOR command reply : [" << nCode << "] transfer aborted!");
    return 2;
  }
  if (nSeekStart != 0) {
    // An end of 0 or 0xFFFFFFFF means no end: start 100 with end 500 sends "SITE SEEK 100,500",
    // with end 0 just "SITE SEEK 100".
    if (nSeekEnd != 0 && nSeekEnd != 0xFFFFFFFFu)
      std::snprintf(line, sizeof line, "SITE SEEK %lu,%lu\r\n", static_cast<unsigned long>(nSeekStart),
                    static_cast<unsigned long>(nSeekEnd));
    else
      std::snprintf(line, sizeof line, "SITE SEEK %lu\r\n", static_cast<unsigned long>(nSeekStart));
    if (!SendCommand(line, nCode) || nCode < 200 || nCode >= 300) return 2;
  }
  if (m_sClipFileName.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return 1;
  // Only a 1xx reply is accepted: the transfer has begun, and its final reply is still to come for
  // the receiver to read.
  if (!SendCommand("RETR " + m_sClipFileName + "\r\n", nCode) || nCode < 100 || nCode >= 200) return 1;
  return 0;
}

namespace OvxFtpClient {

namespace {
uint32_t Ms(std::chrono::milliseconds d) { return static_cast<uint32_t>(d.count()); }
}  // namespace

// ------------------------------------------------------------------ receiver

CAsyncFtpMsgReceiver::CAsyncFtpMsgReceiver(std::shared_ptr<COvxFtpClient> pClient, const OvxTransferTimings& timings)
    : m_pClient(std::move(pClient)), m_timings(timings) {
  // Started in the body, when the events and flags that the loop uses have been constructed.
  m_thread = qvn::platform::Thread([this] { ReceiveMessageLoop(); });
}

void CAsyncFtpMsgReceiver::ReceiveMessageLoop() {
  while (!m_bStop) {
    int nCode = 0;
    try {
      nCode = m_pClient->GetReplyCode();
    } catch (const std::exception&) {
      nCode = -1;
    }
    if (nCode <= 0) break;
    m_nLastCode = nCode;
    m_received.Set();
    // The next read waits until the current reply has been used, since it would replace the text
    // that GetLastReply() returns. After the final reply nobody sets GoOn, so the thread rests
    // here until the destructor or the time-out.
    if (m_goOn.Wait(Ms(m_timings.goOn)) != qvn::platform::WaitStatus::Signaled) {
      LOG4CXX_WARN(ClientLog(), "Receive next message timeout.");
      break;
    }
  }
  m_ended.Set();
}

CAsyncFtpMsgReceiver::~CAsyncFtpMsgReceiver() {
  // Set before the two wake-ups below, so that the thread finds it when it returns to the loop
  // condition.
  m_bStop = true;
  // Its reply wakes a thread waiting for one.
  m_pClient->SendControlMsg("NOOP\r\n");
  m_goOn.Set();
  if (m_ended.Wait(Ms(m_timings.receiverStop)) != qvn::platform::WaitStatus::Signaled) {
    // Still inside a read: a shutdown of the control connection ends it.
    LOG4CXX_WARN(ClientLog(), "receiver thread still reading -> closing the source control connection");
    m_pClient->CloseFtp(false, false);
  }
  m_thread.join();
}

// ------------------------------------------------------------------ report

CTransferReport::CTransferReport(const OvxJobContext& context, int nStallReports)
    : m_context(context), m_nStallCountdown(nStallReports), m_nStallReports(nStallReports) {
  m_nJobId = context.job ? context.job->GetJobId() : -1;
}

void CTransferReport::Reset(uint64_t nTotalBytes) {
  // Slot 0 keeps the start time, while slots 1 and 2 alternate between the current and the
  // previous report. Slot 2 starts out equal to slot 0, so the first report measures its interval
  // from the start.
  m_samples[0] = m_samples[2] = std::chrono::steady_clock::now();
  m_nLastBytes = 0;
  m_nSampleIndex = 1;
  m_nTotalBytes = nTotalBytes;
  m_nStallCountdown = m_nStallReports;
}

bool CTransferReport::ReportTransferredBytes(uint64_t nBytes) {
  auto now = std::chrono::steady_clock::now();
  m_samples[m_nSampleIndex] = now;
  int other = m_nSampleIndex == 1 ? 2 : 1;
  double interval = std::chrono::duration<double>(now - m_samples[other]).count();
  double elapsed = std::chrono::duration<double>(now - m_samples[0]).count();
  // Must run before CheckTransferInfo(), which overwrites m_nLastBytes; after it the difference
  // would be 0.
  UpdateRates(nBytes, interval, elapsed);
  if (m_context.reporter) m_context.reporter->SendReport(m_context.job, 3);
  if (m_context.handler && m_context.job) m_context.handler->JobStatus(JobEvent::kProgress, 0, *m_context.job);
  bool bResult = CheckTransferInfo(nBytes);
  m_nSampleIndex = other;
  return bResult;
}

void CTransferReport::UpdateRates(uint64_t nBytes, double dInterval, double dElapsed) {
  if (!m_context.job) return;
  IOvxJob& job = *m_context.job;
  uint32_t fields = job.GetOutField() >= job.GetInField() ? job.GetOutField() - job.GetInField() : 0;
  // Zero fields, totals or times give rates of 0 rather than a division by zero.
  double bytesPerField = fields != 0 ? static_cast<double>(m_nTotalBytes) / fields : 0.0;
  double delta = static_cast<double>(nBytes >= m_nLastBytes ? nBytes - m_nLastBytes : 0);
  // Bytes are converted to fields: 1000 bytes for 100 fields make 10 bytes per field, so 200 bytes
  // in 2 seconds are 10 fields per second, or 5 after the halving below.
  double fInstant = bytesPerField > 0 && dInterval > 0 ? delta / bytesPerField / dInterval : 0.0;
  double fAverage = bytesPerField > 0 && dElapsed > 0 ? static_cast<double>(nBytes) / bytesPerField / dElapsed : 0.0;
  if (!job.GetFieldRateFlag()) {
    fInstant /= 2;
    fAverage /= 2;
  }
  double mbInstant = dInterval > 0 ? delta / (dInterval * 1048576.0) : 0.0;
  double mbAverage = dElapsed > 0 ? static_cast<double>(nBytes) / (dElapsed * 1048576.0) : 0.0;
  job.SetTransferRates(fInstant, fAverage, mbInstant, mbAverage);
  // The expected total can be too low. It is then raised to the current count plus the last step:
  // with a total of 950, going from 900 to 1000 bytes gives 1100, and the progress shows 90
  // percent.
  if (nBytes > m_nTotalBytes) m_nTotalBytes = 2 * nBytes - m_nLastBytes;
  int percent = m_nTotalBytes != 0 ? static_cast<int>(nBytes * 100 / m_nTotalBytes) : 0;
  job.SetProgressInfo(percent, static_cast<uint32_t>(static_cast<uint64_t>(fields) * percent / 100));
}

// Returns false at the m_nStallReports-th report in a row without a change; any other count
// refills the countdown. A first report of 0 bytes already counts, because Reset() sets
// m_nLastBytes to 0.
bool CTransferReport::CheckTransferInfo(uint64_t nBytes) {
  bool bResult = true;
  if (nBytes == m_nLastBytes) {
    LOG4CXX_TRACE(ClientLog(), "[" << m_nJobId << "] > Same Transferred Bytes amount ... [ " << nBytes << " - "
                                   << m_nStallCountdown << " ]");
    if (--m_nStallCountdown < 1) {
      LOG4CXX_WARN(ClientLog(), "[" << m_nJobId << "] ProcessTransfer - No more bytes Transferred !!");
      if (m_context.job) m_context.job->SetStatusCode(XStatus_TransferStalled);
      bResult = false;
    }
  } else {
    m_nStallCountdown = m_nStallReports;
  }
  m_nLastBytes = nBytes;
  return bResult;
}

// ------------------------------------------------------------------ procedure

CProxyTransferProc::CProxyTransferProc(std::shared_ptr<COvxFtpClient> pSource,
                                       std::shared_ptr<COvxFtpClient> pDestination,
                                       std::shared_ptr<CTransferReport> pReport, OvxJobContext context,
                                       OvxTransferTimings timings)
    : m_pSource(std::move(pSource)),
      m_pDestination(std::move(pDestination)),
      m_pReport(std::move(pReport)),
      m_context(context),
      m_timings(timings) {}

CProxyTransferProc::~CProxyTransferProc() { m_pReceiver.reset(); }

bool CProxyTransferProc::Start(uint32_t nSeekStart, uint32_t nSeekEnd, uint32_t nTotalLow, uint32_t nTotalHigh) {
  m_pReport->Reset((static_cast<uint64_t>(nTotalHigh) << 32) | nTotalLow);
  int r = m_pSource->StartTransfer(*m_pDestination, nSeekStart, nSeekEnd);
  if (r != 0 && m_context.job)
    m_context.job->SetStatusCode(r == 1   ? XStatus_SourceTransferFailed
                                 : r == 2 ? XStatus_DestinationTransferFailed
                                          : XStatus_TransferStartFailed);
  if (r == 0) {
    // The old receiver must be gone before a new one is built, as the assignment alone would have
    // two threads reading the same connection for a while. No receiver may run during
    // StartTransfer() either, since SendCommand() reads its own replies there.
    m_pReceiver.reset();
    m_pReceiver = std::make_unique<CAsyncFtpMsgReceiver>(m_pSource, m_timings);
  }
  return r == 0;
}

bool CProxyTransferProc::WaitNextEvent(qvn::platform::Event* pCancel) {
  qvn::platform::Event* events[2] = {&m_pReceiver->Received(), pCancel};
  auto r = qvn::platform::WaitForEvents(std::span<qvn::platform::Event* const>(events, pCancel ? 2 : 1), false,
                                        Ms(m_timings.waitStep));
  // No STAT is pending at this point, so a reply that arrives unasked is taken as the final one.
  if (r.status == qvn::platform::WaitStatus::Signaled && r.index == 0) return ProcessSourceOvxMessage();
  if (r.status == qvn::platform::WaitStatus::Signaled && r.index == 1) {
    if (m_context.job) m_context.job->SetStatusCode(XStatus_Cancelled);
    return false;
  }
  // After a quiet waitStep the count is dropped and only the success matters; Monitor() asks again
  // for the value it reports.
  uint64_t n = 0;
  return GetTransferredBytes(n);
}

bool CProxyTransferProc::Monitor(qvn::platform::Event* pCancel, std::function<void()> callback) {
  if (!m_pReceiver) return true;
  while (WaitNextEvent(pCancel)) {
    uint64_t nBytes = 0;
    if (!GetTransferredBytes(nBytes)) {
      // The final reply can be the answer to this poll: the transfer is over,
      // and polling on would only time out on a finished transfer.
      if (m_bEnded) break;
      continue;
    }
    bool bGoOn = m_pReport->ReportTransferredBytes(nBytes);
    if (callback) callback();
    if (!bGoOn) break;
  }
  callback = nullptr;
  return true;
}

bool CProxyTransferProc::GetTransferredBytes(uint64_t& nBytes) {
  int jobId = m_context.job ? m_context.job->GetJobId() : -1;
  int r = m_pSource->SendControlMsg("STAT " + m_pSource->ClipFileName() + "\r\n");
  if (r != 0) {
    LOG4CXX_WARN(ClientLog(), "[" << jobId << "] > SendControlMessage [ STAT ] returned " << r);
    if (m_context.job) m_context.job->SetStatusCode(XStatus_StatNotSent);
    return false;
  }
  if (m_pReceiver->Received().Wait(Ms(m_timings.statReply)) != qvn::platform::WaitStatus::Signaled) {
    LOG4CXX_ERROR(ClientLog(), "[" << jobId << "]" << " > OvxFtpTransfer: No STAT Reply Received -> Transfer CANCELLED !");
    if (m_context.job) m_context.job->SetStatusCode(XStatus_NoStatReply);
    return false;
  }
  std::string text = m_pSource->GetLastReply();
  LOG4CXX_TRACE(ClientLog(), "[" << jobId << "] > : Src STAT command returned: " << text);
  int code = std::atoi(text.c_str());
  // Codes 211 to 216 answer the STAT. Any other code is taken as the end of the transfer, which
  // may come in before the answer.
  if (code < 211 || code > 216) {
    ProcessSourceOvxMessage();
    return false;
  }
  long long v = 0;
  // Skips the three digits of the code and the separator: "213 123456" gives 123456. A shorter
  // text or a negative number counts as 0 bytes.
  if (text.size() > 4) v = std::strtoll(text.c_str() + 4, nullptr, 10);
  nBytes = v > 0 ? static_cast<uint64_t>(v) : 0;
  // Only now may the receiver read on, as the reply's text has been copied and parsed.
  m_pReceiver->GoOn().Set();
  return true;
}

// Returns false in every case, which ends the loop in Monitor(); m_bEnded tells it that a failed
// poll was really the end. Code 226 sets 100 percent, and other codes set a failure status.
bool CProxyTransferProc::ProcessSourceOvxMessage() {
  m_bEnded = true;
  std::string text = m_pSource->GetLastReply();
  int jobId = m_context.job ? m_context.job->GetJobId() : -1;
  LOG4CXX_TRACE(ClientLog(), "[" << jobId << "]" << " > OvxFtpTransfer: Reply " << text << " received -> Transfer END !");
  int code = std::atoi(text.c_str());
  if (m_context.job) {
    if (code == 226)
      m_context.job->SetPercentCompleted(100);
    else if (code == 426)
      m_context.job->SetStatusCode(XStatus_TransferAborted);
    else
      m_context.job->SetStatusCode(XStatus_TransferEndedBadly);
  }
  return false;
}

}  // namespace OvxFtpClient
