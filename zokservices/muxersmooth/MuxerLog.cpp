#include "zokservices/muxersmooth/MuxerLog.h"

namespace zok::muxersmooth {
namespace {
// Created when the library loads.
const log4cxx::LoggerPtr g_logger = log4cxx::Logger::getLogger("vrkedit.zokMuxerMicrosoft");
}  // namespace
const log4cxx::LoggerPtr& Log() { return g_logger; }
}  // namespace zok::muxersmooth
