#pragma once

// The library's logger, "zok.MC", obtained when the library is loaded.

#include <log4cxx/logger.h>

#include <string>

namespace zok::mc {

log4cxx::LoggerPtr Logger();

void LogWarning(const char* method, const std::string& text);

}  // namespace zok::mc
