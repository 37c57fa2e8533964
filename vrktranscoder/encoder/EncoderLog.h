#pragma once

#include <log4cxx/logger.h>

namespace VrkEncoder {

// The logger of the encoder framework, shared by every encoder of a plug-in.
const log4cxx::LoggerPtr& EncoderLog();

}  // namespace VrkEncoder
