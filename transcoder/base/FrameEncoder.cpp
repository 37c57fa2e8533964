/*
 * Keeps one process-wide encoder maker behind a mutex and builds encoders through it.
 */
#include "transcoder/base/FrameEncoder.h"

#include <mutex>

namespace {
std::mutex& MakerLock() {
  static std::mutex m;
  return m;
}
CFrameEncoder::Maker& TheMaker() {
  static CFrameEncoder::Maker maker;
  return maker;
}
}  // namespace

std::unique_ptr<CFrameEncoder> CFrameEncoder::Create(const std::shared_ptr<CVideoDecoderEx>& decoder,
                                                     const TranscodeSettings& settings) {
  // The maker is copied under the lock but called after its release, so a maker that itself calls
  // SetMaker does not deadlock.
  Maker maker;
  {
    std::lock_guard<std::mutex> lock(MakerLock());
    maker = TheMaker();
  }
  return maker ? maker(decoder, settings) : nullptr;
}

void CFrameEncoder::SetMaker(Maker maker) {
  std::lock_guard<std::mutex> lock(MakerLock());
  TheMaker() = std::move(maker);
}
