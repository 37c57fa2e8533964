#pragma once

#include <log4cxx/logger.h>

namespace qvn::grabs {
// The logger of the grabs and thumbnail writers.
log4cxx::LoggerPtr Logger();
}  // namespace qvn::grabs
