/*
 * Holds the process-wide decoder maker, which SetMaker replaces and Create copies under the same
 * mutex.
 */
#include "transcoder/base/VideoDecoderEx.h"

#include <mutex>

namespace {
std::mutex& MakerLock() {
  static std::mutex m;
  return m;
}
// A function-local static is built on first use, so calls made during static initialisation find
// it ready.
CVideoDecoderEx::Maker& TheMaker() {
  static CVideoDecoderEx::Maker maker;
  return maker;
}
}  // namespace

std::shared_ptr<CVideoDecoderEx> CVideoDecoderEx::Create(std::int32_t videoType) {
  Maker maker;
  {
    std::lock_guard<std::mutex> lock(MakerLock());
    maker = TheMaker();
  }
  return maker ? maker(videoType) : nullptr;
}

void CVideoDecoderEx::SetMaker(Maker maker) {
  std::lock_guard<std::mutex> lock(MakerLock());
  TheMaker() = std::move(maker);
}
