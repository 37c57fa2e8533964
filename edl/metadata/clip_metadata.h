#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "edl/date_texts.h"
#include "edl/exception.h"
#include "edl/guid.h"
#include "edl/metadata/code_tables.h"
#include "edl/metadata/time_texts.h"
#include "edl/user_fields.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/xmlpp/textreader.h"

namespace vrkmd {

// ---- general, file and session information ---------------------------------

struct SessionInfos {
  DateTime time;
  std::string date;
  std::string name;
  std::string sport;
  std::string competition;
  std::string competitionLevel;
  std::string location;
  std::string teamA;
  std::string teamB;

  bool IsEmpty() const;
  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level) const;
};

struct FileInfos {
  std::string deviceSource;
  std::string processingDevice;
  std::string materialId;
  int32_t offset = 0;
  uint32_t in = 0xFFFFFFFF;
  uint32_t out = 0xFFFFFFFF;
  int32_t timecodeSystem = 0;
  int32_t videoCodec = kVideoCodecNotSet;
  int32_t videoStandard = kVideoStandardNotSet;
  int32_t videoSystem = 0;
  bool interlaced = true;
  int32_t aspectRatio = 0;
  float videoBitrate = -1.0f;
  int32_t encodingDepth = 0;
  int32_t audioCodec = kAudioCodecNotSet;
  uint16_t monoAudioCount = 0xFFFF;
  std::vector<int32_t> audioChannels;
  uint16_t videoCount = 0xFFFF;
  int32_t videoType = 3;
  DateTime creationTime;  // GMT
  int16_t timeZone = -300;  // minutes to add to GMT for the local time
  DateTime backupTime;

  // Reads the children, then completes the creation time and the audio
  // channels and checks the channel count.
  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level) const;
  DateTime LocalCreationTime() const;
  void CompleteAudioChannels(bool strict);

 private:
  void ReadAudioChannels(xmlpp::TextReader& reader, bool strict);
};

struct GeneralInfos {
  int32_t format = kFileFormatNotSet;
  std::string path;
  int32_t growing = 3;
  std::unique_ptr<FileInfos> fileInfos;
  SessionInfos sessionInfos;

  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level) const;
};

// ---- server clip information -----------------------------------------------

struct ClipInfos {
  std::string umid;
  std::string clipMaterialId;
  std::string varId;
  std::string name;
  uint8_t userNumber = 255;
  uint32_t serialNumber = 0xFFFFFFFF;
  IPAddress address1;
  IPAddress address2;
  uint16_t clipNumber = 0xFFFF;
  char camera = static_cast<char>(0xFF);
  uint32_t cameraPreference = 0xFFFFFFFF;
  std::string cameraLabel;
  uint8_t rating = 255;
  int32_t timecodeSystem = 0;
  int32_t offset = 0;
  uint32_t limitIn = 0xFFFFFFFF;
  uint32_t shortIn = 0xFFFFFFFF;
  uint32_t shortRef = 0xFFFFFFFF;
  uint32_t shortOut = 0xFFFFFFFF;
  uint32_t limitOut = 0xFFFFFFFF;
  std::string clipName;
  std::array<std::string, 5> keywords;
  std::string clipIdSource;
  int32_t fillAndKeyType = 0;  // 0 none, 1 fill, 2 key; 3 not written
  std::string fillAndKey;
  uint16_t timecodeVersion = 0xFFFF;
  std::unique_ptr<InTimecodes> inTimecodes;
  std::unique_ptr<InTimecodes> originalInTimecodes;

  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level) const;
  // The version the packed timecodes use: 0 when not set.
  uint16_t PackedVersion() const { return timecodeVersion == 0xFFFF ? 0 : timecodeVersion; }

 private:
  void WriteInTimecodes(std::ostream& out, int level, const InTimecodes& record, const char* suffix) const;
};

// ---- logs ------------------------------------------------------------------

struct AvidColour {
  bool set = false;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  // "#RRGGBB" (either case) sets it; any other text clears it.
  void Parse(std::string_view text);
  void Print(std::ostream& out) const;
};

struct Log {
  Guid guid;
  std::string version;
  std::string dbVersion;
  std::string thirdPartyLogsheetId;
  int32_t logsheetId = -1;
  Guid logsheetGuid;
  Guid dbGuid;
  std::string thirdPartyId;
  std::string id;
  Date date;
  TimecodeParts timecode;
  Date userDate;
  TimecodeParts userTimecode;
  int16_t timecodeTable = -1;
  std::string description;
  std::string tapeId;
  uint8_t interestLevel = 255;
  int16_t colour = -1;
  std::string rgbColour;
  AvidColour avidColour;
  int32_t videoFormat = -1;  // read, never written
  std::string comment;       // read, never written
  std::vector<Keyword> keywords;
  std::vector<std::string> associatedClips;
  std::vector<UserField> automaticKeywords;
  std::string owner;

  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level) const;
};

// ---- other clip information ------------------------------------------------

struct OtherClipInfos {
  std::string longClipName;
  std::string thumbnailPath;
  Guid gangListGuid;
  uint16_t gangListPosition = 0xFFFF;
  Guid assetGuid;
  int32_t assetItemMode = 3;
  Guid assetItemGuid;
  Guid fillAndKeyGuid;
  int32_t fillAndKeyType = 3;
  Guid mainBackupGuid;
  int32_t mainBackupType = 2;
  std::string owner;
  std::string category;
  std::vector<std::string> publishedGroups;
  std::vector<Bin> bins;
  std::vector<std::unique_ptr<Log>> logs;
  std::string tapeId;
  std::vector<Keyword> keywords;
  std::vector<UserField> userFields;
  std::unique_ptr<Profile> profile;
  Date tcInDate;
  Date tcOutDate;
  std::string label;
  std::string description;
  int16_t published = -1;
  DateTime shootingDate;
  int16_t treated = -1;
  int32_t classId = -1;
  // Children this model does not know, each as its XML text.
  std::vector<std::string> keptChildren;

  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level) const;
};

// ---- document --------------------------------------------------------------

class Clip {
 public:
  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level) const;

  std::string umid;
  std::unique_ptr<ClipInfos> clipInfos;
  std::unique_ptr<OtherClipInfos> otherClipInfos;
};

}  // namespace vrkmd

// A clip metadata document (root "Vrk_Metadatas").
class VrkMetaData {
 public:
  static constexpr const char* kRootName = "Vrk_Metadatas";

  // The reader stands before the first node. Throws vrkmd::Exception.
  static std::unique_ptr<VrkMetaData> parse(xmlpp::TextReader& reader, bool strict);
  // `text` is taken up to its first zero byte; `size` must be its length.
  static std::unique_ptr<VrkMetaData> parse(const char* text, std::size_t size, bool strict);

  // Fills an empty document; the reader stands on the root's start tag.
  void Read(xmlpp::TextReader& reader, bool strict);
  // With `declareNamespace` false the root carries no xmlns, as when it is
  // embedded in an EDL.
  void Write(std::ostream& out, int level, bool declareNamespace = true) const;

  std::string version;
  int32_t revision = 0;
  std::unique_ptr<vrkmd::GeneralInfos> generalInfos;
  std::vector<std::unique_ptr<vrkmd::Clip>> clips;
};
