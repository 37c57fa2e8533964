// The colour generator's exports.
#include <log4cxx/logger.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "plugins/sources/VideoSource.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/vsrc_color/VideoColorInserter.h"

#define VSRC_EXPORT extern "C" __attribute__((visibility("default")))

VSRC_EXPORT uint32_t GetCodecVersion() { return kSourceCodecVersion; }

VSRC_EXPORT const char* GetCodecVersionString(char* buffer, unsigned size) {
  if (buffer == nullptr || size <= sizeof(kSourceCodecVersionText) - 1) return nullptr;
  std::memcpy(buffer, kSourceCodecVersionText, sizeof(kSourceCodecVersionText));
  return kSourceCodecVersionText;
}

VSRC_EXPORT IVideoSource* CreateVideoSource(const char*, const char* creationText) {
  SetSourcePluginName("vsrc_color");
  RedirectToolboxLogToSource();
  LOG4CXX_INFO(SourceLogger(), SourceCreationBanner("vsrc_color"));
  return new (std::nothrow) CVideoColorInserter(creationText != nullptr ? creationText : "");
}
