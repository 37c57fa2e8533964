#pragma once

// The library's logger, "zok.AudioDecoderMpeg", obtained when the library is
// loaded.

#include <log4cxx/logger.h>

#include <string>

namespace zok::m2a {

log4cxx::LoggerPtr Logger();

// An error at location (a source area such as "Audio\\M2ADecoder") and
// method, formatted only when the error level is enabled.
template <class MakeText>
void LogError(const char* location, const char* method, MakeText&& makeText) {
    const log4cxx::LoggerPtr& logger = Logger();
    if (logger && logger->isErrorEnabled()) {
        const std::string text = makeText();
        logger->forcedLog(log4cxx::Level::getError(), text, log4cxx::spi::LocationInfo(location, location, method, 0));
    }
}

}  // namespace zok::m2a
