/*
 * Guards encoder use with a named mutex, locked in the constructor and unlocked in the destructor.
 * The process id is part of the name: process 4660 gets the suffix 00001234.
 */
#include "platform/codec/kit/lock/EncoderGlobalLock.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "platform/win32/NamedMutex.h"

namespace qvn::platform::codec::kit {

namespace {

// Made by the first user and kept for the rest of the process.
NamedMutex& ProcessMutex() {
  static NamedMutex mutex(EncoderGlobalLockName());
  return mutex;
}

}  // namespace

std::string EncoderGlobalLockName() {
  char name[40];
  std::snprintf(name, sizeof name, "McSDKEncGlobalLock%08X", static_cast<unsigned>(::getpid()));
  return name;
}

EncoderGlobalLock::EncoderGlobalLock() {
  // Abandoned also means the mutex is now owned, so it has to be unlocked like a normal lock.
  const WaitStatus status = ProcessMutex().Lock(kInfinite);
  if (status != WaitStatus::Signaled && status != WaitStatus::Abandoned)
    throw std::runtime_error("encoder lock " + EncoderGlobalLockName() + " not taken");
  m_owned = true;
}

EncoderGlobalLock::~EncoderGlobalLock() {
  if (m_owned) ProcessMutex().Unlock();
}

}  // namespace qvn::platform::codec::kit
