#pragma once

// The three exports of a video source plug-in, defined once for every
// plug-in: QVN_VIDEO_SOURCE_EXPORTS("vsrc_x", CMySource) in one source file
// of the module. CreateVideoSource names the plug-in's logger, sends the
// toolbox lines to it, logs the creation banner and makes CMySource from the
// creation text (null when memory runs out).

#include <log4cxx/logger.h>

#include <cstdint>
#include <new>

#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/framework/SourceLog.h"

#define QVN_VIDEO_SOURCE_EXPORTS(pluginName, SourceClass)                                                     \
  extern "C" __attribute__((visibility("default"))) uint32_t GetCodecVersion() { return kSourceCodecVersion; } \
  extern "C" __attribute__((visibility("default"))) const char* GetCodecVersionString(char* buffer,            \
                                                                                      unsigned size) {         \
    return CopySourceCodecVersionString(buffer, size);                                                         \
  }                                                                                                            \
  extern "C" __attribute__((visibility("default"))) IVideoSource* CreateVideoSource(const char*,              \
                                                                                    const char* creationText) { \
    SetSourcePluginName(pluginName);                                                                           \
    RedirectToolboxLogToSource();                                                                              \
    LOG4CXX_INFO(SourceLogger(), SourceCreationBanner(pluginName));                                            \
    return new (std::nothrow) SourceClass(creationText != nullptr ? creationText : "");                        \
  }
