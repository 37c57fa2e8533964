#pragma once

// The library's logger, "zok.readers", obtained when the library is loaded.

#include <log4cxx/logger.h>

namespace zok::readers {
log4cxx::LoggerPtr Logger();
}  // namespace zok::readers
