/*
 * Copies the drop settings into dialog values and back, and works out which controls are visible
 * and usable. LoadForm and StoreForm mirror each other: a setting handled in one needs its
 * counterpart in the other, or an edit does not reach the record. Durations and the server text
 * change form on the way, and some flags change sense. UpdateControls keeps no state and depends
 * on its inputs alone, so it can be called again after each change.
 */
#include "qvn_lib/core/SettingsForm.h"

#include <charconv>
#include <initializer_list>

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codes/QvnJobType.h"
#include "qvn_lib/core/DropTexts.h"

namespace qvn::settingsdlg {

// The order is that of the list box and has nothing to do with the codes: code 3 stands at
// position 0 and code 1000 at position 10. IndexOfCode translates.
const std::vector<ListItem> kWrapperFormats = {
    {"Vrk MXF", 3},   {"QuickTime", 2},    {"QuickTime Reference", 6},         {"MXF OP1a", 1},
    {"MXF OP1a (Std SMPTE)", 14},          {"AVI", 8},                         {"DV-DIF [Raw]", 12},
    {"P2 MXF [DVC-Pro/AVC-Intra]", 13},    {"WAVE", 20},                       {"Avid MXF OPAtom", 7},
    {"Raw", 1000},
};
// The settings keep the default job type as its number.
const std::vector<ListItem> kDefaultJobTypes = {
    {"Backup", Code(QvnJobType::kBackup)},         {"Restore/Copy", Code(QvnJobType::kCopy)},
    {"Rewrap", Code(QvnJobType::kRewrap)},         {"Ovx Transfer", Code(QvnJobType::kOvxTransfer)},
    {"To Avid", Code(QvnJobType::kAvidIngest)},    {"Grab Field", Code(QvnJobType::kGrabField)}};
const std::vector<ListItem> kEssenceTypes = {{"Main codec", 0}, {"Aux codec", 1}, {"Lowres codec", 2}};
const std::vector<std::string> kTimecodeSources = {"Primary TC [ as displayed by Ovx ]", "LTC",
                                                   "User TC [ VITC or LTC ]"};
const std::vector<std::string> kRestoreModes = {
    "Copy - Generate new VarID, MaterialID and UmID",
    "Lax Restore - Keep original VarID & Generate new MaterialID and UmID",
    "Restore - Keep original VarID, MaterialID and UmID"};
// In each entry the first blank ends the macro, and MacroOf cuts there; a macro must therefore
// contain no blank itself.
const std::vector<std::string> kFileNameItems = {
    "%NAME (Clipname)",       "%OVXIP (Ovx IP)",        "%CNB (Clip Number)",       "%CAM (Camera)",
    "%CAMLBL (Camera Label)", "%K1 (Keyword 1)",        "%K2 (Keyword 2)",          "%K3 (Keyword 3)",
    "%K4 (Keyword 4)",        "%K5 (Keyword 5)",        "%RATING (Rating: 0, 1, 2 or 3)",
    "%UMID (UmID)",           "%IDMAT (ID Material)",   "%VARID (VarId)",           "%TCIN (TimeCode short IN)",
    "%TCOUT (TimeCode short OUT)", "%BDATE (Backup Date)", "%BYEAR (Backup Year)",  "%BMONTH (Backup Month)",
    "%BDAY (Backup Day)",     "%CDATE (Creation Date)", "%CYEAR (Creation Year)",   "%CMONTH (Creation Month)",
    "%CDAY (Creation Day)",   "%VCODEC (Video Codec)",  "%GUID (36-char Globally Unique IDentifier)",
    "%P2 (Random P2 basename in form of \"0001AB\")",
};

// The first match wins. In kWrapperFormats code 6 gives position 2, while code 5 gives no
// position, which a caller has to handle for codes read from settings.
std::optional<size_t> IndexOfCode(const std::vector<ListItem>& list, uint32_t code) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].code == code) return i;
  return std::nullopt;
}

// "%K1 (Keyword 1)" gives "%K1". Without a blank, find returns npos and substr takes the whole
// text.
std::string MacroOf(std::string_view item) { return std::string(item.substr(0, item.find(' '))); }

// Both separators count, whichever comes last. A path that ends in one gives an empty text.
std::string FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string WithFolderSeparator(std::string path) {
  // The empty test must come first, as back and front need at least one character. "D:\media" gets
  // a backslash, "/mnt/media" a slash, and a second call changes nothing.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += path.front() == '/' ? '/' : '\\';
  return path;
}

std::string CaptionSuffix(bool vrk8MBBlocks) {
  return vrk8MBBlocks ? " [ 8MB Blocks Vrk Mxf ]" : " [ 2MB Blocks Vrk Mxf ]";
}

SettingsForm LoadForm(const DropJobSettings& s) {
  SettingsForm f;
  f.wrapperChoice = s.fileTargetMode;
  f.targetFormat = s.targetFormat;
  f.backupEssenceType = s.backupEssenceType;
  f.defaultJobType = s.defaultJobType;
  f.stereo = s.stereo;
  // Any depth other than 24 shows as unticked, and StoreForm then writes 16.
  f.audio24 = s.audioBits == 24;
  f.bigEndian = s.bigEndian;
  f.allFrames = s.superMotion;
  f.audioChannelsMap = s.audioChannelsMap;
  f.timecodeSource = s.sourceTimeCode;
  f.rewrapJobProfile = s.rewrapJobProfile;
  f.restoreJobTranscode = s.restoreJobTranscode;
  // Only 0 means removal. StoreForm writes 2 for the unticked box, so another nonzero value does
  // not survive a load and store.
  f.removeSource = s.srcFileDestiny == 0;
  f.restoreJobProfile = s.restoreJobProfile;
  f.enableMultiDests = s.enableMultiDests;
  f.multiDestsPath = s.multiDestsPath;
  f.backupTranscode = s.backupTranscode;
  f.transcodePath = s.transcodePath;
  f.transcoderJobProfile = s.transcoderJobProfile;
  f.transcodeXmlMetadata = s.transcodeXmlMetadata;
  f.transcodeMetadatasPath = s.transcodeMetadatasPath;
  f.keepClosedCaptions = !s.skipClosedCaptions;
  f.showOnlyWithShift = !s.showSettings;
  // 125 minutes show as "2" and "5", without leading zeros.
  f.hours = std::to_string(s.defaultBackupDurationMinutes / 60);
  f.minutes = std::to_string(s.defaultBackupDurationMinutes % 60);
  f.targetPath = s.targetPath;
  f.xmlMetadata = s.xmlMetadata;
  f.overwriteTargetFile = s.overwriteTargetFile;
  f.targetFormatString = s.targetFormatString;
  f.broadcastWaveHeaders = s.broadcastWaveHeaders;
  // When the server text cannot be decoded, user, password and server stay empty, and StoreForm
  // then leaves the stored destination alone.
  if (const auto server = qvn::drop::DecodeRestoreSrv(s.restoreSrv.Text())) {
    f.user = server->user;
    f.password = server->password;
    f.serverIp = server->host;
  }
  f.destination = qvn::drop::RestoreDestForDisplay(s.restoreSrv.Text(), s.restoreDest);
  f.avidHost = s.avidHost;
  f.avidMxf = s.avidMxf;
  return f;
}

namespace {

// Leading digits as a number; anything else reads as 0.
uint64_t ReadNumber(std::string_view text) {
  size_t used = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9') ++used;
  uint64_t value = 0;
  // from_chars also fails for a number beyond 64 bits, which therefore reads as 0 like a text
  // without leading digits.
  if (used == 0 || std::from_chars(text.data(), text.data() + used, value).ec != std::errc()) return 0;
  return value;
}

}  // namespace

// Minutes may exceed 59 here. The result is capped, not wrapped: 71582789 hours make 4294967340
// minutes and give 4294967295.
uint32_t Duration::TotalMinutes() const {
  const uint64_t total = ReadNumber(hours) * 60 + ReadNumber(minutes);
  return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

Duration NormaliseDuration(std::string_view hoursText, std::string_view minutesText) {
  uint64_t hours = ReadNumber(hoursText);
  uint64_t minutes = ReadNumber(minutesText);
  // The carry must be taken before the minutes are reduced, or it is lost: "1" and "135" become 3
  // hours and 15 minutes.
  hours += minutes / 60;
  minutes %= 60;
  Duration d{std::to_string(hours), std::to_string(minutes), hours == 0 && minutes == 0};
  return d;
}

// The returned display is made from the stored code, not from the typed text, so the box shows
// what was really stored.
std::string CommitDestination(const std::string& typed, DropJobSettings& settings) {
  settings.restoreDest = qvn::drop::FormatServerDestination(typed);
  return qvn::drop::ServerDestinationDisplay(settings.restoreDest);
}

void StoreForm(const SettingsForm& f, DropJobSettings& s) {
  s.fileTargetMode = f.wrapperChoice;
  s.targetFormat = f.targetFormat;
  s.stereo = f.stereo;
  s.audioBits = f.audio24 ? 24 : 16;
  s.bigEndian = f.bigEndian;
  s.superMotion = f.allFrames;
  s.audioChannelsMap = f.audioChannelsMap;
  s.sourceTimeCode = f.timecodeSource;
  s.rewrapJobProfile = f.rewrapJobProfile;
  s.restoreJobTranscode = f.restoreJobTranscode;
  s.srcFileDestiny = f.removeSource ? 0 : 2;
  s.restoreJobProfile = f.restoreJobProfile;
  s.enableMultiDests = f.enableMultiDests;
  s.multiDestsPath = f.multiDestsPath;
  s.backupTranscode = f.backupTranscode;
  // Only the three folder paths get a closing separator; the profile and template paths are stored
  // as they are.
  s.transcodePath = WithFolderSeparator(f.transcodePath);
  s.transcoderJobProfile = f.transcoderJobProfile;
  s.transcodeXmlMetadata = f.transcodeXmlMetadata;
  s.transcodeMetadatasPath = WithFolderSeparator(f.transcodeMetadatasPath);
  s.skipClosedCaptions = !f.keepClosedCaptions;
  s.showSettings = !f.showOnlyWithShift;
  s.defaultJobType = f.defaultJobType;
  s.defaultBackupDurationMinutes = Duration{f.hours, f.minutes}.TotalMinutes();
  s.targetPath = WithFolderSeparator(f.targetPath);
  s.xmlMetadata = f.xmlMetadata;
  s.overwriteTargetFile = f.overwriteTargetFile;
  s.targetFormatString = f.targetFormatString;
  s.backupEssenceType = f.backupEssenceType;
  s.broadcastWaveHeaders = f.broadcastWaveHeaders;
  s.restoreSrv.SetText(qvn::drop::BuildRestoreSrv({f.user, f.password, f.serverIp}));
  // Without a server the record keeps its previous destination, whatever the box holds.
  if (!f.serverIp.empty()) CommitDestination(f.destination, s);
  s.avidHost = f.avidHost;
  s.avidMxf = f.avidMxf;
}

// Each rule records one state in the map, so a control named only by show has no enabled value and
// the reverse. Where two rules name the same control and state, the later one decides.
ControlStates UpdateControls(const ControlInputs& in) {
  ControlStates out;
  auto show = [&](int id, bool on) { out.controls[id].visible = on; };
  auto enable = [&](int id, bool on) { out.controls[id].enabled = on; };

  show(1158, false);
  // The destinations template is picked where the multi-destination switch is.
  for (int id : {1234, 1235, 1076, 1012, 1236}) show(id, true);
  for (int id : {1076, 1012}) enable(id, in.multiDests);
  // The wrapper format can be chosen only while the target mode forces a wrapper.
  enable(1005, in.wrapperChoice == DropJobSettings::kForceWrapper);
  for (int id : {1160, 1087, 1066, 1118, 1071, 1011, 1069, 1004, 1068, 1070, 1083}) enable(id, true);
  for (int id : {1067, 1010, 1084, 1085, 1119}) enable(id, in.additionalFile);
  // Both ticks are needed: 1119 is disabled without the additional file but may still be checked.
  for (int id : {1155, 1156}) enable(id, in.additionalFile && in.additionalXml);
  // Visibility and use are separate. 1069 is always enabled but seen only in test mode, and 1016
  // is seen in test mode even when the job type disables it below.
  for (int id : {1161, 1157, 1162, 1074, 1163, 1073, 1164, 1165, 1002, 1003, 1054, 1166, 1069, 1004, 1083, 1068,
                 1070, 1168, 1169, 1025, 1170, 1026, 1171, 1049, 1172, 1050, 1173, 1116, 1176, 1064, 1016, 1057,
                 1058, 1177, 1174, 1242})
    show(id, in.testMode);
  out.narrow = !in.testMode;

  using qvn::media::WrapperType;
  const auto is = [&](std::initializer_list<WrapperType> wrappers) {
    for (WrapperType w : wrappers)
      if (in.format == static_cast<uint32_t>(qvn::media::Code(w))) return true;
    return false;
  };
  const QvnJobType job = QvnJobTypeOf(static_cast<int32_t>(in.job));
  const bool avid = job == QvnJobType::kAvidIngest;
  const bool quickTime = is({WrapperType::kQuickTime, WrapperType::kQuickTimeReference});
  // An Avid job enables these two for any format. With AVI and kAvidIngest they are on through the
  // job, 1006 is on through the format, and 1013 and 1014 stay off.
  for (int id : {1007, 1008})
    enable(id, is({WrapperType::kMxfXdcam, WrapperType::kMxfOp1a, WrapperType::kAvidOpAtom}) || quickTime || avid);
  for (int id : {1013, 1014}) enable(id, quickTime);
  enable(1006, quickTime || is({WrapperType::kAvi, WrapperType::kWav}));
  for (int id : {1016, 1057, 1058, 1064}) enable(id, avid);
  enable(1054, job != QvnJobType::kAvidIngest && job != QvnJobType::kOvxTransfer);
  return out;
}

}  // namespace qvn::settingsdlg
