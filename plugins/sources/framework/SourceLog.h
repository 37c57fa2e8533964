#pragma once

// The logger of the plug-in this framework is linked into (each plug-in holds
// its own copy): "vrkedit.videodecoder." and the plug-in's name once the
// plug-in has named itself, else "vrkedit.videodecoder".

#include <log4cxx/logger.h>

#include <string>

log4cxx::LoggerPtr SourceLogger();
// An empty name gives back the framework's own logger.
void SetSourcePluginName(const std::string& pluginName);

// The audio plug-in's logger: "vrkedit.audiodecoder." and its name once named.
log4cxx::LoggerPtr AudioSourceLogger();
void SetAudioSourcePluginName(const std::string& pluginName);

// A media text as log lines show it: the passwords of the server logins it
// carries (server-clip addresses, FTP addresses) replaced by asterisks.
std::string LoggedMedia(const std::string& media);
std::string LoggedMedia(const char* media);

// The plug-in's toolbox log lines go to its logger at info level.
void RedirectToolboxLogToSource();
// The text a plug-in's CreateVideoSource logs at info level: "Library Version",
// its short name, its version text and the toolbox's.
std::string SourceCreationBanner(const std::string& shortName);
