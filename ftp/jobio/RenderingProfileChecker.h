#pragma once

#include <cstdint>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codec/ResolutionCode.h"

namespace MSXMLWrapper2 {
class CXml;
}

namespace qvn::jobio {

// The fields of a destination's encoder profile that decide whether its
// source can be rewrapped; the profile parser fills them.
struct RenderingProfile {
  bool bRewrappable = false;
  bool bForceRender = false;
  qvn::media::VideoDataType nVideoCodec = qvn::media::VideoDataType::kUnknown;
  bool bHD = false;
  // kUnknown: none given.
  qvn::media::ResolutionCode nTargetResolution = qvn::media::ResolutionCode::kUnknown;
  // The number after "@" in the target resolution; 0 when none.
  int32_t nTargetSize = 0;
  qvn::media::WrapperType nWrapperType = qvn::media::WrapperType::kUnset;
  int32_t nScanMode = 0;  // 0 any, 1 interlaced, 2 progressive
};

struct SourceVideoDescription {
  qvn::media::VideoDataType nCodec = qvn::media::VideoDataType::kUnknown;
  qvn::media::ResolutionCode nResolution = qvn::media::ResolutionCode::kUnknown;
  bool bProgressive = false;
};

// Decides whether a destination marked for rendering can take the source's
// compressed video unchanged. Every failing rule logs why.
class RenderingProfileChecker {
 public:
  static bool CanRewrap(RenderingProfile profile, const SourceVideoDescription& source, int32_t nSourceBitrate,
                        int32_t nSourceSize, bool bSuperMotionClip, bool bSuperMotionCodec, bool bAllFrameMode);

  static bool IsNotResizedMjpeg(const RenderingProfile& profile, int32_t nSourceSize);
  static bool IsNotMjpegProxyOpatom(const RenderingProfile& profile);
  static bool IsVideoResolutionCompatible(const RenderingProfile& profile, const SourceVideoDescription& source);
  static bool IsSuperMotionCompatibleForRewrap(bool bSuperMotionClip, bool bSuperMotionCodec, bool bAllFrameMode,
                                               const RenderingProfile& profile);
  static bool IsCodecCompatibl(bool bValue);
  static bool IsXDCamHD50orNotXDCamHD(const SourceVideoDescription& source, int32_t nSourceBitrate);
  static bool IsRewrappable(bool bValue);
  static bool IsNotForceRender(bool bValue);
  static bool IsScanModeCompatible(const SourceVideoDescription& source, const RenderingProfile& profile);
};

inline constexpr const char* kEncoderNamespace = "http://www.vrksystems.example/XMLSchema/Encoders/";

// A copy of `sText` with every occurrence of `sPattern` removed.
std::string ReplaceAll(const std::string& sPattern, const std::string& sText);
// Drops the encoder namespace declaration (either quote style) so that the
// profile queries work without namespaces.
std::string StripEncoderNamespace(const std::string& sText);
bool LoadEncoderProfileXml(MSXMLWrapper2::CXml& xml, const std::string& sText);
// Reads the file as bytes; a UTF-8 byte-order mark is dropped and the text
// goes to the parser as UTF-8.
bool LoadEncoderProfileFile(MSXMLWrapper2::CXml& xml, const std::string& sPath);

}  // namespace qvn::jobio
