#pragma once

#include <log4cxx/logger.h>
#include <log4cxx/spi/location/locationinfo.h>

#include <sstream>

namespace zok::muxersmooth {
// The library's logger "vrkedit.zokMuxerMicrosoft".
const log4cxx::LoggerPtr& Log();
}  // namespace zok::muxersmooth

// Logs MSG with WHERE ("Class::Method") as the location's method name; the
// message text stays exactly as written.
#define SSW_LOG(level, where, msg)                                                                      \
  do {                                                                                                  \
    const auto& ssw_logger = ::zok::muxersmooth::Log();                                                 \
    if (ssw_logger->isEnabledFor(level)) {                                                              \
      std::ostringstream ssw_text;                                                                      \
      ssw_text << msg;                                                                                  \
      ssw_logger->forcedLog(level, ssw_text.str(), ::log4cxx::spi::LocationInfo(__FILE__, __FILE__, where, __LINE__)); \
    }                                                                                                   \
  } while (0)
#define SSW_ERROR(where, msg) SSW_LOG(::log4cxx::Level::getError(), where, msg)
#define SSW_WARN(where, msg) SSW_LOG(::log4cxx::Level::getWarn(), where, msg)
#define SSW_INFO(where, msg) SSW_LOG(::log4cxx::Level::getInfo(), where, msg)
