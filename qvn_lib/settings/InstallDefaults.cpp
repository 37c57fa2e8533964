#include "qvn_lib/settings/InstallDefaults.h"

#include "platform/registry/registry.h"
#include "qvn_lib/settings/Protector.h"
#include "qvn_lib/settings/RegistryRead.h"

namespace qvn {
namespace {

std::string Read(const platform::RegistryKey* key, const char* name, const char* def, bool secret) {
  if (!key) return def;
  auto v = settings_detail::ReadText(*key, name, 260);
  if (!v) return def;
  if (!secret) return *v;
  return protect::Unprotect(*v, std::string("HKLM\\SOFTWARE\\Vrk Systems\\Quorvane\\") + name).value_or(std::string());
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
