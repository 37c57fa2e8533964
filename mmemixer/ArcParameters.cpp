#include "mmemixer/ArcParameters.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "toolbox/timecode/VideoSystemTable.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

struct Resolution {
  int code;
  int width;
  int height;
};

constexpr Resolution kResolutions[] = {
    {1, 720, 480}, {2, 720, 576}, {3, 1280, 720}, {4, 1920, 1080}, {5, 3840, 2160}, {17, 352, 240}, {18, 352, 288},
};

const Resolution* FindResolution(int code) {
  for (const Resolution& r : kResolutions) {
    if (r.code == code) return &r;
  }
  return nullptr;
}

bool IsHd(int resolution) { return resolution == 3 || resolution == 4; }

// offset x 10000 / unit, truncated towards zero, kept inside int for offsets
// from outside.
int Offset(int offset, int unit) {
  const long long v = static_cast<long long>(offset) * 10000 / unit;
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

void CArcParameters::ReadFromXML(const std::string& text) {
  m_nConversion = -1;
  m_nFramingOffset = 0;
  MSXMLWrapper2::CXml xml;
  if (!xml.LoadXml(text.c_str())) {
    throw std::runtime_error("CArcParameters::::ReadFromXML - No valid config_string_utf8");
  }
  MSXMLWrapper2::CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
  if (!config || config->IsNull()) {
    throw std::runtime_error("CArcParameters::::ReadFromXML - No Result from xpath search");
  }
  auto childInt = [&](const char* name, int def) {
    MSXMLWrapper2::CXmlNodePtr child = config->GetChild(name);
    if (!child || child->IsNull()) return def;
    return child->GetIntValue(def);
  };
  m_nConversion = childInt("cvt", 0);
  if (m_nConversion == 0 || m_nConversion == 1) {
    m_nFramingOffset = Offset(childInt("voffs", 36), 288);
  } else if (m_nConversion == 2 || m_nConversion == 3) {
    m_nFramingOffset = Offset(childInt("hoffs", 90), 720);
  } else {
    m_nFramingOffset = 0;
  }
}

std::string BuildSourceOutputOptions(int resolution, VrkTbx::VideoSystem vs, int aspectIn, int aspectOut,
                                     const CArcParameters& params) {
  return BuildOutputSizeOptions(resolution) + BuildScanTypeOptions(resolution, vs) +
         BuildAspectRatioOptions(resolution, vs, aspectIn, aspectOut, params);
}

std::string BuildOutputSizeOptions(int resolution) {
  if (resolution == 0) return {};
  const Resolution* r = FindResolution(resolution);
  const int width = r != nullptr ? r->width : 0;
  const int height = r != nullptr ? r->height : 0;
  return " --outputwidth=" + std::to_string(width) + " --outputheight=" + std::to_string(height);
}

std::string BuildScanTypeOptions(int resolution, VrkTbx::VideoSystem vs) {
  switch (resolution) {
    case 1:
    case 2:
      return " --outputScantype=i";
    case 3:
    case 17:
    case 18:
      return " --outputScantype=p";
    case 4:
      return TcGetFieldsPerFrame(vs) == 1 ? " --outputScantype=p" : " --outputScantype=i";
    default:
      return {};
  }
}

std::string BuildAspectRatioOptions(int resolution, VrkTbx::VideoSystem /*vs*/, int aspectIn, int aspectOut,
                                    const CArcParameters& params) {
  const auto conversion = static_cast<unsigned>(params.m_nConversion);
  if (conversion > 3) return BuildAutoAspectRatioOptions(resolution, aspectIn, aspectOut);
  if (conversion == 2) return BuildAspect169SourceOptions(resolution, params);
  return BuildAspect43SourceOptions(params);
}

std::string BuildAutoAspectRatioOptions(int resolution, int aspectIn, int aspectOut) {
  std::string text;
  if (aspectIn == 2) {
    text += " --inputaspectratio=4:3";
  } else if (aspectIn == 3) {
    text += " --inputaspectratio=16:9";
  }
  if (IsHd(resolution) || aspectOut == 3) {
    text += " --outputaspectratio=16:9 --framing=letterbox";
  } else if (aspectOut == 2) {
    text += " --outputaspectratio=4:3";
  }
  return text;
}

std::string BuildAspect43SourceOptions(const CArcParameters& params) {
  return " --inputaspectratio=4:3 --outputaspectratio=16:9" + BuildFramingOptions(params);
}

std::string BuildAspect169SourceOptions(int resolution, const CArcParameters& params) {
  if (IsHd(resolution)) return " --inputaspectratio=16:9 --outputaspectratio=16:9";
  return " --inputaspectratio=16:9 --outputaspectratio=4:3" + BuildFramingOptions(params);
}

std::string BuildFramingOptions(const CArcParameters& params) {
  std::string text;
  if (params.m_nConversion == 1 || params.m_nConversion == 3) {
    text = " --framing=letterbox";
  } else if (params.m_nConversion == 0 || params.m_nConversion == 2) {
    text = " --framing=panscan";
  }
  return text + " --framingoffset=" + std::to_string(params.m_nFramingOffset);
}
