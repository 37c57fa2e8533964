// Outside bytes into the H.264 decoder and its header analyses: the input
// is cut at its access unit delimiters and decoded unit by unit, then the
// picture is split into fields.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formathandlers/decoders/AVCIntraDecoder.h"
#include "formathandlers/decoders/M2VFrameInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  CAVCIntraDecoder decoder;
  zok::h264_header_struct header;
  decoder.AnalyseHeader(data, static_cast<uint32_t>(size), header);
  if (size > 1) decoder.AnalyseSequenceParameterSets(data + 1, static_cast<uint32_t>(size - 1), header);
  std::vector<size_t> cuts{0};
  for (size_t i = 1; i + 4 <= size && cuts.size() < 16; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 9) cuts.push_back(i);
  cuts.push_back(size);
  CVideoTarget target(new CM2VFrameInfo());
  decoder.m_pTarget = &target;
  for (size_t k = 0; k + 1 < cuts.size(); ++k)
    decoder.Decode(data + cuts[k], static_cast<uint32_t>(cuts[k + 1] - cuts[k]), CTimeCode());
  CVideoTarget first(new CM2VFrameInfo());
  decoder.UnpackFields(&first, nullptr, true);
  return 0;
}
