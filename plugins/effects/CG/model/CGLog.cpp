#include "plugins/effects/CG/model/CGLog.h"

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
