/*
 * Reads per-user values on demand and, when a value is absent under an existing key, stores a
 * default in its place for later calls to find. A missing key ends the read early with the
 * fallback, and nothing is written. No result is kept between calls; the returned flags are the
 * caller's account of what happened.
 */
#include "mediavocab/settings/UserSettings.h"

#include "platform/registry/registry.h"

namespace qvn::settings {
namespace {

constexpr const char* kProgramKey = "Software\\Vrk Systems\\Quorvane";
constexpr const char* kCommonKey = "Software\\Vrk Systems\\Common";

// The value, else its default, written when the key is there.
CreatedOrRead ProgramDwordOrCreate(const char* name, int32_t fallback) {
  const auto key = platform::Registry().OpenKey(platform::RegHive::CurrentUser, kProgramKey);
  if (!key) return {fallback, false, name};
  // A stored 0xFFFFFFFF comes back as -1.
  if (const auto value = key->GetDword(name)) return {static_cast<int32_t>(*value), false, name};
  key->SetDword(name, static_cast<uint32_t>(fallback));
  return {fallback, true, name};
}

}  // namespace

CreatedOrRead MinFieldsBeforeVmdbReference() {
  return ProgramDwordOrCreate("MinFieldsToWriteBeforeRefInVmdb", kDefaultMinFieldsBeforeVmdbReference);
}

CreatedOrRead TolvoRetryCount() { return ProgramDwordOrCreate("Tolvo Retry Count", kDefaultTolvoRetryCount); }

CreatedOrRead TolvoRetryIntervalMs() {
  return ProgramDwordOrCreate("Tolvo Retry Interval", kDefaultTolvoRetryIntervalMs);
}

TextSetting AvidProjectName() {
  const auto key = platform::Registry().OpenKey(platform::RegHive::CurrentUser, kCommonKey);
  if (!key) return {};
  if (const auto v = key->GetString("AvidProjectName")) return {*v, true, false};
  key->SetString("AvidProjectName", "");
  return {std::string(), false, true};
}

TapeNameXPathSetting AvidTapeNameXPath() {
  TapeNameXPathSetting s;
  s.value = kDefaultAvidTapeNameXPath;
  const platform::Registry reg;
  const auto common = reg.OpenKey(platform::RegHive::CurrentUser, kCommonKey);
  if (!common) return s;
  if (const auto v = common->GetString("AvidMxfOPAtomTapeNameXPath")) {
    s.value = *v;
    s.found = true;
    return s;
  }
  // Reached only when the value is missing under its own name, so an older value beside a current
  // one is neither read nor deleted.
  if (const auto product = reg.OpenKey(platform::RegHive::CurrentUser, kProgramKey)) {
    if (const auto older = product->GetString("ClipsTapeNameXPath")) {
      s.value = *older;
      s.tookOlder = true;
      s.olderDeleted = static_cast<bool>(product->DeleteValue("ClipsTapeNameXPath"));
    }
  }
  // Stores the older text or the default, whichever was chosen; s.value is returned even if this
  // write fails.
  s.created = static_cast<bool>(common->SetString("AvidMxfOPAtomTapeNameXPath", s.value));
  return s;
}

}  // namespace qvn::settings
