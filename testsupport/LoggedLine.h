#pragma once

// A log event's message as the program's log layer writes it: through the
// masking layout every appender of the program has (its secrets masked).
// For tests whose appenders collect events themselves.

#include <memory>
#include <string>

#include <log4cxx/helpers/pool.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/spi/loggingevent.h>

#include "toolbox/log/SecretMasking.h"

namespace qvn::testsupport {

inline std::string AsLogged(const log4cxx::spi::LoggingEventPtr& event) {
  static const auto layout =
      std::make_shared<log4cxx::vrk::MaskingLayout>(std::make_shared<log4cxx::PatternLayout>("%m"));
  log4cxx::helpers::Pool pool;
  log4cxx::LogString line;
  layout->format(line, event, pool);
  return line;
}

}  // namespace qvn::testsupport
