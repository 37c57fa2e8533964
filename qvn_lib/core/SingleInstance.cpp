/*
 * Takes a named mutex without waiting and reports whether the program must refuse to start; the
 * destructor releases it if it was taken.
 */
#include "qvn_lib/core/SingleInstance.h"

#include <log4cxx/logger.h>

#include "platform/win32/NamedMutex.h"
#include "toolbox/log/Loggers.h"

namespace {

using VrkTbx::Log::GuiLog;

bool Refuse(const char* text, const std::string& why, std::string* message) {
  LOG4CXX_ERROR(GuiLog(), text << why);
  if (message) *message = text;
  return true;
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(std::string name) : m_name(std::move(name)) {}

SingleInstanceLock::~SingleInstanceLock() {
  if (m_owned) m_mutex->Unlock();
}

bool SingleInstanceLock::IsAppAlreadyRunning(std::string* message) {
  // An owner asks no second time, which keeps one Lock paired with the one Unlock of the
  // destructor.
  if (m_owned) return false;
  try {
    if (!m_mutex) m_mutex = std::make_unique<qvn::platform::NamedMutex>(m_name);
  } catch (const std::exception& e) {
    return Refuse("Error creating file mapping", std::string(" (") + e.what() + ")", message);
  }
  switch (m_mutex->Lock(0)) {
    case qvn::platform::WaitStatus::Signaled:
    // Abandoned means that the last owner ended without unlocking; the lock has passed to this
    // process all the same.
    case qvn::platform::WaitStatus::Abandoned:
      m_owned = true;
      return false;
    case qvn::platform::WaitStatus::TimedOut:
      return Refuse("Application is already running.", "", message);
    default:
      return Refuse("Error creating file mapping", " (the lock cannot be taken)", message);
  }
}
