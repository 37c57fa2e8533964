// The audio source's exports.
#include <cstdint>
#include <new>

#include "vrkdatareader/targets/AudioSource.h"
#include "plugins/sources/asrc_dv/AudioDvDecoder.h"
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/framework/SourceLog.h"

// C linkage keeps the exported names unmangled, so a host can look them up with dlsym.
#define ASRC_EXPORT extern "C" __attribute__((visibility("default")))

ASRC_EXPORT uint32_t GetCodecVersion() { return kSourceCodecVersion; }

ASRC_EXPORT const char* GetCodecVersionString(char* buffer, unsigned size) {
  return CopySourceCodecVersionString(buffer, size);
}

// The first argument is ignored. A failed allocation gives null instead of an exception, so the
// caller checks the pointer.
ASRC_EXPORT IAudioSource* CreateAudioSource(const char*, const char* options) {
  return new (std::nothrow) CAudioDvDecoder(options);
}
