#include "mediavocab/settings/InstallDefaults.h"

#include "mediavocab/settings/RegistryRead.h"
#include "platform/registry/registry.h"
#include "toolbox/crypto/Protector.h"

namespace qvn {
namespace {

std::string Read(const platform::RegistryKey* key, const char* name, const char* def, bool secret) {
  constexpr size_t kBuffer = 260;  // for a protected value: its opened text
  if (!key) return def;
  if (!secret) return settings_detail::ReadText(*key, name, kBuffer).value_or(def);
  auto stored = key->GetString(name);
  if (!stored) return def;
  auto opened = protect::Unprotect(*stored, std::string("HKLM\\SOFTWARE\\Vrk Systems\\Quorvane\\") + name);
  if (!opened) return {};
  return opened->size() + 1 <= kBuffer ? *opened : std::string(def);
}

}  // namespace

std::string InstallationDefaults::RestoreServerAddress() const {
  return "ftp://" + videoServerUser + ":" + videoServerPassword + "@" + restoreServer + "/Seq/";
}

std::string InstallationDefaults::DatabaseConnection() const {
  return databaseUser + ":" + databasePassword + "@" + databaseName;
}

InstallationDefaults ReadInstallationDefaults() {
  platform::Registry reg;
  auto opened = reg.OpenKey(platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Quorvane");
  const platform::RegistryKey* key = opened ? &*opened : nullptr;
  InstallationDefaults d;
  d.videoServerUser = Read(key, "Default Video Server User", "vrk", false);
  d.videoServerPassword = Read(key, "Default Video Server Password", "Kp4%", true);
  d.restoreServer = Read(key, "Default Restore Server", "127.0.0.1", false);
  d.databaseUser = Read(key, "Default Database User", "vrk", false);
  d.databasePassword = Read(key, "Default Database Password", "wombatrix", true);
  d.databaseName = Read(key, "Default Database Name", "VelmacutDB", false);
  return d;
}

}  // namespace qvn
