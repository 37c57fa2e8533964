// Bytes into the ProRes decoder: the first byte picks the single-field
// switch, whether the target keeps its picture between calls and one or three
// packing threads; the rest is one or two frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formathandlers/decoders/ProResDecoder.h"
#include "imaging/frame/YUVFrame.h"
#include "platform/codec/intra/IntraCodecs.h"

namespace {

// Every width and every height stays reachable, and so do the sizes the
// picture allocation refuses; pictures between the two, each one a fill and
// a copy of up to 128 MB per input, are left out.
constexpr uint64_t kMaxFuzzSamples = 0x10000;

bool PictureTooBigToFill(const uint8_t* frame, size_t size) {
  ProResFrameHeader h;
  if (!CProResDecoder::ParseFrameHeader(h, frame, static_cast<uint32_t>(size))) return false;
  const uint64_t samples = uint64_t{h.width} * h.height;
  return samples > kMaxFuzzSamples && samples <= CYUVFrame::kMaxSamples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 22)) return 0;
  if (PictureTooBigToFill(data + 1, size - 1)) return 0;
  CVideoTarget target(new CVideoFrameInfos());
  qvn::platform::codec::SetIntraDecodeThreads((data[0] & 16) != 0 ? 3 : 1);
  CProResDecoder d;
  // One worker on any machine: the decoder's threads start per input, one per
  // processor would be 15 on a CI runner (zok/core/prores/fuzz decodes on
  // two workers).
  d.m_nWorkers = 1;
  d.m_bSingleField = (data[0] & 1) != 0;
  d.m_pTarget = &target;
  std::vector<uint8_t> frame(data + 1, data + size);
  d.Decode(frame.data(), static_cast<uint32_t>(frame.size()), CTimeCode());
  if ((data[0] & 2) == 0) target.GetFrame()->Free();
  d.Decode(frame.data(), static_cast<uint32_t>(frame.size()), CTimeCode());
  CVideoTarget a(new CVideoFrameInfos());
  CVideoTarget b(new CVideoFrameInfos());
  d.UnpackFields(&a, (data[0] & 4) ? &b : nullptr, (data[0] & 8) != 0);
  return 0;
}
