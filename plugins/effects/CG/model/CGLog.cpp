/*
 * Sends text to one shared log4cxx logger, with the level checked in a common helper before
 * anything is logged. The message arrives as a finished string, so its formatting is paid for even
 * when the level is off.
 */
#include "plugins/effects/CG/model/CGLog.h"

#include <cstdarg>
#include <cstdio>

#include <log4cxx/level.h>
#include <log4cxx/spi/location/locationinfo.h>

namespace cglog {

namespace {

void Write(const log4cxx::LevelPtr& level, const char* source, const char* operation, const std::string& message) {
  const log4cxx::LoggerPtr& logger = Logger();
  if (!logger->isEnabledFor(level)) return;
  logger->forcedLog(level, message, log4cxx::spi::LocationInfo(source, source, operation, 0));
}

}  // namespace

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  // This pass only measures, and it uses up args, so the second pass needs its own copy. For "%d"
  // with 42, n is 2 and 3 bytes may be written, the last being the string's own terminator. An
  // error or empty result gives an empty string.
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0u, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

const log4cxx::LoggerPtr& Logger() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrkedit.videofx.cg");
  return logger;
}

void Error(const char* source, const char* operation, const std::string& message) {
  Write(log4cxx::Level::getError(), source, operation, message);
}
void Info(const char* source, const char* operation, const std::string& message) {
  Write(log4cxx::Level::getInfo(), source, operation, message);
}
void Debug(const char* source, const char* operation, const std::string& message) {
  Write(log4cxx::Level::getDebug(), source, operation, message);
}

}  // namespace cglog
