#pragma once

// The title effect's logger ("vrkedit.videofx.cg") and its lines, each with
// the operation's name and the source name as location.

#include <string>

#include <log4cxx/logger.h>

namespace cglog {

const log4cxx::LoggerPtr& Logger();
void Error(const char* source, const char* operation, const std::string& message);
void Info(const char* source, const char* operation, const std::string& message);
void Debug(const char* source, const char* operation, const std::string& message);
// printf-style text of a message.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cglog
