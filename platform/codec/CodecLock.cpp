#include "platform/codec/CodecLock.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace qvn::platform::codec {
namespace {
// Zero means available, so the static starts in the right state.
std::array<std::atomic<bool>, static_cast<size_t>(CodecFamily::Count)>& Disabled() {
  static std::array<std::atomic<bool>, static_cast<size_t>(CodecFamily::Count)> flags{};
  return flags;
}
}  // namespace

std::mutex& ProcessCodecLock() {
  static std::mutex lock;
  return lock;
}

bool IsCodecAvailable(CodecFamily family) {
  const auto i = static_cast<size_t>(family);
  return i < Disabled().size() && !Disabled()[i].load();
}

void SetCodecAvailable(CodecFamily family, bool available) {
  const auto i = static_cast<size_t>(family);
  if (i < Disabled().size()) Disabled()[i].store(!available);
}

}  // namespace qvn::platform::codec
