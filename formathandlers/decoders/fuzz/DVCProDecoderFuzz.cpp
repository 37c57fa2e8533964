// Bytes into the DVCPRO decoder. The decoder reads the registry once; the
// fuzzer points the data root at a folder of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/decoders/DVCProDecoder.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QUORVANE_ROOT", qvn::testsupport::FuzzScratchFolder("qvn-dvfuzz").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 21)) return 0;
  static auto* decoder = new CVDVCProDecoder(true);
  CVideoTarget target(new CVideoFrameInfos());
  decoder->m_pTarget = &target;
  std::vector<uint8_t> frame(data, data + size);
  decoder->Decode(frame.data(), static_cast<uint32_t>(frame.size()), CTimeCode());
  CVideoTarget a(new CVideoFrameInfos());
  CVideoTarget b(new CVideoFrameInfos());
  decoder->UnpackFields(&a, (size & 1) ? &b : nullptr, true);
  decoder->m_pTarget = nullptr;
  return 0;
}
