#pragma once

#include <log4cxx/logger.h>

namespace zok::sharedfilereaders {

// "vrkedit.sharedfilereaders.filereader", made when the library is loaded.
const log4cxx::LoggerPtr& Logger();

}  // namespace zok::sharedfilereaders
