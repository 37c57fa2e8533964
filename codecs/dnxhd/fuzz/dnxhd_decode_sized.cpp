// The DNxHD engine's sized decode entry on outside bytes.
//
// Input: one byte of choices (layout, decode type, whether the frame is padded
// with zeros to the coding units its header names), then the coded frame.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/dnxhd/DNxHDEngine.h"
#include "codecs/dnxhd/fuzz/one_worker.h"

namespace {
constexpr uint32_t kFourCCs[] = {0x32595559, 0x59565955, 0x46325559, 0x56555959, 0x46325959};

DNxHDEngineHandle MakeEngine() {
  DNxHDFuzzUseOneWorker();
  return DNxHDEngine_Create();
}

struct Aligned {
  explicit Aligned(size_t n) : size(n), p(static_cast<uint8_t*>(std::aligned_alloc(16, (n + 15) / 16 * 16 + 16))) {}
  ~Aligned() { std::free(p); }
  size_t size;
  uint8_t* p;
};

// A buffer of exactly n bytes, kept while the next input asks for the same
// size: a fresh frame and output of megabytes per input cost more in page
// faults than the decode.
Aligned& Buffer(std::unique_ptr<Aligned>& slot, size_t n) {
  if (!slot || slot->size != n) {
    slot.reset();
    slot = std::make_unique<Aligned>(n);
  }
  return *slot;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  ++data;
  --size;
  static DNxHDEngineHandle engine = MakeEngine();
  const uint32_t fourCC = kFourCCs[choice % 5];
  const uint32_t type = 1 + (choice / 5) % 3;
  size_t frameBytes = size;
  DNxHDFrameInfo info;
  if ((choice & 0x80) != 0 && size >= kDNxHDHeaderSize && DNxHDEngine_GetFrameInfo(engine, data, &info) == 0) {
    frameBytes = std::max(size, static_cast<size_t>(info.codingUnitSize) * 2);
  }
  static std::unique_ptr<Aligned> frameSlot, outSlot;
  Aligned& frame = Buffer(frameSlot, frameBytes);
  std::memcpy(frame.p, data, size);
  std::memset(frame.p + size, 0, frameBytes - size);
  size_t outBytes = 1920 * 1088 * 2;
  if (size >= kDNxHDHeaderSize && DNxHDEngine_GetFrameInfo(engine, frame.p, &info) == 0) {
    const size_t need = DNxHDEngine_OutputBytes(static_cast<uint32_t>(info.compressionId), fourCC, type);
    if (need != 0) outBytes = need;
  }
  Aligned& out = Buffer(outSlot, outBytes);
  DNxHDEngine_DecodeFrameSized(engine, frame.p, frameBytes, out.p, outBytes, fourCC, type);
  return 0;
}
