#pragma once
// Grab decoders made by the grab writer tests' adapter.

#include <cstdint>
#include <memory>

#include "transcoder/grabs/tests/GrabWriterTestSupport.h"

namespace grabtest {

inline CVideoDecoderEx::Maker AdapterDecoders() {
  return [](qvn::media::OvxVideoCodec codec) {
    return std::make_shared<grabstest::AdapterDecoderEx>(qvn::media::Code(codec));
  };
}

}  // namespace grabtest
