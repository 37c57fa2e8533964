#include "mmemixer/CacheFlusher.h"

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/plugin/Plugin.h"

namespace CacheFlusher {
namespace Internal {

namespace {
std::string ErrorTail(int error) { return " [error : " + std::to_string(error) + " ]"; }
}  // namespace

CEffectCacheFlusher::CEffectCacheFlusher(const char* library, const char* exportName, const char* flushFailed)
    : m_library(library), m_export(exportName), m_flushFailed(flushFailed) {}

CEffectCacheFlusher::~CEffectCacheFlusher() {
  if (m_hLibrary != nullptr) qvn::platform::plugin::ClosePlugin(m_hLibrary);
}

void CEffectCacheFlusher::Bind() {
  namespace plugin = qvn::platform::plugin;
  try {
    std::string why;
    m_hLibrary = plugin::OpenPlugin(m_library, why);
    if (m_hLibrary == nullptr) {
      const int error = plugin::ResolvePlugin(m_library).empty() ? ENOENT : ENOEXEC;
      throw std::runtime_error(std::string("Failed to Load library ") + m_library + ErrorTail(error));
    }
    m_pFlush = reinterpret_cast<FlushFn>(plugin::FindSymbol(m_hLibrary, m_export));
    if (m_pFlush == nullptr)
      throw std::runtime_error(std::string("Failed to Get Proc Address (\"") + m_export + "\")" + ErrorTail(ENOENT));
  } catch (const std::exception& e) {
    if (m_hLibrary != nullptr) plugin::ClosePlugin(std::exchange(m_hLibrary, nullptr));
    m_pFlush = nullptr;
    throw std::runtime_error(std::string("Failed to initialize dll ") + m_library + ", error = " + e.what());
  }
}

void CEffectCacheFlusher::Flush() {
  try {
    if (m_pFlush == nullptr) Bind();
    m_pFlush();
  } catch (const std::exception& e) {
    if (m_hLibrary != nullptr) qvn::platform::plugin::ClosePlugin(std::exchange(m_hLibrary, nullptr));
    m_pFlush = nullptr;
    throw std::runtime_error(std::string(m_flushFailed) + e.what());
  }
}

CKmCacheFlusher::CKmCacheFlusher()
    : CEffectCacheFlusher("Keyblend.dll", "FlushKMCache", "Failed to flush KM cache error = ") {}

CKmtCacheFlusher::CKmtCacheFlusher()
    : CEffectCacheFlusher("KeyblendTr.dll", "FlushKMTCache", "Failed to flush KMT cache error = ") {}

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
