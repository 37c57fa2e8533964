// The SDI source's exports.
#include <log4cxx/logger.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "plugins/sources/VideoSource.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/vsrc_sdi/SdiSource.h"

#define VSRC_EXPORT extern "C" __attribute__((visibility("default")))

VSRC_EXPORT uint32_t GetCodecVersion() { return kSourceCodecVersion; }

VSRC_EXPORT const char* GetCodecVersionString(char* buffer, unsigned size) {
  if (buffer == nullptr || size <= sizeof(kSourceCodecVersionText) - 1) return nullptr;
  std::memcpy(buffer, kSourceCodecVersionText, sizeof(kSourceCodecVersionText));
  return kSourceCodecVersionText;
}

VSRC_EXPORT IVideoSource* CreateVideoSource(const char*, const char* creationText) {
  SetSourcePluginName("vsrc_sdi");
  RedirectToolboxLogToSource();
  LOG4CXX_INFO(SourceLogger(), SourceCreationBanner("vsrc_sdi"));
  return new (std::nothrow) CBufferizedVideoSdiDecoder(creationText != nullptr ? creationText : "");
}
