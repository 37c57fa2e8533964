#pragma once

#include <cstdint>
#include <string>

#include "mediavocab/codes/QvnJobType.h"
#include "toolbox/crypto/Protector.h"

namespace qvn::platform {
class RegistryKey;
}

// The template that fills what a dropped clip or file does not say: where
// file targets go and how they are named, audio format, the default target
// server, transcoding profiles and a few switches. Kept in values of the
// user's product key, loaded and stored by the main window.
struct DropJobSettings {
  qvn::protect::ProtectedText restoreSrv;  // "Restore Srv", stored protected
  std::string restoreDest;
  std::string targetPath;
  std::string targetFormatString = "Vrk-%NAME-%CNB%CAM";
  std::string targetFormatStringGrabs = "Vrk-%NAME-%CNB%CAM";
  std::string avidHost;
  bool avidMxf = true;
  // "File Target Mode", the settings window's wrapper choice: keep the wrapper
  // and codec of the job, force the wrapper of "Target Format", or transcode
  // with the default file profile.
  enum FileTargetMode : uint32_t { kKeepWrapper = 0, kForceWrapper = 1, kTranscodeFile = 2 };
  uint32_t fileTargetMode = kKeepWrapper;
  uint32_t targetFormat = 3;
  uint32_t defaultJobType = Code(QvnJobType::kBackup);  // as the settings keep it
  bool overwriteTargetFile = false;
  bool superMotion = true;
  bool enableMultiDests = false;
  std::string multiDestsPath;
  bool stereo = true;
  uint32_t audioBits = 24;
  bool bigEndian = false;
  bool vrk8MBBlocks = false;
  bool xmlMetadata = true;
  bool showSettings = true;
  bool backupTranscode = false;
  std::string transcodePath;
  bool transcodeXmlMetadata = false;
  std::string transcodeMetadatasPath;
  std::string transcoderJobProfile;
  bool restoreJobTranscode = false;
  std::string restoreJobProfile;
  std::string rewrapJobProfile;
  uint32_t srcFileDestiny = 2;
  uint32_t defaultBackupDurationMinutes = 300;
  uint32_t minFieldsToWriteBeforeRefInVmdb = 1000;  // read only
  bool broadcastWaveHeaders = true;
  std::string audioChannelsMap;
  std::string edlFileExtension = "edl";
  uint32_t sourceTimeCode = 0;
  uint32_t backupEssenceType = 0;
  bool skipClosedCaptions = true;

  // Reads every value of an open product key; texts through a 260-byte
  // buffer, so longer ones count as missing.
  void Load(const qvn::platform::RegistryKey& key);
  // Writes every value except "MinFieldsToWriteBeforeRefInVmdb".
  void Store(const qvn::platform::RegistryKey& key) const;
};
