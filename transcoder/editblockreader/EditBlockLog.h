/*
 * Gives the navigator and the readers one common logger.
 */
#pragma once

#include <log4cxx/logger.h>

namespace VrkEditBlockReader {

log4cxx::LoggerPtr EditBlockLogger();

}  // namespace VrkEditBlockReader
