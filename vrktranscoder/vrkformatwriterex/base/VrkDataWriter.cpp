#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "toolbox/text/Secrets.h"

CVrkFormatDataWriter::CVrkFormatDataWriter(std::uint32_t minimum, std::uint32_t maximum,
                                           VrkCommon::IReportHandler* handler)
    : m_nMinWrite(minimum), m_nMaxWrite(maximum), m_pHandler(handler), m_sPrefix("Undefined Writer: ") {}

void CVrkFormatDataWriter::SetPrefix(const char* prefix) { m_sPrefix = prefix; }

void CVrkFormatDataWriter::Report(std::int32_t level, const std::string& text, std::int32_t code) {
  const std::string full = VrkTbx::MaskSecrets(m_sPrefix + text);
  if (m_pHandler) m_pHandler->Report(level, full, code);
  if (level != 0) LOG4CXX_WARN(WriterLogger(), "CVrkFormatDataWriter::Report: " << full << " - " << code);
}
