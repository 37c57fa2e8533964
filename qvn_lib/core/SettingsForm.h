#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qvn_lib/core/DropJobSettings.h"

// The drag-and-drop settings dialog without its widgets: the lists it
// offers, the working values it edits (read from and written back to the
// drop settings), the duration normalisation of OK and which controls are
// shown and usable for the working values.
namespace qvn::settingsdlg {

struct ListItem {
  const char* text;
  uint32_t code;
};

extern const std::vector<ListItem> kWrapperFormats;  // list 1005
extern const std::vector<ListItem> kDefaultJobTypes;  // list 1157
extern const std::vector<ListItem> kEssenceTypes;     // list 1178
extern const std::vector<std::string> kTimecodeSources;  // list 1226, by position
extern const std::vector<std::string> kRestoreModes;     // list 1116
extern const std::vector<std::string> kFileNameItems;    // list 1068 "Available Items"

// Position of the item with that code; std::nullopt when the list lacks it.
std::optional<size_t> IndexOfCode(const std::vector<ListItem>& list, uint32_t code);

// The macro that an "Available Items" entry appends: its text up to the first
// blank.
std::string MacroOf(std::string_view item);
// What a path box shows: the text after the last '\' or '/'.
std::string FileNameOf(std::string_view path);
// A folder as stored: unless empty or ending in '\' or '/', '/' appended to
// a POSIX path (one that starts with '/'), '\' to any other.
std::string WithFolderSeparator(std::string path);
// " [ 8MB Blocks Vrk Mxf ]" or " [ 2MB Blocks Vrk Mxf ]".
std::string CaptionSuffix(bool vrk8MBBlocks);

// The dialog's working values, one per control (texts as the boxes hold
// them; full paths for the four profile and template boxes).
struct SettingsForm {
  uint32_t wrapperChoice = 0;  // "File Target Mode"
  uint32_t targetFormat = 3;
  uint32_t backupEssenceType = 0;
  uint32_t defaultJobType = Code(QvnJobType::kBackup);  // as the settings keep it
  bool stereo = false;
  bool audio24 = false;
  bool bigEndian = false;
  bool allFrames = false;  // "Super Motion"
  std::string audioChannelsMap;
  uint32_t timecodeSource = 0;
  std::string rewrapJobProfile;
  bool restoreJobTranscode = false;
  bool removeSource = false;
  std::string restoreJobProfile;
  bool enableMultiDests = false;
  std::string multiDestsPath;
  bool backupTranscode = false;
  std::string transcodePath;
  std::string transcoderJobProfile;
  bool transcodeXmlMetadata = false;
  std::string transcodeMetadatasPath;
  bool keepClosedCaptions = false;
  bool showOnlyWithShift = false;
  std::string hours;
  std::string minutes;
  std::string targetPath;
  bool xmlMetadata = false;
  bool overwriteTargetFile = false;
  std::string targetFormatString;
  bool broadcastWaveHeaders = false;
  std::string serverIp;
  std::string user;
  std::string password;
  std::string destination;  // the Destination box, display form
  std::string avidHost;
  bool avidMxf = false;
};

// The working values of a record as the dialog opens.
SettingsForm LoadForm(const DropJobSettings& settings);

// Hours and minutes as OK normalises them; `askDefault` when both are then 0
// (the dialog offers 5 hours).
struct Duration {
  std::string hours;
  std::string minutes;
  bool askDefault = false;
  uint32_t TotalMinutes() const;
};
Duration NormaliseDuration(std::string_view hours, std::string_view minutes);

// Writes the working values into the record as OK does (duration already
// normalised). "Vrk 8MB Blocks" has no control and is kept.
void StoreForm(const SettingsForm& form, DropJobSettings& settings);

// The server destination code of the Destination box, as its focus loss
// stores it into "Restore Dest"; the box then shows the returned display.
std::string CommitDestination(const std::string& typed, DropJobSettings& settings);

// What UpdateControls does to a control: each state set, or left as it is.
struct ControlState {
  std::optional<bool> visible;
  std::optional<bool> enabled;
};
struct ControlStates {
  std::map<int, ControlState> controls;
  bool narrow = false;  // window narrowed to kNarrowWidth pixels
};
inline constexpr int kNarrowWidth = 568;

struct ControlInputs {
  uint32_t wrapperChoice = 0;
  uint32_t format = 0;  // working wrapper format code
  uint32_t job = 0;     // working default job type
  bool additionalFile = false;  // 1066 checked
  bool additionalXml = false;   // 1119 checked
  bool testMode = false;
  bool multiDests = false;      // 1234 checked
};
ControlStates UpdateControls(const ControlInputs& in);

}  // namespace qvn::settingsdlg
