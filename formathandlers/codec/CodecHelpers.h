#pragma once

// Rates of the video systems and the codec parameters that only the coded
// frame tells.

#include <cstdint>
#include <memory>

#include "toolbox/timecode/VideoSystem.h"

namespace zok {
class ISample;
}

// A time base: one unit lasts numerator / denominator seconds. Never reduced.
struct Rational {
  uint32_t numerator;
  uint32_t denominator;

  // Throws std::runtime_error ("numerator is 0" / "denominator is 0").
  Rational(uint32_t num, uint32_t den);
  // Equal quotients (within 2^-52): 1/50 == 2/100.
  bool operator==(const Rational& other) const;
};

// Time base of one unit of a video system: fields, or frames when FRAME is
// set, each divided into MULTIPLIER slow-motion phases. MULTIPLIER 0 throws.
Rational MakeRateFromVideoSystem(VrkTbx::VideoSystem system, bool frame, uint32_t multiplier);

// Completes the codec parameters of a video sample from its bytes: VC-3
// quality, size and scan mode from the compression id; MPEG-2 temporal
// reference, picture type and GOP type from the last complete picture and GOP
// headers. Throws std::runtime_error when the sample does not match its
// content type or has no parameters.
void CompleteFrameParameters(const std::shared_ptr<zok::ISample>& sample);
