#pragma once
// Grab decoders made by the grab writer tests' adapter.

#include <cstdint>
#include <memory>

#include "transcoder/grabs/tests/GrabWriterTestSupport.h"

namespace grabtest {

inline CVideoDecoderEx::Maker AdapterDecoders() {
  return [](int32_t type) { return std::make_shared<grabstest::AdapterDecoderEx>(type); };
}

}  // namespace grabtest
