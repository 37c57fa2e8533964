#pragma once

#include <log4cxx/logger.h>

#include <cstdarg>
#include <string>

// The module's default logger ("quorvane.mxfmeta"): the clip-metadata classes
// log through it when their creator gives no logger.
log4cxx::LoggerPtr GetMxfMetaLogger();

// One line at the given level with a fixed source location (the class's file
// stem and the qualified method name, both string literals); nothing when the
// level is off. A null logger means the module's logger.
void MxfMetaLog(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, const char* pszFile,
                const char* pszFunction, const std::string& sMessage);
bool MxfMetaLogEnabled(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level);

// printf-style text of pszFormat with args (args is consumed).
std::string MxfMetaFormatV(const char* pszFormat, va_list args);
