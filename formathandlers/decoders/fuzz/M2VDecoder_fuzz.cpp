// Outside bytes into the MPEG-2 and IMX decoders: the input is cut at its
// picture start codes and fed picture by picture in reorder mode, then the
// last picture is split into fields and kept compressed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formathandlers/decoders/IMXDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<size_t> cuts{0};
  for (size_t i = 1; i + 4 <= size && cuts.size() < 16; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] == 0x00 || data[i + 3] == 0xB3)) cuts.push_back(i);
  cuts.push_back(size);
  CVsrc_imxDecoder decoder;
  CVideoTarget target(new CM2VFrameInfo());
  decoder.m_pTarget = &target;
  decoder.SetTarget(&target);
  decoder.SetReorderMode(1);
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const auto n = static_cast<uint32_t>(cuts[k + 1] - cuts[k]);
    decoder.DecodePicture(data + cuts[k], n, 0.0, static_cast<int>(k), 0, 0.0);
  }
  decoder.FlushHeldPicture();
  decoder.SetReorderMode(0);
  decoder.Decode(data, static_cast<uint32_t>(size), CTimeCode());
  CVideoTarget first(new CM2VFrameInfo());
  CVideoTarget second(new CM2VFrameInfo());
  decoder.UnpackFields(&first, &second, true);
  const CTimeCode tc(0, 0, 0, 0, false, VrkTbx::VS_PAL);
  CVideoTarget store(new CM2VFrameInfo());
  decoder.m_pTarget = &store;
  if (decoder.StoreCompressedFrame(data, static_cast<uint32_t>(size), &tc) == 0) decoder.UnpackFields(&first, nullptr, false);
  return 0;
}
