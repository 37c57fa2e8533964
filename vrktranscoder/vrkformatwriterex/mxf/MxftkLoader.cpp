#include "vrktranscoder/vrkformatwriterex/mxf/MxftkLoader.h"

#include <log4cxx/logger.h>
#include <unistd.h>

#include <cstdio>

namespace mxftk = qvn::platform::mxftk;

namespace {

log4cxx::LoggerPtr LoaderLogger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrkedit.mxftkloader");
  return logger;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string MxftkTextToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

CMXFTKSDKLoader& CMXFTKSDKLoader::Instance() {
  static CMXFTKSDKLoader loader;
  return loader;
}

CMXFTKSDKLoader::CMXFTKSDKLoader(LogOpener opener) { Acquire(opener); }

CMXFTKSDKLoader::~CMXFTKSDKLoader() = default;

std::string CMXFTKSDKLoader::MutexName() {
  char name[32];
  std::snprintf(name, sizeof name, "MXFTk%08X", static_cast<unsigned>(::getpid()));
  return name;
}

void CMXFTKSDKLoader::Acquire(const LogOpener& opener) {
  m_bInitialized = false;
  m_pLog.reset();
  bool existed = false;
  auto mutex = mxftk::CreateProcessMutex(MutexName(), true, existed);
  if (!mutex) {
    LOG4CXX_ERROR(LoaderLogger(), "CMXFTKSDKLoader::Acquire: cannot create the toolkit mutex");
    return;
  }
  // An earlier module made it: wait for its start-up to end.
  if (existed) mutex->Lock();
  m_pLog = opener ? opener() : nullptr;
  if (m_pLog) {
    if (!existed) m_pLog->ClearAll();
    m_bInitialized = true;
  }
  mutex->Unlock();
  if (m_bInitialized) m_pMutex = std::move(mutex);
  else LOG4CXX_ERROR(LoaderLogger(), "CMXFTKSDKLoader::Acquire: the toolkit error log cannot be opened");
}

CMXFTKSDKLoader::CGlobalMutexLock::CGlobalMutexLock(mxftk::IProcessMutex* mutex) : m_pMutex(mutex) {
  if (m_pMutex) m_pMutex->Lock();
}

CMXFTKSDKLoader::CGlobalMutexLock::~CGlobalMutexLock() {
  if (m_pMutex) m_pMutex->Unlock();
}

bool CMXFTKSDKLoader::IsError(std::uint64_t ownerId) {
  CGlobalMutexLock lock(m_pMutex.get());
  if (!m_pLog) return true;
  if (!m_pLog->HasPending()) return false;
  const std::uint64_t thread = mxftk::CurrentThreadId();
  bool found = false;
  for (const auto& e : m_pLog->Entries()) {
    if (e.threadId == thread || (ownerId != 0 && e.ownerId == ownerId)) {
      LOG4CXX_WARN(LoaderLogger(), "** MxfTk Error: " << MxftkTextToUtf8(e.text));
      found = true;
    }
  }
  m_pLog->ClearThread(thread);
  if (ownerId != 0) m_pLog->ClearOwner(ownerId);
  return found;
}
