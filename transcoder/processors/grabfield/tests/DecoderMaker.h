#pragma once
// Grab decoders made by the grab writer tests' adapter while alive.

#include <cstdint>
#include <memory>

#include "transcoder/grabs/tests/GrabWriterTestSupport.h"

namespace grabtest {

struct DecoderMaker {
  DecoderMaker() {
    CVideoDecoderEx::SetMaker([](int32_t type) { return std::make_shared<grabstest::AdapterDecoderEx>(type); });
  }
  ~DecoderMaker() { CVideoDecoderEx::SetMaker({}); }
};

}  // namespace grabtest
