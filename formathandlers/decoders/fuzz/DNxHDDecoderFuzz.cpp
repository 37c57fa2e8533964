// Bytes into the DNxHD decoder, in a 16-byte aligned buffer of exactly their
// size; the first byte picks the output layout, the decode type and one or
// three packing threads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/dnxhd/DNxHDEngine.h"
#include "codecs/dnxhd/fuzz/one_worker.h"
#include "formathandlers/decoders/DNxHDDecoder.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/intra/IntraCodecs.h"

// Engines decode on one worker thread (see one_worker.h).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DNxHDFuzzUseOneWorker();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 21)) return 0;
  const uint32_t layouts[] = {fourcc::YUY2, fourcc::UYVY, fourcc::YYUV, fourcc::YU2F, fourcc::YY2F};
  const size_t n = size - 1;
  auto* frame = static_cast<uint8_t*>(std::aligned_alloc(16, (n + 15) / 16 * 16));
  std::memcpy(frame, data + 1, n);
  CVideoTarget target(new CVideoFrameInfos());
  qvn::platform::codec::SetIntraDecodeThreads((data[0] & 8) != 0 ? 3 : 1);
  CDNxHDDecoder d;
  d.SetOutputFourCC(layouts[data[0] % 5]);
  d.SetDecodeType(1 + (data[0] >> 4) % 3);
  d.m_pTarget = &target;
  d.Decode(frame, static_cast<uint32_t>(n), CTimeCode());
  d.Decode(frame, static_cast<uint32_t>(n), CTimeCode());
  CVideoTarget a(new CVideoFrameInfos());
  d.UnpackFields(&a, nullptr, true);
  std::free(frame);
  return 0;
}
