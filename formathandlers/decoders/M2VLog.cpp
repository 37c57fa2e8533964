/*
 * Sends a decoder message to one log4cxx logger at the matching level, with the caller's source
 * and method as its location; a disabled level returns early.
 */
#include "formathandlers/decoders/M2VLog.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/location/locationinfo.h>

void M2VLog(DecoderLogLevel level, const char* source, const char* method, const std::string& text) {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
  log4cxx::LevelPtr lvl = log4cxx::Level::getInfo();
  if (level == DecoderLogLevel::Error) lvl = log4cxx::Level::getError();
  if (level == DecoderLogLevel::Warning) lvl = log4cxx::Level::getWarn();
  if (!logger->isEnabledFor(lvl)) return;
  // forcedLog makes no level check, so the test above decides.
  logger->forcedLog(lvl, text, log4cxx::spi::LocationInfo(source, source, method, 0));
}
