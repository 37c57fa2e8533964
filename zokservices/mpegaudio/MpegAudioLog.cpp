#include "zokservices/mpegaudio/MpegAudioLog.h"

namespace zok::m2a {

namespace {
// Taken when the library is loaded, kept until it is unloaded.
const log4cxx::LoggerPtr g_logger = log4cxx::Logger::getLogger("zok.AudioDecoderMpeg");
}  // namespace

log4cxx::LoggerPtr Logger() { return g_logger; }

}  // namespace zok::m2a
