#pragma once

// The per-user settings the libraries read, HKCU "Software\Vrk Systems\..."
// values, one reader each. Like the machine settings they are read when the
// reader is called. A value missing under an existing key is written with
// its default so that an administrator finds it; the reader says so, and the
// module logs it in its own words.

#include <cstdint>
#include <string>

namespace qvn::settings {

struct CreatedOrRead {
  int32_t value = 0;
  bool created = false;     // missing, and written with its default
  const char* name = "";    // the value's name, for the module's log
};

// --- "Software\Vrk Systems\Quorvane" ---

// "MinFieldsToWriteBeforeRefInVmdb": the fields a clip has before the media
// database is told of it; 1000.
inline constexpr int32_t kDefaultMinFieldsBeforeVmdbReference = 1000;
CreatedOrRead MinFieldsBeforeVmdbReference();

// "Tolvo Retry Count", "Tolvo Retry Interval" (ms): the media database
// library's attempts; 5 and 1.
inline constexpr int32_t kDefaultTolvoRetryCount = 5;
inline constexpr int32_t kDefaultTolvoRetryIntervalMs = 1;
CreatedOrRead TolvoRetryCount();
CreatedOrRead TolvoRetryIntervalMs();

// --- "Software\Vrk Systems\Common" ---

// "AvidProjectName": the project the Avid OP-Atom files name. Nothing when
// the key is missing; found: the stored text; else written empty (created).
struct TextSetting {
  std::string value;
  bool found = false;
  bool created = false;
};
TextSetting AvidProjectName();

// "AvidMxfOPAtomTapeNameXPath": where the Avid OP-Atom writers find a clip's
// tape name in its metadata; the default when the key is missing. When the
// value is missing it is created, from the older "ClipsTapeNameXPath" of
// "Software\Vrk Systems\Quorvane" when there is one (that value deleted),
// else from the default.
inline constexpr const char* kDefaultAvidTapeNameXPath = "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_UmID";
struct TapeNameXPathSetting {
  std::string value;
  bool found = false;       // the stored value
  bool tookOlder = false;   // "ClipsTapeNameXPath" found and taken
  bool olderDeleted = false;
  bool created = false;     // written under its own name
};
TapeNameXPathSetting AvidTapeNameXPath();

}  // namespace qvn::settings
