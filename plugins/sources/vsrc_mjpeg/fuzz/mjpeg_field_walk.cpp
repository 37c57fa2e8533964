// The two-field APP1 walk of the M-JPEG fields decoder: any sample gives no
// second field, a refusal, or an offset inside the sample; decoding it
// through the fields decoder never reads outside it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <log4cxx/logger.h>

#include "plugins/sources/vsrc_mjpeg/MJPEGSourceDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return true;
  }();
  (void)quiet;
  if (size > 1 << 20) return 0;
  // An exact copy, so reads past the sample show.
  const std::vector<uint8_t> sample(data, data + size);
  const uint32_t n = static_cast<uint32_t>(size);
  const int64_t offset = qvn::sources::mjpeg::SecondFieldOffset(sample.data(), n);
  if (offset < -1 || (offset > 0 && (offset < 2 || offset + 2 > static_cast<int64_t>(n)))) std::abort();
  static CMJPEGFieldsDecoder decoder(true);
  static CVideoTarget target(new CVideoFrameInfos());
  decoder.m_pTarget = &target;
  decoder.Decode(sample.data(), n, CTimeCode());
  return 0;
}
