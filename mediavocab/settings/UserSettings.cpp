#include "mediavocab/settings/UserSettings.h"

#include "platform/registry/registry.h"

namespace qvn::settings {
namespace {

constexpr const char* kProgramKey = "Software\\Vrk Systems\\Quorvane";

// The value, else its default, written when the key is there.
CreatedOrRead ProgramDwordOrCreate(const char* name, int32_t fallback) {
  const auto key = platform::Registry().OpenKey(platform::RegHive::CurrentUser, kProgramKey);
  if (!key) return {fallback, false};
  if (const auto value = key->GetDword(name)) return {static_cast<int32_t>(*value), false};
  key->SetDword(name, static_cast<uint32_t>(fallback));
  return {fallback, true};
}

}  // namespace

CreatedOrRead MinFieldsBeforeVmdbReference() {
  return ProgramDwordOrCreate("MinFieldsToWriteBeforeRefInVmdb", kDefaultMinFieldsBeforeVmdbReference);
}

CreatedOrRead TolvoRetryCount() { return ProgramDwordOrCreate("Tolvo Retry Count", kDefaultTolvoRetryCount); }

CreatedOrRead TolvoRetryIntervalMs() {
  return ProgramDwordOrCreate("Tolvo Retry Interval", kDefaultTolvoRetryIntervalMs);
}

}  // namespace qvn::settings
