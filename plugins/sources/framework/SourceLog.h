#pragma once

// The logger of the plug-in this framework is linked into (each plug-in holds
// its own copy): "vrkedit.videodecoder." and the plug-in's name once the
// plug-in has named itself, else "vrkedit.videodecoder".

#include <log4cxx/logger.h>

#include <string>

log4cxx::LoggerPtr SourceLogger();
void SetSourcePluginName(const std::string& pluginName);
