#pragma once

#include <log4cxx/logger.h>

namespace qvn::transcoders {
// The logger of the transcoders and the growing-file observer.
log4cxx::LoggerPtr Logger();
}  // namespace qvn::transcoders
