#pragma once

#include <string>

#include "toolbox/timecode/VideoSystem.h"

// Parameters of an aspect-ratio conversion effect.
class CArcParameters {
 public:
  CArcParameters() = default;
  virtual ~CArcParameters() = default;

  // Reads "//config[1]" of an effect configuration: "cvt" (conversion) and
  // "voffs" (lines of 288, conversions 0 and 1) or "hoffs" (pixels of 720,
  // conversions 2 and 3). Throws std::runtime_error for text that does not
  // parse or holds no config element; the fields then stay -1 and 0.
  void ReadFromXML(const std::string& text);

  // -1: none read, the options are chosen automatically; else 0 to 3.
  int m_nConversion = -1;
  // Ten-thousandths of the picture (1250 is 12.5 %).
  int m_nFramingOffset = 0;
};

// Option texts a mixer appends to a source's options; every option starts
// with a blank. Resolution codes: 1 720x480, 2 720x576, 3 1280x720,
// 4 1920x1080, 5 3840x2160, 17 352x240, 18 352x288. Aspect codes: 2 4:3,
// 3 16:9, anything else not given.
std::string BuildSourceOutputOptions(int resolution, VrkTbx::VideoSystem vs, int aspectIn, int aspectOut,
                                     const CArcParameters& params);
std::string BuildOutputSizeOptions(int resolution);
std::string BuildScanTypeOptions(int resolution, VrkTbx::VideoSystem vs);
std::string BuildAspectRatioOptions(int resolution, VrkTbx::VideoSystem vs, int aspectIn, int aspectOut,
                                    const CArcParameters& params);
std::string BuildAutoAspectRatioOptions(int resolution, int aspectIn, int aspectOut);
std::string BuildAspect43SourceOptions(const CArcParameters& params);
std::string BuildAspect169SourceOptions(int resolution, const CArcParameters& params);
std::string BuildFramingOptions(const CArcParameters& params);
