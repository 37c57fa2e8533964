#include "toolbox/log/LogMutex.h"

#include <exception>

namespace VrkTbx::detail {

std::unique_ptr<qvn::platform::NamedMutex> CreateLogMutex(const std::string& sName) {
  try {
    return std::make_unique<qvn::platform::NamedMutex>(sName);
  } catch (const std::exception&) {
    return nullptr;
  }
}

CLogMutexLock::CLogMutexLock(qvn::platform::NamedMutex& m) : m_m(m) {
  auto s = m_m.Lock(qvn::platform::kInfinite);
  m_bOwned = s == qvn::platform::WaitStatus::Signaled || s == qvn::platform::WaitStatus::Abandoned;
}

CLogMutexLock::~CLogMutexLock() {
  if (m_bOwned) m_m.Unlock();
}

}  // namespace VrkTbx::detail
