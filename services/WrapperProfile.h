#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "jobs/model/QvnDestination.h"

namespace jobsv2 {

// The container and audio layout a file destination's wrapper profile asks
// for; the defaults are what a destination without a profile writes.
struct WrapperSettings {
  std::string channelsOut;
  bool broadcastWaveHeaders = true;
  std::string avidMetadataTape;
  std::string avidProjectName;
  bool stereo = true;
  DestinationWriterParameter audioBits{"AudioBits", 24, "24", true};
  DestinationWriterParameter maxAudiosOut{"MaxAudiosOut", 16, "16", true};
  DestinationWriterParameter singleAudioFile{"SingleAudioFile", 0, "False", true};
  DestinationWriterParameter asyncWrite{"AsyncWrite", 0, "False", true};
  bool bigEndianAudio = false;
  qvn::media::WrapperType wrapperType = qvn::media::WrapperType::kNone;  // WrapperTypeFromName of the wrapper's xsi:type
  int closedCaptionPolicy = 2;   // 0 keep, 1 skip, 2 other
  int writerType = 1;            // 1 the maker's own writer, 0 other
  std::string extension;
};

// Reads the VrkWrapper profile XML; refuses a text that is not XML, has no
// VrkWrapper or a wrapper without xsi:type with 30005. Readings are shared:
// requests carrying the same profile get the same settings.
std::shared_ptr<const WrapperSettings> ParseFileWrapperProfile(const std::string& profile);

// The default other clip infos document.
inline constexpr const char* kDefaultOtherClipInfos = "<Other_Clip_Infos></Other_Clip_Infos>";

// Each child element of the source's root replaces the first child of the
// same name in the target's root (or joins it) at the end. A source that is
// not XML is ignored; a target that is not XML is refused with 30000.
void MergeOtherClipInfoChildren(std::string& target, const std::string& source);
// The source's root replaces every child of its name in the target's root,
// each by a copy at the end, or joins it once. Either text not being XML
// leaves the target as it was.
void MergeOtherClipInfoElement(std::string& target, const std::string& source);

}  // namespace jobsv2
