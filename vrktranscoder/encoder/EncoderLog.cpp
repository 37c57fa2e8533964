/*
 * Keeps one logger, created on the first call and reused afterwards.
 */
#include "vrktranscoder/encoder/EncoderLog.h"

namespace VrkEncoder {

const log4cxx::LoggerPtr& EncoderLog() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrkedit.encoder");
  return logger;
}

}  // namespace VrkEncoder
