#include "platform/codec/CodecLock.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace qvn::platform::codec {
namespace {
// Zero means available, so the static starts in the right state.
std::array<std::atomic<bool>, static_cast<size_t>(CodecFamily::Count)>& Disabled() {
  static std::array<std::atomic<bool>, static_cast<size_t>(CodecFamily::Count)> flags{};
  return flags;
}

// Shared libraries that link the layer privately hold copies of its flags;
// the environment carries a switched-off family to every copy in the process.
std::string EnvName(size_t family) { return "QVN_CODEC_OFF_" + std::to_string(family); }
}  // namespace

std::mutex& ProcessCodecLock() {
  static std::mutex lock;
  return lock;
}

bool IsCodecAvailable(CodecFamily family) {
  const auto i = static_cast<size_t>(family);
  return i < Disabled().size() && !Disabled()[i].load() && std::getenv(EnvName(i).c_str()) == nullptr;
}

void SetCodecAvailable(CodecFamily family, bool available) {
  const auto i = static_cast<size_t>(family);
  if (i >= Disabled().size()) return;
  Disabled()[i].store(!available);
  if (available) {
    ::unsetenv(EnvName(i).c_str());
  } else {
    ::setenv(EnvName(i).c_str(), "1", 1);
  }
}

}  // namespace qvn::platform::codec
