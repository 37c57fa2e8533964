/*
 * Opens the toolkit's error log under a process-wide mutex and turns its entries into a yes or no
 * answer for a caller. Acquire runs in the constructor and keeps the mutex only when the log
 * opened. IsError later locks that kept mutex, logs the matching entries and clears them, so an
 * error is reported once.
 */
#include "vrktranscoder/vrkformatwriterex/mxf/MxftkLoader.h"

#include <log4cxx/logger.h>
#include <unistd.h>

#include <cstdio>

#include "toolbox/log/Loggers.h"
#include "toolbox/text/Utf16.h"

namespace mxftk = qvn::platform::mxftk;

namespace {

using VrkTbx::Log::MxftkLoaderLog;

}  // namespace

CMXFTKSDKLoader& CMXFTKSDKLoader::Instance() {
  static CMXFTKSDKLoader loader;
  return loader;
}

CMXFTKSDKLoader::CMXFTKSDKLoader(LogOpener opener) { Acquire(opener); }

CMXFTKSDKLoader::~CMXFTKSDKLoader() = default;

// The process id is written as eight hex digits: process 4660 gives MXFTk00001234.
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
    LOG4CXX_ERROR(MxftkLoaderLog(), "CMXFTKSDKLoader::Acquire: cannot create the toolkit mutex");
    return;
  }
  // An earlier module made it: wait for its start-up to end.
  if (existed) mutex->Lock();
  m_pLog = opener ? opener() : nullptr;
  if (m_pLog) {
    // Only the module that created the mutex empties the log; a later one would drop entries that
    // others have yet to read.
    if (!existed) m_pLog->ClearAll();
    m_bInitialized = true;
  }
  mutex->Unlock();
  if (m_bInitialized) m_pMutex = std::move(mutex);
  else LOG4CXX_ERROR(MxftkLoaderLog(), "CMXFTKSDKLoader::Acquire: the toolkit error log cannot be opened");
}

CMXFTKSDKLoader::CGlobalMutexLock::CGlobalMutexLock(mxftk::IProcessMutex* mutex) : m_pMutex(mutex) {
  if (m_pMutex) m_pMutex->Lock();
}

CMXFTKSDKLoader::CGlobalMutexLock::~CGlobalMutexLock() {
  if (m_pMutex) m_pMutex->Unlock();
}

bool CMXFTKSDKLoader::IsError(std::uint64_t ownerId) {
  CGlobalMutexLock lock(m_pMutex.get());
  // Without a log no step can be confirmed, so the answer is an error.
  if (!m_pLog) return true;
  if (!m_pLog->HasPending()) return false;
  const std::uint64_t thread = mxftk::CurrentThreadId();
  bool found = false;
  for (const auto& e : m_pLog->Entries()) {
    if (e.threadId == thread || (ownerId != 0 && e.ownerId == ownerId)) {
      LOG4CXX_WARN(MxftkLoaderLog(), "** MxfTk Error: " << VrkTbx::Text::Utf16ToUtf8(e.text));
      found = true;
    }
  }
  m_pLog->ClearThread(thread);
  if (ownerId != 0) m_pLog->ClearOwner(ownerId);
  return found;
}
