// The colour generator's exports.
#include <log4cxx/logger.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "plugins/sources/VideoSource.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/vsrc_color/VideoColorInserter.h"
#include "toolbox/log/MultiLogFile.h"
#include "toolbox/log/TbxLog4cxx.h"
#include "toolbox/toolbox_version.h"

#define VSRC_EXPORT extern "C" __attribute__((visibility("default")))

VSRC_EXPORT uint32_t GetCodecVersion() { return kSourceCodecVersion; }

VSRC_EXPORT const char* GetCodecVersionString(char* buffer, unsigned size) {
  if (buffer == nullptr || size <= sizeof(kSourceCodecVersionText) - 1) return nullptr;
  std::memcpy(buffer, kSourceCodecVersionText, sizeof(kSourceCodecVersionText));
  return kSourceCodecVersionText;
}

VSRC_EXPORT IVideoSource* CreateVideoSource(const char*, const char* creationText) {
  SetSourcePluginName("vsrc_color");
  const log4cxx::LoggerPtr logger = SourceLogger();
  g_TbxLog->SetCallback(reinterpret_cast<std::uintptr_t>(logger.get()), &log4cxx::vrk::TbxLog);
  if (logger->isInfoEnabled()) {
    char version[16] = {};
    GetCodecVersionString(version, sizeof(version));
    LOG4CXX_INFO(logger, "Library Version :\n\t\t\tvsrc_color \t " << version << "\n\t\t\tVrkTbx \t "
                                                                    << VrkTbx::GetVersionString() << "\n");
  }
  return new (std::nothrow) CVideoColorInserter(creationText != nullptr ? creationText : "");
}
