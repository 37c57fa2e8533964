// The tone source's exports, and the log path its last creation was given.
#include <cstdint>
#include <mutex>
#include <new>
#include <string>

#include "vrkdatareader/targets/AudioSource.h"
#include "plugins/sources/testdoubles/ToneAudioSource.h"

#define ASRC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_pathLock;
std::string g_lastLogPath = "(no creation)";
}  // namespace

ASRC_EXPORT uint32_t GetCodecVersion() { return kSourceCodecVersion; }

ASRC_EXPORT const char* GetCodecVersionString(char* buffer, unsigned size) {
  return CopySourceCodecVersionString(buffer, size);
}

ASRC_EXPORT IAudioSource* CreateAudioSource(const char* logPath, const char* options) {
  {
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_lastLogPath = logPath != nullptr ? logPath : "(null)";
  }
  return new (std::nothrow) CToneAudioSource(options);
}

// "(null)" when the last creation had no log path.
ASRC_EXPORT const char* ToneLastLogPath() {
  std::lock_guard<std::mutex> lock(g_pathLock);
  thread_local std::string copy;
  copy = g_lastLogPath;
  return copy.c_str();
}
