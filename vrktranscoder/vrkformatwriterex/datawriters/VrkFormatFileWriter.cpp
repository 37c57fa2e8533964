#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatFileWriter.h"

#include "mediavocab/settings/FileIoSettings.h"
#include "platform/paths/paths.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// What a failed write says of its cause; a full disk by that name.
std::string WriteFailure(const char* what, int error) {
  std::string text = what;
  if (error == ENOSPC) return text + ": the disk is full (ENOSPC)";
  if (error != 0) text += std::string(": ") + std::strerror(error);
  return text;
}

}  // namespace

CVrkFormatFileWriter::CVrkFormatFileWriter(std::uint32_t minimum, std::uint32_t maximum, FileWriterSizes sizes)
    : CVrkFormatDataWriter(minimum, maximum), CFileWriter(qvn::settings::FileWriterSettings()), m_sizes(sizes) {
  SetPrefix("FileWriter: ");
}

int CVrkFormatFileWriter::Open(const std::string& path, std::uint32_t flags) {
  std::uint32_t minimum = m_nMinWrite;
  std::uint32_t maximum = m_nMaxWrite;
  if (m_sizes.minWrite) minimum = std::max(minimum, *m_sizes.minWrite);
  if (m_sizes.maxWrite) maximum = std::max(maximum, *m_sizes.maxWrite);
  SetMinMaxWr(minimum, maximum);
  const std::string name = HasPrefix(path, "vrk:") ? path.substr(4) : path;
  std::string mapped;
  try {
    mapped = qvn::platform::MapWindowsPath(name).string();
  } catch (const qvn::platform::PathError& e) {
    Report(VrkCommon::kError, std::string(" Open FAILED ! ") + e.what(), VrkCommon::kCodeFileOpenFailed);
    return 1;
  }
  const int e = CFileWriter::Open(mapped.c_str());
  if (e != 0) {
    Report(VrkCommon::kError, " Open FAILED ! error code : " + std::to_string(e), VrkCommon::kCodeFileOpenFailed);
    return e;
  }
  m_sName = name;
  Report(VrkCommon::kInfo, "CFileWriter File Open !", 0);
  if ((flags & kDataWriterKeepContent) == 0) SetFileSize(0);
  return 0;
}

int CVrkFormatFileWriter::Close() {
  const int r = CFileWriter::Close(true);
  // 2: the data still buffered could not be written.
  if (r == 2) Report(VrkCommon::kError, WriteFailure("FAILED to Write Data at the close", LastError()), VrkCommon::kCodeWriteFailed);
  Report(VrkCommon::kInfo, "CFileWriter File Closed !", r);
  return r;
}

int CVrkFormatFileWriter::WriteData(const void* data, std::uint32_t length, std::uint32_t& written) {
  written = 0;
  if (length == 0) return 0;
  const int e = CFileWriter::WriteData(data, length, &written);
  if (e != 0) Report(VrkCommon::kError, WriteFailure("FAILED to Write Data", LastError()), VrkCommon::kCodeWriteFailed);
  return e;
}

int CVrkFormatFileWriter::SeekPos(std::uint64_t position) {
  const int e = SetFilePos(position);
  if (e != 0) Report(VrkCommon::kError, WriteFailure("FAILED to SetFilePos", LastError()), VrkCommon::kCodeWriteFailed);
  return e;
}

CVrkFormatMultiWriter::CVrkFormatMultiWriter(std::uint32_t minimum, std::uint32_t maximum,
                                             VrkCommon::IReportHandler* handler)
    : CVrkFormatMultiWriter(std::make_shared<VrkFormatDataWriterFactoryImpl>(false), minimum, maximum, handler) {}

CVrkFormatMultiWriter::CVrkFormatMultiWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory,
                                             std::uint32_t minimum, std::uint32_t maximum,
                                             VrkCommon::IReportHandler* handler)
    : CVrkFormatDataWriter(minimum, maximum, handler), m_pFactory(std::move(factory)) {
  SetPrefix("MultiWriter: ");
}

CVrkFormatMultiWriter::~CVrkFormatMultiWriter() {
  while (!m_writers.empty()) m_writers.pop_back();
}

int CVrkFormatMultiWriter::Open(const std::string& path, std::uint32_t) {
  auto w = m_pFactory->CreateDataWriter(path, m_nMinWrite, m_nMaxWrite, m_pHandler, 0);
  if (!w) return 1;
  m_writers.push_back(std::move(w));
  return 0;
}

int CVrkFormatMultiWriter::Close() {
  for (auto& w : m_writers) w->Close();
  return 0;
}

int CVrkFormatMultiWriter::WriteData(const void* data, std::uint32_t length, std::uint32_t& written) {
  written = 0;
  for (std::size_t i = 0; i < m_writers.size();) {
    if (m_writers[i]->WriteData(data, length, written) != 0) {
      Report(VrkCommon::kWarning, "WriteData Writer Closed !", 0);
      m_writers[i]->Close();
      m_writers.erase(m_writers.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  if (m_writers.empty()) {
    Report(VrkCommon::kError, "WriteData ALL Writers Closed !", -1);
    return -1;
  }
  return 0;
}

int CVrkFormatMultiWriter::SeekPos(std::uint64_t position) {
  for (std::size_t i = 0; i < m_writers.size();) {
    if (m_writers[i]->SeekPos(position) != 0) {
      Report(VrkCommon::kWarning, "SeekPos Writer Closed !", 0);
      m_writers.erase(m_writers.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  if (m_writers.empty()) {
    Report(VrkCommon::kError, "SeekPos ALL Writers Closed !", -1);
    return -1;
  }
  return 0;
}

std::string CVrkFormatMultiWriter::GetFileName() const {
  std::string out;
  for (std::size_t i = 0; i < m_writers.size(); ++i) {
    const std::string name = m_writers[i]->GetFileName();
    if (i + 1 == m_writers.size()) {
      out += name;
    } else {
      auto sep = name.rfind('\\');
      if (sep == std::string::npos) sep = name.rfind('/');
      out += (sep == std::string::npos ? std::string() : name.substr(0, sep + 1)) + "*";
    }
  }
  return out;
}
