/*
 * Passes the Ovx FTP client's calls on to the job record, its status, the job handler and the
 * processor's report builder. The adapters keep no state of their own beyond references, so each
 * call acts at once on the live objects.
 */
#include "jobs/handler/OvxJobAdapters.h"

#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"

int OvxJobAdapter::GetJobId() const { return static_cast<int>(m_job.jobId); }
uint32_t OvxJobAdapter::GetInField() const { return m_job.metaDataHandler._OvxFldIn; }
uint32_t OvxJobAdapter::GetOutField() const { return m_job.metaDataHandler._OvxFldOut; }
bool OvxJobAdapter::GetFieldRateFlag() const { return true; }

void OvxJobAdapter::SetTransferRates(double fieldsInstant, double fieldsAverage, double mbInstant, double mbAverage) {
  m_job.rates.lastBlockFrameRate = fieldsInstant;
  m_job.rates.averageFrameRate = fieldsAverage;
  m_job.rates.lastBlockMegabyteRate = mbInstant;
  m_job.rates.averageMegabyteRate = mbAverage;
}

void OvxJobAdapter::SetProgressInfo(int nPercent, uint32_t nFieldsDone) {
  m_job.SetProgressInfo(nPercent, static_cast<int32_t>(nFieldsDone));
}

void OvxJobAdapter::SetPercentCompleted(int nPercent) { m_job.SetPercentCompleted(nPercent); }
// The client gives plain numbers; the cast does not check that the value is a known status code.
void OvxJobAdapter::SetStatusCode(int nCode) { m_job.xStatus.SetCode(static_cast<XStatusCode>(nCode)); }

void OvxStatusAdapter::SetCode(int nCode) { m_status.SetCode(static_cast<XStatusCode>(nCode)); }

// The job passed in is ignored: the event goes out for the job this adapter was built with.
void OvxHandlerAdapter::JobStatus(JobEvent nCode, int nValue, OvxFtpClient::IOvxJob&) {
  m_handler.JobStatus(&m_job, nCode, nValue);
}

bool OvxHandlerAdapter::IsClipWaiting(const std::string& sClipName) { return m_handler.IsClipWaiting(sClipName); }

void OvxHandlerAdapter::SetClipWaiting(const std::string& sClipName, bool bWaiting) {
  m_handler.SetClipWaiting(sClipName, bWaiting);
}

void OvxHandlerAdapter::WakeUp() { m_handler.WakeUp(); }

void OvxReporterAdapter::SendReport(OvxFtpClient::IOvxJob*, int nKind) {
  // Without a notification handler the report is dropped.
  if (auto* n = m_processor.GetNotificationHandler()) n->SendReport(m_job, nKind, *m_processor.GetHandler());
}

// The processor must already have its job and its handler, since both pointers are dereferenced
// here without a test.
OvxProcessorContext::OvxProcessorContext(COvxGbJobProcessor& processor)
    : m_job(*processor.GetJob()),
      m_handler(*processor.GetHandler(), *processor.GetJob()),
      m_reporter(processor, *processor.GetJob()),
      m_status(processor.GetJob()->xStatus) {
  m_context = {&m_job, &m_handler, &m_reporter, &processor.CancelEvent()};
}
