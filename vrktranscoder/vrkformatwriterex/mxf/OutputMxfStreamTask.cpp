/*
 * Feeds the bytes and seeks that the MXF toolkit emits into a data writer made by the factory. The
 * task is opened first, the toolkit then drives the two callbacks, and close ends the writer.
 * Failures share one flag that no later open clears, so it speaks for the object's whole life.
 */
#include "vrktranscoder/vrkformatwriterex/mxf/OutputMxfStreamTask.h"

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "toolbox/text/Secrets.h"

COutputMxfStreamTask::~COutputMxfStreamTask() { close(); }

void COutputMxfStreamTask::data_to_read(const std::uint8_t* data, std::uint32_t size) {
  if (!m_pWriter || !m_pWriter->IsOpen()) return;
  std::uint32_t written = 0;
  const int rc = m_pWriter->WriteData(data, size, written);
  if (rc != 0 || written != size) {
    LOG4CXX_ERROR(WriterLogger(), "*** Could not write data to file '" << m_sPath << "' (Error=" << (rc ? rc : -1)
                                                                       << ")  !");
    m_bFailed = true;
  }
}

std::int64_t COutputMxfStreamTask::seekpos_request(std::int64_t position) {
  if (!m_pWriter || !m_pWriter->IsOpen()) return -1;
  // A negative position never reaches the writer, since the cast to unsigned would turn -1 into a
  // huge offset.
  const int rc = position < 0 ? -1 : m_pWriter->SeekPos(static_cast<std::uint64_t>(position));
  if (rc != 0) {
    LOG4CXX_ERROR(WriterLogger(), "*** Could not seek in file '" << m_sPath << "' (Error=" << rc << ")  !");
    m_bFailed = true;
    return -1;
  }
  return position;
}

int COutputMxfStreamTask::open(const std::string& path, VrkCommon::IReportHandler* handler,
                               IVrkFormatDataWriterFactory* factory) {
  close();
  m_sPath = VrkTbx::MaskSecrets(path);
  if (factory) m_pWriter = factory->CreateDataWriter(path, kDefaultMinWrite, handler);
  if (!m_pWriter) {
    LOG4CXX_ERROR(WriterLogger(), "*** Could not create data writer for file '" << m_sPath << "' !");
    m_bFailed = true;
    return -1;
  }
  return 0;
}

int COutputMxfStreamTask::close() {
  if (!m_pWriter) return 0;
  const int rc = m_pWriter->Close();
  // Dropped even when Close failed, so the destructor's call finds no writer and does not close
  // twice.
  m_pWriter.reset();
  if (rc != 0) {
    LOG4CXX_ERROR(WriterLogger(), "*** Could not close file '" << m_sPath << "' (Error=" << rc << ")  !");
    m_bFailed = true;
  }
  return rc;
}
