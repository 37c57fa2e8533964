/*
 * Moves the drop-job template between a DropJobSettings object and the named values of a registry
 * key that the caller has opened. Load reads through small helpers that pair a value with what to
 * use when it is absent, and Store writes the fields back under the same names. Those names tie
 * the two directions together: one changed on one side only makes the next Load miss the stored
 * value. Nothing is shared or cached between calls; the state is in the object and in the key.
 */
#include "qvn_lib/core/DropJobSettings.h"

#include "platform/registry/registry.h"
#include "mediavocab/settings/RegistryRead.h"

namespace {

using qvn::platform::RegistryKey;
using qvn::settings_detail::ReadNumber;
using qvn::settings_detail::ReadText;

// In the address check in Load this count includes a terminating zero, so 259 characters pass and
// 260 do not.
constexpr size_t kTextBuffer = 260;

std::string TextOr(const RegistryKey& key, const char* name, const std::string& missing) {
  return ReadText(key, name, kTextBuffer).value_or(missing);
}

// Unlike TextOr, this leaves the field as it was when nothing is read, so a Load into an object
// already in use keeps its earlier target path or Avid host.
void TextIfPresent(const RegistryKey& key, const char* name, std::string& field) {
  if (auto v = ReadText(key, name, kTextBuffer)) field = *v;
}

uint32_t DwordOr(const RegistryKey& key, const char* name, uint32_t missing) {
  auto v = ReadNumber(key, name);
  return v ? static_cast<uint32_t>(*v) : missing;
}

// Any non-zero number counts as true: a stored 5 loads as true and goes back out through Store as
// 1.
bool BoolOr(const RegistryKey& key, const char* name, bool missing) {
  auto v = ReadNumber(key, name);
  return v ? *v != 0 : missing;
}

}  // namespace

void DropJobSettings::Load(const RegistryKey& key) {
  // The buffer limit applies to the address itself, not to its longer
  // protected form.
  if (auto stored = key.GetString("Restore Srv")) {
    qvn::protect::ProtectedText read;
    read.Load(*stored, "Restore Srv");
    // When Unopened() is true the length test is skipped and the value is taken over. Otherwise an
    // address of more than 259 characters leaves restoreSrv as it was.
    if (read.Unopened() || read.Text().size() + 1 <= kTextBuffer) restoreSrv = read;
  }
  restoreDest = TextOr(key, "Restore Dest", "010A");
  TextIfPresent(key, "Target Path", targetPath);
  targetFormatString = TextOr(key, "Target Format String", "Vrk-%NAME-%CNB%CAM");
  targetFormatStringGrabs = TextOr(key, "Target Format String Grabs", "Vrk-%NAME-%CNB%CAM");
  TextIfPresent(key, "Avid Host", avidHost);
  avidMxf = BoolOr(key, "Avid Mxf", true);
  fileTargetMode = DwordOr(key, "File Target Mode", 0);
  targetFormat = DwordOr(key, "Target Format", 3);
  defaultJobType = DwordOr(key, "Default Job Type", 1);
  overwriteTargetFile = BoolOr(key, "OverWrite Target File", false);
  superMotion = BoolOr(key, "Super Motion", true);
  enableMultiDests = BoolOr(key, "EnableMultiDests", false);
  multiDestsPath = TextOr(key, "MultiDests Path", "");
  stereo = BoolOr(key, "Stereo", true);
  audioBits = DwordOr(key, "Audio Bits", 16);
  // Only the exact lower-case word "big" selects big-endian; a missing value or any other text
  // gives little-endian.
  bigEndian = TextOr(key, "Audio Endianness", "little") == "big";
  vrk8MBBlocks = BoolOr(key, "Vrk 8MB Blocks", false);
  xmlMetadata = BoolOr(key, "XML Metadata", false);
  showSettings = BoolOr(key, "Show Settings", true);
  backupTranscode = BoolOr(key, "Backup Transcode", false);
  transcodePath = TextOr(key, "Transcode Path", "");
  transcodeXmlMetadata = BoolOr(key, "Transcode XML Metadata", false);
  transcodeMetadatasPath = TextOr(key, "Transcode Metadatas Path", "");
  transcoderJobProfile = TextOr(key, "TranscoderJob Profile", "");
  // A missing and an empty "TranscoderJob Profile" look the same here, so both fall back to
  // "BackupJob Profile". Store writes only the first name; the second is just a source for
  // reading.
  if (transcoderJobProfile.empty()) transcoderJobProfile = TextOr(key, "BackupJob Profile", "");
  restoreJobTranscode = BoolOr(key, "Restore Job Transcode", false);
  restoreJobProfile = TextOr(key, "Restore Job Profile", "");
  rewrapJobProfile = TextOr(key, "Rewrap Job Profile", "");
  srcFileDestiny = DwordOr(key, "Src File Destiny", 2);
  defaultBackupDurationMinutes = DwordOr(key, "Default Backup Duration Minutes", 300);
  minFieldsToWriteBeforeRefInVmdb = DwordOr(key, "MinFieldsToWriteBeforeRefInVmdb", 1000);
  broadcastWaveHeaders = BoolOr(key, "Broadcast Wave Headers", true);
  audioChannelsMap = TextOr(key, "Audio Channels Map", "");
  edlFileExtension = TextOr(key, "EDL File extension", "edl");
  sourceTimeCode = DwordOr(key, "Source TimeCode", 0);
  backupEssenceType = DwordOr(key, "Backup Essence Type", 0);
  // Two words are known, matched exactly. A missing value or any other text leaves
  // skipClosedCaptions as it stands, which is true in a fresh object.
  if (auto policy = ReadText(key, "Closed Caption Policy", kTextBuffer)) {
    if (*policy == "KeepClosedCaptionPolicy") skipClosedCaptions = false;
    if (*policy == "SkipClosedCaptionPolicy") skipClosedCaptions = true;
  }
}

void DropJobSettings::Store(const RegistryKey& key) const {
  auto text = [&](const char* name, const std::string& v) { key.SetString(name, v); };
  auto dword = [&](const char* name, uint32_t v) { key.SetDword(name, v); };
  // Flags are kept as the numbers 0 and 1, the form BoolOr reads back.
  auto flag = [&](const char* name, bool v) { key.SetDword(name, v ? 1 : 0); };
  text("Restore Srv", restoreSrv.StoredForm());
  text("Restore Dest", restoreDest);
  text("Target Path", targetPath);
  text("Target Format String", targetFormatString);
  text("Target Format String Grabs", targetFormatStringGrabs);
  text("Avid Host", avidHost);
  flag("Avid Mxf", avidMxf);
  dword("File Target Mode", fileTargetMode);
  dword("Target Format", targetFormat);
  dword("Default Job Type", defaultJobType);
  flag("OverWrite Target File", overwriteTargetFile);
  flag("Super Motion", superMotion);
  flag("EnableMultiDests", enableMultiDests);
  text("MultiDests Path", multiDestsPath);
  flag("Stereo", stereo);
  dword("Audio Bits", audioBits);
  text("Audio Endianness", bigEndian ? "big" : "little");
  flag("Vrk 8MB Blocks", vrk8MBBlocks);
  flag("XML Metadata", xmlMetadata);
  flag("Show Settings", showSettings);
  flag("Backup Transcode", backupTranscode);
  text("Transcode Path", transcodePath);
  flag("Transcode XML Metadata", transcodeXmlMetadata);
  text("Transcode Metadatas Path", transcodeMetadatasPath);
  text("TranscoderJob Profile", transcoderJobProfile);
  flag("Restore Job Transcode", restoreJobTranscode);
  text("Restore Job Profile", restoreJobProfile);
  text("Rewrap Job Profile", rewrapJobProfile);
  dword("Src File Destiny", srcFileDestiny);
  dword("Default Backup Duration Minutes", defaultBackupDurationMinutes);
  flag("Broadcast Wave Headers", broadcastWaveHeaders);
  text("Audio Channels Map", audioChannelsMap);
  text("EDL File extension", edlFileExtension);
  dword("Source TimeCode", sourceTimeCode);
  dword("Backup Essence Type", backupEssenceType);
  text("Closed Caption Policy", skipClosedCaptions ? "SkipClosedCaptionPolicy" : "KeepClosedCaptionPolicy");
}
