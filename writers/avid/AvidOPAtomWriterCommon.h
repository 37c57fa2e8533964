#pragma once

// What both Avid OP-Atom writers share: the writer configuration (UMIDs,
// project and tape names) read from the NLE export's XML and the clip
// metadata, the clip description a writer keeps, the names it derives, the
// user comments rewritten at close, and the "FormatWriterInfo" XML a writer
// reports at every edit-while-capture check-in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/settings/UserSettings.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "writers/avid/common/UserComments.h"

struct AvidWriterConfig {
  std::vector<std::string> videoUmids, audioUmids, dataUmids;
  std::optional<std::string> tapeUmid, materialUmid;
  std::string projectName, tapeNameXPath, tapeName;
};

struct AvidFileEntry {
  std::string fileName;
  std::string umid;
  std::int64_t offsetToFrameIndexes = 0;
};

struct AvidClipDescription {
  WriterInit init;
  qvn::media::OvxVideoCodec videoCodec = qvn::media::OvxVideoCodec::kNotSet;
  std::int32_t audioCodec = 1;
  std::string materialUmid, tapeUmid, clipName, tapeName;
  std::vector<AvidFileEntry> videoFiles, audioFiles, dataFiles;
  std::int64_t writtenVideoSamples = 0, writtenAudioSamples = 0;
  std::string lastWriterInfoXml;
  std::int32_t audioShortOrigin = 0, videoShortOrigin = 0, videoShortDuration = 0, audioShortDuration = 0;
  std::uint16_t audioBitsPerSample = 16;
  UserComments userComments;
  AvidWriterConfig config;
};

namespace AvidOPAtomWriterCommon {

// The tape-name XPath when none is configured or stored.
inline constexpr const char* kDefaultTapeNameXPath = qvn::settings::kDefaultAvidTapeNameXPath;

// Either text may be null or empty; what does not parse changes nothing.
void ReadWriterConfig(const char* configXml, const char* clipMetadataXml, AvidWriterConfig& config);
void InitProjectName(std::string& projectName);
std::string computeTapeName(const char* clipMetadataXml, const std::string& tapeNameXPath,
                            const std::string& configuredTapeName);
void ComputeClipName(const std::string& destinationPath, std::string& clipName, const UserComments& comments);
bool UpdateUserComments(const char* clipMetadataXml, std::int64_t written, std::int64_t announced,
                        UserComments& comments);
std::string BuildWriterInfoXml(AvidClipDescription& description);
std::int32_t ComputeDNxHDCompressionId(const AvidClipDescription& description);

}  // namespace AvidOPAtomWriterCommon

void SortFileLists(AvidClipDescription& description);
void SetXmlElementText(const std::string& name, const std::string& value, std::string& xml);
void SetXmlElementNumber(const std::string& name, unsigned value, std::string& xml);
void RemoveBlanks(std::string& text);
void FileUrlToPath(std::string& text);
const wchar_t* UniqueNameModel();
// TEXT with < > & " escaped (a text without them comes out unchanged).
std::string XmlEscape(const std::string& text);
