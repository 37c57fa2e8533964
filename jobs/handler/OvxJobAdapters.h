/*
 * Adapters that let the Ovx FTP client work on a job through its own small interfaces, without
 * knowing the job, handler or processor types. OvxProcessorContext builds one set of them for a
 * processor and gathers their addresses into the context that the client takes.
 */
#pragma once

#include <memory>

#include "ftp/ovx/OvxJobServices.h"

// Declarations are enough here, as the adapters hold references only; the source file includes the
// full types.
struct QUORVANE_JOB;
class COvxGbJobHandler;
class COvxGbJobProcessor;
class XStatusInterface;

// The job record as the Ovx FTP client sees it.
class OvxJobAdapter : public OvxFtpClient::IOvxJob {
 public:
  explicit OvxJobAdapter(QUORVANE_JOB& job) : m_job(job) {}
  int GetJobId() const override;
  uint32_t GetInField() const override;
  uint32_t GetOutField() const override;
  // Set: the limits count fields, so field rates are kept.
  bool GetFieldRateFlag() const override;
  void SetTransferRates(double fieldsInstant, double fieldsAverage, double mbInstant, double mbAverage) override;
  void SetProgressInfo(int nPercent, uint32_t nFieldsDone) override;
  void SetPercentCompleted(int nPercent) override;
  void SetStatusCode(int nCode) override;

 private:
  QUORVANE_JOB& m_job;
};

// Gives the client write access to a status and nothing more; the status must outlive the adapter.
class OvxStatusAdapter : public OvxFtpClient::IOvxStatusHolder {
 public:
  explicit OvxStatusAdapter(XStatusInterface& status) : m_status(status) {}
  void SetCode(int nCode) override;

 private:
  XStatusInterface& m_status;
};

// Tied to one job, while the clip waiting and wake-up calls act on the handler that all its jobs
// share.
class OvxHandlerAdapter : public OvxFtpClient::IOvxJobHandler {
 public:
  OvxHandlerAdapter(COvxGbJobHandler& handler, QUORVANE_JOB& job) : m_handler(handler), m_job(job) {}
  void JobStatus(JobEvent nCode, int nValue, OvxFtpClient::IOvxJob& job) override;
  bool IsClipWaiting(const std::string& sClipName) override;
  void SetClipWaiting(const std::string& sClipName, bool bWaiting) override;
  void WakeUp() override;

 private:
  COvxGbJobHandler& m_handler;
  QUORVANE_JOB& m_job;
};

// Asks the processor for its report builder at each call and keeps no pointer to it.
class OvxReporterAdapter : public OvxFtpClient::IOvxJobReporter {
 public:
  OvxReporterAdapter(COvxGbJobProcessor& processor, QUORVANE_JOB& job) : m_processor(processor), m_job(job) {}
  void SendReport(OvxFtpClient::IOvxJob* pJob, int nKind) override;

 private:
  COvxGbJobProcessor& m_processor;
  QUORVANE_JOB& m_job;
};

// What a processor hands the Ovx FTP client: its job, handler, reporter and
// cancel event through the adapters above, which it keeps alive.
class OvxProcessorContext {
 public:
  explicit OvxProcessorContext(COvxGbJobProcessor& processor);
  const OvxFtpClient::OvxJobContext& Context() const { return m_context; }
  OvxFtpClient::IOvxStatusHolder& JobStatus() { return m_status; }

 private:
  OvxJobAdapter m_job;
  OvxHandlerAdapter m_handler;
  OvxReporterAdapter m_reporter;
  OvxStatusAdapter m_status;
  // Holds the addresses of the adapters above, so it is valid only while this object lives; a copy
  // of the object would still point into the first one.
  OvxFtpClient::OvxJobContext m_context;
};
