#pragma once

// The per-process lock every encoder user closes its encoder under. It lives
// in a shared library, so every plug-in of the process takes the same one.

#include <string>

#include "platform_codec_lock_export.h"

namespace qvn::platform::codec::kit {

// "McSDKEncGlobalLock" and the process id in eight upper-case hex digits.
PLATFORM_CODEC_LOCK_API std::string EncoderGlobalLockName();

// Holds the lock from construction to destruction; waits without limit.
class PLATFORM_CODEC_LOCK_API EncoderGlobalLock {
 public:
  EncoderGlobalLock();
  ~EncoderGlobalLock();
  EncoderGlobalLock(const EncoderGlobalLock&) = delete;
  EncoderGlobalLock& operator=(const EncoderGlobalLock&) = delete;

 private:
  bool m_owned = false;
};

}  // namespace qvn::platform::codec::kit
