// Bytes into the M-JPEG decoders: the first byte picks the decoder and its
// switches, the rest is the compressed frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formathandlers/decoders/MJPEGDecoder.h"

// Runs one M-JPEG decoder per input through a store or a decode, then a decode of the same frame
// and a field split, so the later calls meet whatever state the first one left. Return codes are
// ignored, as refused input is a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 21)) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> frame(data + 1, data + size);
  std::unique_ptr<CMJPEGDecoder> d;
  // The kind comes from the remainder and the switches from single bits of the same byte: 13 gives
  // 13 % 3 = 1, the single-field decoder, with true (bit 8) and false (bit 16).
  switch (mode % 3) {
    case 0: d = std::make_unique<CMJPEGFrameDecoder>((mode & 8) != 0); break;
    case 1: d = std::make_unique<CMJPEGSingleFieldDecoder>((mode & 8) != 0, (mode & 16) != 0); break;
    default: d = std::make_unique<CMJPEGMultiDecoder>((mode & 8) != 0, (mode & 16) != 0, (mode & 32) != 0); break;
  }
  CVideoTarget target(new CVideoFrameInfos());
  d->m_pTarget = &target;
  const CTimeCode tc(0, 0, 0, 0, (mode & 64) != 0, VrkTbx::VS_PAL);
  if (mode & 128) {
    d->StoreCompressedFrame(frame.data(), static_cast<uint32_t>(frame.size()), &tc);
  } else {
    d->Decode(frame.data(), static_cast<uint32_t>(frame.size()), tc);
  }
  d->Decode(frame.data(), static_cast<uint32_t>(frame.size()), tc);
  CVideoTarget a(new CVideoFrameInfos());
  CVideoTarget b(new CVideoFrameInfos());
  d->UnpackFields(&a, (mode & 4) ? &b : nullptr, true);
  return 0;
}
