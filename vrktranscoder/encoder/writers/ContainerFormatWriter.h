#pragma once

// Base of the encoders' own writers, which take sample containers only.

#include <cstdint>

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

class CContainerFormatWriter : public CVrkFormatWriter {
 public:
  using CVrkFormatWriter::CVrkFormatWriter;
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override {
    return -1;
  }
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}
};
