// The header metadata updater's walk over arbitrary bytes, with listed tags
// and a hook that looks items up in every set met. Seed: the header
// template the build generates (qvn_generate_imx_templates).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrktranscoder/vrkformatwriterex/mxf/MXFMetaDataUpdater.h"

namespace {

class Probe : public CMXFMetaDataUpdater {
 protected:
  void OnSet(const std::uint8_t*, std::uint8_t* value, std::size_t length) override {
    for (const std::uint16_t tag : {0x3C0A, 0x4403, 0x1101, 0x3F01}) {
      std::size_t n = 0;
      if (std::uint8_t* item = FindItem(value, length, tag, &n)) {
        for (std::size_t i = 0; i < n; ++i) item[i] ^= 0x5A;
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  Probe p;
  const std::uint8_t value[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  p.SetTag(0x0202, value, 8);
  p.SetTag(0x3001, value, 8);
  p.SetTag(0x3004, value, 16);
  std::uint8_t* cursor = bytes.data();
  const std::size_t walked = p.Update(cursor, bytes.size());
  if (walked > bytes.size() || cursor != bytes.data() + walked) __builtin_trap();
  return 0;
}
