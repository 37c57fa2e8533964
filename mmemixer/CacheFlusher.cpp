#include "mmemixer/CacheFlusher.h"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include "mediavocab/codec/MediaRegistry.h"

using qvn::media::EffectFileName;
using qvn::media::EffectModule;

namespace CacheFlusher {
namespace Internal {

namespace {
std::string ErrorTail(int error) { return " [error : " + std::to_string(error) + " ]"; }
}  // namespace

CEffectCacheFlusher::CEffectCacheFlusher(const char* library, const char* exportName, const char* flushFailed,
                                         std::vector<std::filesystem::path> folders)
    : m_library(library), m_export(exportName), m_flushFailed(flushFailed), m_folders(std::move(folders)) {}

CEffectCacheFlusher::~CEffectCacheFlusher() = default;

void CEffectCacheFlusher::Bind() {
  namespace plugin = qvn::platform::plugin;
  try {
    plugin::LoadError error;
    m_hLibrary = plugin::LoadedModule::Open({m_library, "effect cache", {m_export}, {}, {}}, m_folders, error);
    if (error.failure == plugin::LoadFailure::kEntryMissing)
      throw std::runtime_error(std::string("Failed to Get Proc Address (\"") + m_export + "\")" + ErrorTail(ENOENT));
    if (m_hLibrary == nullptr) {
      const int code = error.failure == plugin::LoadFailure::kNotInstalled ? ENOENT : ENOEXEC;
      throw std::runtime_error(std::string("Failed to Load library ") + m_library + ErrorTail(code));
    }
    m_pFlush = m_hLibrary->EntryAs<FlushFn>(m_export);
  } catch (const std::exception& e) {
    m_hLibrary.reset();
    m_pFlush = nullptr;
    throw std::runtime_error(std::string("Failed to initialize dll ") + m_library + ", error = " + e.what());
  }
}

void CEffectCacheFlusher::Flush() {
  try {
    if (m_pFlush == nullptr) Bind();
    m_pFlush();
  } catch (const std::exception& e) {
    m_hLibrary.reset();
    m_pFlush = nullptr;
    throw std::runtime_error(std::string(m_flushFailed) + e.what());
  }
}

CKmCacheFlusher::CKmCacheFlusher(std::vector<std::filesystem::path> folders)
    : CEffectCacheFlusher(EffectFileName(EffectModule::kKeyblend), "FlushKMCache", "Failed to flush KM cache error = ", std::move(folders)) {}

CKmtCacheFlusher::CKmtCacheFlusher(std::vector<std::filesystem::path> folders)
    : CEffectCacheFlusher(EffectFileName(EffectModule::kKeyblendTr), "FlushKMTCache", "Failed to flush KMT cache error = ",
                          std::move(folders)) {}

}  // namespace Internal

CCacheFlusher::CCacheFlusher(log4cxx::LoggerPtr logger, std::shared_ptr<Internal::IEffectCacheFlusher> kmFlusher,
                             std::shared_ptr<Internal::IEffectCacheFlusher> kmtFlusher)
    : m_logger(std::move(logger)), m_kmFlusher(std::move(kmFlusher)), m_kmtFlusher(std::move(kmtFlusher)) {}

namespace {
void LogFailure(const log4cxx::LoggerPtr& logger, const std::string& text) {
  if (logger == nullptr || !logger->isErrorEnabled()) return;
  logger->forcedLog(log4cxx::Level::getError(), text,
                    log4cxx::spi::LocationInfo("CacheFlusher", "CacheFlusher", "CacheFlusher::CCacheFlusher::FlushCache",
                                               __LINE__));
}
}  // namespace

void CCacheFlusher::FlushCache() {
  try {
    if (m_kmFlusher) m_kmFlusher->Flush();
  } catch (const std::exception& e) {
    LogFailure(m_logger, std::string("FAILED to flush km cache, error = ") + e.what());
  }
  try {
    if (m_kmtFlusher) m_kmtFlusher->Flush();
  } catch (const std::exception& e) {
    LogFailure(m_logger, std::string("FAILED to flush kmt cache, error = ") + e.what());
  }
}

}  // namespace CacheFlusher
