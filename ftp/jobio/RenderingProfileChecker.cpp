/*
 * Decides whether a source's compressed video can be taken over by a destination without encoding
 * it again, and loads the encoder profile XML. CanRewrap passes the profile and the source
 * description through a row of independent rules; a rule returns true, or logs its reason through
 * Fail and returns false. The loaders form a chain: the file loader reads and trims the bytes, the
 * text loader strips the namespace declaration by way of ReplaceAll, and the parser gets the rest.
 * The functions keep no state between calls, so the rules can also be called singly.
 */
#include "ftp/jobio/RenderingProfileChecker.h"

#include <fstream>
#include <iterator>

#include "ftp/jobio/JobIoLog.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "platform/paths/below_root.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace qvn::jobio {
namespace {

constexpr const char* kSource = "RenderingProfileChecker";

// The result is always false, so a rule can log and refuse in one return statement. The level is
// info because a refusal is a normal outcome.
bool Fail(const char* pszOperation, const char* pszMessage) {
  QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getInfo(), kSource, pszOperation, pszMessage);
  return false;
}

using qvn::media::Code;
using qvn::media::VideoDataType;
using qvn::media::WrapperType;

bool IsMjpeg(VideoDataType nCodec) { return qvn::media::IsFullSizeMjpeg(nCodec); }

}  // namespace

bool RenderingProfileChecker::CanRewrap(RenderingProfile profile, const SourceVideoDescription& source,
                                        int32_t nSourceBitrate, int32_t nSourceSize, bool bSuperMotionClip,
                                        bool bSuperMotionCodec, bool bAllFrameMode) {
  // All rules run so that every reason is logged.
  bool bOk = IsNotResizedMjpeg(profile, nSourceSize);
  // The rule call stands left of && on purpose: with bOk on the left, the first refusal would
  // short-circuit the later rules and their reasons would be missing from the log.
  bOk = IsNotMjpegProxyOpatom(profile) && bOk;
  bOk = IsVideoResolutionCompatible(profile, source) && bOk;
  bOk = IsSuperMotionCompatibleForRewrap(bSuperMotionClip, bSuperMotionCodec, bAllFrameMode, profile) && bOk;
  // The comparison is made here and the rule is called with false just to log the refusal.
  // Equality is exact, so two codecs that are both kUnknown count as equal.
  if (profile.nVideoCodec != source.nCodec) bOk = IsCodecCompatibl(false) && bOk;
  bOk = IsXDCamHD50orNotXDCamHD(source, nSourceBitrate) && bOk;
  if (!profile.bRewrappable) bOk = IsRewrappable(false) && bOk;
  if (profile.bForceRender) bOk = IsNotForceRender(false) && bOk;
  bOk = IsScanModeCompatible(source, profile) && bOk;
  return bOk;
}

// A size of 0 on either side means there is nothing to compare, and the rule passes. For an MJPEG
// profile, target 10 with source 20 is refused, while 10 with 10 or 0 with 20 passes.
bool RenderingProfileChecker::IsNotResizedMjpeg(const RenderingProfile& profile, int32_t nSourceSize) {
  if (!IsMjpeg(profile.nVideoCodec) || profile.nTargetSize == 0 || nSourceSize == 0 ||
      profile.nTargetSize == nSourceSize)
    return true;
  return Fail("IsNotResizedMjpeg", "Mjpeg rendering profile is not compatible with current source!");
}

// Both conditions must hold for a refusal: low-resolution MJPEG in another wrapper passes, and so
// does another codec in OP-Atom.
bool RenderingProfileChecker::IsNotMjpegProxyOpatom(const RenderingProfile& profile) {
  if (!(profile.nVideoCodec == VideoDataType::kMjpegLowRes &&
        profile.nWrapperType == WrapperType::kAvidOpAtom))
    return true;
  return Fail("IsNotMjpegProxyOpatom", "Avid MJpeg proxy not rewrappable");
}

bool RenderingProfileChecker::IsVideoResolutionCompatible(const RenderingProfile& profile,
                                                          const SourceVideoDescription& source) {
  using qvn::media::ResolutionCode;
  // UHD counts as HD here, so a profile that gives just the HD flag and no target resolution also
  // accepts a kUhd2160 source. Once a target resolution is given, it has to equal the source's
  // exactly.
  const bool bSourceHD = source.nResolution == ResolutionCode::kHd720 || source.nResolution == ResolutionCode::kHd1080 ||
                         source.nResolution == ResolutionCode::kUhd2160;
  if ((profile.nTargetResolution == ResolutionCode::kUnknown && profile.bHD == bSourceHD) || profile.nTargetResolution == source.nResolution)
    return true;
  return Fail("IsVideoResolutionCompatible", "Uncompatible video resolution between source and rendering dest profile");
}

bool RenderingProfileChecker::IsSuperMotionCompatibleForRewrap(bool bSuperMotionClip, bool bSuperMotionCodec,
                                                               bool bAllFrameMode, const RenderingProfile& profile) {
  // Refusal needs all three flags set and a wrapper outside the three named ones; one cleared flag
  // is enough to pass.
  if (!bSuperMotionClip || !bSuperMotionCodec || !bAllFrameMode || profile.nWrapperType == WrapperType::kVrkMxf ||
      profile.nWrapperType == WrapperType::kVrkMxfAlt || profile.nWrapperType == WrapperType::kServerClip)
    return true;
  return Fail("IsSuperMotionCompatibleForRewrap", "Uncompatible file format and video codec for supermotion rendering");
}

bool RenderingProfileChecker::IsCodecCompatibl(bool bValue) {
  return bValue || Fail("IsCodecCompatibl", "Uncompatible video codec");
}

bool RenderingProfileChecker::IsXDCamHD50orNotXDCamHD(const SourceVideoDescription& source, int32_t nSourceBitrate) {
  // The bitrate matters for kHdv alone and must be exactly 50; 35 or an unset 0 is refused.
  if (source.nCodec != VideoDataType::kHdv || nSourceBitrate == 50) return true;
  return Fail("IsXDCamHD50orNotXDCamHD", "XDCamHD not @50Mbps not rewrappable");
}

bool RenderingProfileChecker::IsRewrappable(bool bValue) {
  return bValue || Fail("IsRewrappable", "Unrewrappable specified by rendering profile");
}

bool RenderingProfileChecker::IsNotForceRender(bool bValue) {
  return bValue || Fail("IsNotForceRender", "Force rendering specified by rendering profile");
}

bool RenderingProfileChecker::IsScanModeCompatible(const SourceVideoDescription& source,
                                                   const RenderingProfile& profile) {
  // A scan mode other than 0, 1 or 2 matches no branch and is refused.
  if (profile.nScanMode == 0 || (profile.nScanMode == 2 && source.bProgressive) ||
      (profile.nScanMode == 1 && !source.bProgressive))
    return true;
  return Fail("IsScanModeCompatible", "Uncompatible video scan mode between source and rendering dest profile");
}

std::string ReplaceAll(const std::string& sPattern, const std::string& sText) {
  // An empty pattern would be found at pos again and again without moving it, and the loop would
  // not end.
  if (sPattern.empty()) return sText;
  std::string out;
  out.reserve(sText.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = sText.find(sPattern, pos);
    if (hit == std::string::npos) break;
    out.append(sText, pos, hit - pos);
    // The search resumes behind the hit in the source text, so a pattern that forms only through a
    // removal stays: taking "ab" out of "aabb" leaves "ab".
    pos = hit + sPattern.size();
  }
  out.append(sText, pos, std::string::npos);
  return out;
}

std::string StripEncoderNamespace(const std::string& sText) {
  const std::string uri = kEncoderNamespace;
  // Only the default declaration in exactly this spelling goes; one with a prefix, such as
  // xmlns:x=, or with blanks around the equals sign stays.
  return ReplaceAll("xmlns='" + uri + "'", ReplaceAll("xmlns=\"" + uri + "\"", sText));
}

bool LoadEncoderProfileXml(MSXMLWrapper2::CXml& xml, const std::string& sText) {
  // c_str() carries no length, so text behind a NUL byte does not reach the parser.
  return xml.LoadXml(StripEncoderNamespace(sText).c_str());
}

bool LoadEncoderProfileFile(MSXMLWrapper2::CXml& xml, const std::string& sPath) {
  qvn::platform::InFileBelowRoot in(sPath, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  // The mark has to go before the blanks are trimmed, since the search for the first non-blank
  // would stop at it. A text shorter than three bytes simply compares unequal.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // Leading blanks would put the declaration out of place.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Text made of blanks alone becomes empty and is still handed to the parser, whose verdict is
  // returned.
  text.erase(0, first == std::string::npos ? text.size() : first);
  return LoadEncoderProfileXml(xml, text);
}

}  // namespace qvn::jobio
