#include "zokservices/mc/McLog.h"

namespace zok::mc {

namespace {
// Taken when the library is loaded, kept until it is unloaded.
const log4cxx::LoggerPtr g_logger = log4cxx::Logger::getLogger("zok.MC");
}  // namespace

log4cxx::LoggerPtr Logger() { return g_logger; }

void LogWarning(const char* method, const std::string& text) {
    if (g_logger && g_logger->isWarnEnabled())
        g_logger->forcedLog(log4cxx::Level::getWarn(), text, log4cxx::spi::LocationInfo("Audio\\MC", "Audio\\MC", method, 0));
}

}  // namespace zok::mc
