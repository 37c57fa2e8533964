#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFTPWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatFTPWriter.h"

#include <cctype>
#include <cstring>

void CWriterAlias::Add(const std::string& prefix, const std::string& replacement) {
  m_aliases.push_back(std::make_shared<_WRITER_ALLIAS>(_WRITER_ALLIAS{prefix, replacement}));
}

std::string CWriterAlias::Resolve(const std::string& path) const {
  for (const auto& a : m_aliases)
    if (path.compare(0, a->prefix.size(), a->prefix) == 0) return a->replacement + path.substr(a->prefix.size());
  return path;
}

std::vector<std::string> SplitTargets(const std::string& path) {
  auto sep = path.rfind('\\');
  if (sep == std::string::npos) sep = path.rfind('/');
  if (sep == std::string::npos) return {path};
  const std::string folders = path.substr(0, sep + 1);
  const std::string name = path.substr(sep + 1);
  std::vector<std::string> targets;
  std::size_t start = 0;
  while (true) {
    const auto star = folders.find('*', start);
    targets.push_back(folders.substr(start, star == std::string::npos ? std::string::npos : star - start) + name);
    if (star == std::string::npos) break;
    start = star + 1;
  }
  return targets;
}

bool HasPrefix(const std::string& path, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (path.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(path[i])) != prefix[i]) return false;
  return true;
}

VrkFormatDataWriterFactoryImpl::VrkFormatDataWriterFactoryImpl(bool asynchronous, FileWriterSizes sizes,
                                                               AsyncWriterSettings async)
    : m_bAsynchronous(asynchronous), m_sizes(sizes), m_async(async) {}

std::unique_ptr<IVrkDataWriter> VrkFormatDataWriterFactoryImpl::CreateDataWriter(const std::string& path,
                                                                                 VrkCommon::IReportHandler* handler) {
  return CreateDataWriter(path, kDefaultMinWrite, kDefaultMaxWrite, handler, 0);
}
std::unique_ptr<IVrkDataWriter> VrkFormatDataWriterFactoryImpl::CreateDataWriter(const std::string& path,
                                                                                 std::uint32_t minimum,
                                                                                 std::uint32_t maximum,
                                                                                 VrkCommon::IReportHandler* handler) {
  return CreateDataWriter(path, minimum, maximum, handler, 0);
}
std::unique_ptr<IVrkDataWriter> VrkFormatDataWriterFactoryImpl::CreateDataWriter(const std::string& path,
                                                                                 std::uint32_t minimum,
                                                                                 std::uint32_t maximum) {
  return CreateDataWriter(path, minimum, maximum, nullptr, 0);
}
std::unique_ptr<IVrkDataWriter> VrkFormatDataWriterFactoryImpl::CreateDataWriter(const std::string& path,
                                                                                 std::uint32_t minimum,
                                                                                 VrkCommon::IReportHandler* handler,
                                                                                 std::uint32_t flags) {
  return CreateDataWriter(path, minimum, kDefaultMaxWrite, handler, flags);
}
std::unique_ptr<IVrkDataWriter> VrkFormatDataWriterFactoryImpl::CreateDataWriter(const std::string& path,
                                                                                 std::uint32_t minimum,
                                                                                 VrkCommon::IReportHandler* handler) {
  return CreateDataWriter(path, minimum, kDefaultMaxWrite, handler, 0);
}
std::unique_ptr<IVrkDataWriter> VrkFormatDataWriterFactoryImpl::CreateDataWriter(const std::string& path,
                                                                                 std::uint32_t minimum) {
  return CreateDataWriter(path, minimum, kDefaultMaxWrite, nullptr, 0);
}

std::unique_ptr<IVrkDataWriter> VrkFormatDataWriterFactoryImpl::CreateDataWriter(const std::string& path,
                                                                                 std::uint32_t minimum,
                                                                                 std::uint32_t maximum,
                                                                                 VrkCommon::IReportHandler* handler,
                                                                                 std::uint32_t flags) {
  m_nLastError = 0;
  const std::string resolved = m_aliases.Resolve(path);
  // An FTP address keeps its own '/' structure; only file folders are split.
  const auto targets = SplitTargets(resolved);
  if (targets.size() == 1) return CreateSingleWriter(resolved, minimum, maximum, handler, flags);
  return CreateMultipleWriters(targets, minimum, maximum, handler, flags);
}

void VrkFormatDataWriterFactoryImpl::AddAlias(const std::string& prefix, const std::string& replacement) {
  m_aliases.Add(prefix, replacement);
}

std::unique_ptr<IVrkDataWriter> VrkFormatDataWriterFactoryImpl::CreateSingleWriter(const std::string& path,
                                                                                   std::uint32_t minimum,
                                                                                   std::uint32_t maximum,
                                                                                   VrkCommon::IReportHandler* handler,
                                                                                   std::uint32_t flags) {
  std::unique_ptr<IVrkDataWriter> writer;
  if (HasPrefix(path, "ftp:")) {
    if (m_bAsynchronous)
      writer = std::make_unique<CVrkFormatAsynchronousFTPWriter>(minimum, maximum, m_async);
    else
      writer = std::make_unique<CVrkFormatFTPWriter>(minimum, maximum);
  } else if (HasPrefix(path, "vrk:")) {
    writer = std::make_unique<CVrkFormatFileWriter>(minimum, maximum, m_sizes);
  } else if (m_bAsynchronous || HasPrefix(path, "async:")) {
    writer = std::make_unique<CVrkFormatAsynchronousFileWriter>(minimum, maximum, m_async);
  } else {
    writer = std::make_unique<CVrkFormatFileWriter>(minimum, maximum, m_sizes);
  }
  if (!writer) {
    if (handler) handler->Report(VrkCommon::kError, "VrkFormatDataWriterFactoryImpl: Crate Writer FAILED !", -1);
    LOG4CXX_ERROR(WriterLogger(), "VrkFormatDataWriterFactoryImpl::CreateSingleWriter: *** Create Writer FAILED !");
    m_nLastError = kCreateFailed;
    return nullptr;
  }
  writer->SetReportHandler(handler);
  const int e = writer->Open(path, flags);
  if (e != 0) {
    if (handler) handler->Report(VrkCommon::kError, "VrkFormatDataWriterFactoryImpl: Writer::Open FAILED !", e);
    LOG4CXX_ERROR(WriterLogger(), "VrkFormatDataWriterFactoryImpl::CreateSingleWriter: *** Writer::Open FAILED [" << e << "] !");
    m_nLastError = kOpenFailed;
    return nullptr;
  }
  return writer;
}

std::unique_ptr<IVrkDataWriter> VrkFormatDataWriterFactoryImpl::CreateMultipleWriters(
    const std::vector<std::string>& targets, std::uint32_t minimum, std::uint32_t maximum,
    VrkCommon::IReportHandler* handler, std::uint32_t flags) {
  if (handler) handler->Report(VrkCommon::kInfo, "Creating MULTIPLE Writers", 0);
  auto multi = std::make_unique<CVrkFormatMultiWriter>(minimum, maximum, handler);
  for (const auto& t : targets)
    if (auto w = CreateSingleWriter(t, minimum, maximum, handler, flags)) multi->Add(std::move(w));
  if (multi->Count() == 0) {
    if (handler)
      handler->Report(VrkCommon::kError, "VrkFormatDataWriterFactoryImpl: MultipleWriter NOT Opened !",
                      VrkCommon::kCodeOpenFailed);
    LOG4CXX_ERROR(WriterLogger(), "VrkFormatDataWriterFactoryImpl::CreateMultipleWriters: *** MultipleWriter NOT Opened !");
  }
  return multi;
}
