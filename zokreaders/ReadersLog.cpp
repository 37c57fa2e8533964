/*
 * Creates one log4cxx logger at load time and shares it.
 */
#include "zokreaders/ReadersLog.h"

namespace zok::readers {

namespace {
const log4cxx::LoggerPtr g_logger = log4cxx::Logger::getLogger("zok.readers");
}  // namespace

log4cxx::LoggerPtr Logger() { return g_logger; }

}  // namespace zok::readers
