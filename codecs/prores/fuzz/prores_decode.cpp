// The ProRes engine on any bytes: the first byte picks the mode, the layout
// and the destination; the rest is the frame. Never a crash, never a write
// outside the destination (guard bytes after it stay as they were), only the
// engine's results.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/prores/ProResEngine.h"
#include "platform/codec/FourCC.h"

namespace {
class SerialRunner : public qvn::platform::codec::SliceRunner {
 public:
  int Width() const override { return 1; }
  void Run(int count, Job job, void* context) override {
    for (int i = 0; i < count; ++i) job(context, i, 0);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace codec = qvn::platform::codec;
  namespace engine = qvn::codecs::prores;
  if (size < 1) return 0;
  const auto scale = (data[0] & 1) != 0 ? codec::ProResScale::kFirstField : codec::ProResScale::kFull;
  // Destinations up to 1024 x 1024 keep the fuzzer's memory bounded.
  const int width = 64 << ((data[0] >> 2) & 3);
  const int height = 32 << ((data[0] >> 4) & 3);
  constexpr size_t kGuard = 64;
  const size_t bytes = static_cast<size_t>(width) * 2 * height;
  std::vector<uint8_t> out(bytes + kGuard, 0x5A);
  codec::PictureRows rows;
  rows.buffer = out.data();
  rows.rowBytes = static_cast<size_t>(width) * 2;
  rows.fourCC = (data[0] & 0x40) != 0 ? codec::MakeFourCC("YUY2") : codec::MakeFourCC("2vuy");
  rows.width = width;
  rows.height = height;
  SerialRunner runner;
  const int r = engine::DecodeFrame(data + 1, size - 1, rows, scale, runner);
  if (r != engine::kDecoded && r != engine::kInvalidFrame && r != engine::kSmallDestination &&
      r != engine::kDamaged && r != engine::kNotTaken)
    std::abort();
  for (size_t i = bytes; i < out.size(); ++i)
    if (out[i] != 0x5A) std::abort();
  return 0;
}
